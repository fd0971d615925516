/*
 * Carries a termination signal out of its handler and into the Qt event loop, where ordinary code
 * may run. The handler writes a byte to a pipe; a socket notifier then wakes, empties the pipe and
 * calls the close callback. The pipe ends are globals because a signal handler receives no object,
 * which is why only one instance may exist at a time.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::array HandledSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do async-signal-safe things: it writes one byte into a pipe that
// the event loop watches, and lets the next signal take its default course.
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void OnTerminationSignal(int signal) {
    // write may change errno while the interrupted code still needs its own value.
    const int savedErrno = errno;
    std::signal(signal, SIG_DFL);
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> close) : close_(std::move(close)) {
    int fds[2];
    // Non-blocking, so the draining loop below ends on an empty pipe instead of waiting.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quilmaro: cannot watch for termination signals");
        return;
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
    notifier_ = new QSocketNotifier(wakeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (read(wakeRead, &byte, 1) > 0) {
        }
        if (close_)
            close_();
    });

    // Handlers go in last, when the pipe and its notifier are ready.
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : HandledSignals)
        sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default actions return first, so no handler writes to a closed pipe.
    for (const int signal : HandledSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
}
