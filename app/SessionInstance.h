#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include <functional>

// One program per user session. The first start holds a lock file and listens on a
// local socket beside it, in the user's runtime directory; a later start finds the lock
// taken and hands its request to the running program over the socket instead of
// starting a second capture and a second writer of the settings file. A lock left by a
// program that crashed is taken over, and so is its socket.
class SessionInstance {
public:
    // `directory` holds the lock and the socket: $XDG_RUNTIME_DIR by default.
    explicit SessionInstance(const QString& directory = DefaultDirectory());
    SessionInstance(const SessionInstance&) = delete;
    SessionInstance& operator=(const SessionInstance&) = delete;

    static QString DefaultDirectory();

    // True when this process is the session's program from now on (also when the lock
    // cannot be made at all: running beats refusing to start); false when another
    // program holds the session.
    bool Claim();
    // Asks the running program to bring its main window forward and, with `listen`, to
    // start listening. True once it has confirmed; false (after a line on standard error)
    // when it did not answer within `timeoutMs`.
    bool HandOver(bool listen, int timeoutMs = 1500);
    // Called on the user-interface thread for each later start, after it has been
    // answered (so a message box the request may show never delays the later start).
    void SetRequestHandler(std::function<void(bool listen)> handler);

private:
    void Answer(QLocalSocket* socket);

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    std::function<void(bool)> handler_;
};
