#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, a service manager, Ctrl+C in a terminal)
// into `close` run on the user-interface thread, so that the program can end as on
// Exit: sound input released, settings saved. A second signal ends the program at once.
// One instance at a time, created after the QApplication.
class TerminationSignals final : public QObject {
public:
    explicit TerminationSignals(std::function<void()> close);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
};
