#pragma once

#include "Languages.h"
#include "Scanner.h"

#include <QObject>
#include <memory>

// What a person hears while scanning, each part off unless chosen: the highlighted row
// or item spoken in the interface language (speech-dispatcher), and a short sound for
// each move and another for each choice (the desktop's event sounds). Both are handed
// to a thread of their own, so a slow or missing service never holds up the highlight
// or a choice; a missing service is said once in the log and is then left alone.
class ScanFeedback final : public QObject {
public:
    explicit ScanFeedback(QObject* parent = nullptr);
    ~ScanFeedback() override;

    void SetLanguage(Language language);
    void SetSpeech(bool on);
    void SetSounds(bool on);
    // After a scanner's step: says where the highlight is now and sounds the move or the
    // choice. Returns at once; a newer highlight cuts short what is still being said.
    void Follow(const Scanner& scanner, const ScanStep& step);
    // Waits until everything asked so far has been handed to the services (or dropped).
    void WaitIdle();

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    Language language_ = Language::Catalan;
    bool speech_ = false;
    bool sounds_ = false;
};
