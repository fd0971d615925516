#pragma once

#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLoggingCategory>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>

#include <sys/types.h>

// The log of the one-program-per-session lock and hand-over.
Q_DECLARE_LOGGING_CATEGORY(lcSession)

// The folder for the lock and the socket: `runtimeDir` when it is a folder of this user
// that nobody else can enter; else `stateDir`/quilmaro, made (or narrowed) to mode 0700
// when it is this user's own. Nothing when neither is: never a folder another user
// could reach, never a name shared between users. Symbolic links are not followed.
std::optional<std::filesystem::path>
PrivateSessionDirectory(const std::filesystem::path& runtimeDir,
                        const std::filesystem::path& stateDir);

// One program per user session. The first start holds a lock (a kernel lock on a file,
// freed when the program ends however it ends) and listens on a local socket beside it;
// a later start finds the lock taken and hands its request to the running program over
// the socket instead of starting a second capture and a second writer of the settings
// file. Either side trusts the other only when it runs as the same user.
class SessionInstance {
public:
    // `directory` holds the lock and the socket (DefaultDirectory: empty when no private
    // folder can be had).
    explicit SessionInstance(const QString& directory = DefaultDirectory());
    ~SessionInstance();
    SessionInstance(const SessionInstance&) = delete;
    SessionInstance& operator=(const SessionInstance&) = delete;

    // PrivateSessionDirectory of $XDG_RUNTIME_DIR and the user's state folder.
    static QString DefaultDirectory();

    // True when this process is the session's program from now on (also when no lock
    // can be had at all: running beats refusing to start); false when another live
    // program holds the session. Whatever stands at the lock's place that no live
    // program holds (an empty or foreign file, a folder, a symbolic link) is taken over.
    bool Claim();

    enum class HandOverResult {
        Done,     // the running program took the request
        Closing,  // the running program is closing: wait for it to end, then Claim
        NoAnswer, // it did not answer in time, or it is not this user's (logged)
    };
    // Asks the running program to bring its main window forward and, with `listen`, to
    // start listening.
    HandOverResult HandOver(bool listen, int timeoutMs = 1500);
    // Claims as soon as the program holding the session has ended; false when it still
    // holds it after `timeoutMs`.
    bool ClaimWhenFree(int timeoutMs);

    // Called on the user-interface thread for each later start, after it has been
    // answered (so a message box the request may show never delays the later start).
    void SetRequestHandler(std::function<void(bool listen)> handler);
    // From now on later starts are told that this program is closing, so that they wait
    // for its end and start themselves instead of handing over to it.
    void SetClosing();
    // SetClosing as soon as `window` gets its close event (before its close handler runs).
    // `window` must outlive this object or be the last thing to end with it.
    void SetClosingWith(QObject& window);
    // Gives the session up at once (the socket closed, the lock freed).
    void Release();

    // Who runs the process at the other end of a connected socket (by descriptor):
    // the kernel's credentials unless given; nothing when they cannot be read. Only a
    // peer of this process's own user is trusted, either way.
    using PeerUserLookup = std::function<std::optional<uid_t>(qintptr socket)>;
    void SetPeerUserLookup(PeerUserLookup lookup);

private:
    bool Listen(); // false (told once) when the socket cannot be made
    // Listens again when the socket is gone, and keeps trying while it cannot.
    void KeepSocket();
    void StopWatching();
    void Accept();
    void Answer(QLocalSocket* socket);

    QString directory_;
    QString socketPath_;
    QString lockPath_;
    int lockFd_ = -1;
    int connections_ = 0;
    bool closing_ = false;
    bool listenFailureTold_ = false;
    QLocalServer server_;
    // The socket file, watched for going away (a failed accept closes the server and
    // removes it): nothing wakes the program while it stays.
    QFileSystemWatcher socketWatch_;
    QTimer retry_; // the next try while the socket cannot be made
    std::function<void(bool)> handler_;
    PeerUserLookup peerUser_;
    bool Trusted(const QLocalSocket& socket) const;
};
