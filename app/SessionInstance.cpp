#include "SessionInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSession, "quilmaro.session", QtInfoMsg)

namespace {

const QByteArray ListenRequest = "listen\n";
const QByteArray ShowRequest = "show\n";
const QByteArray Answered = "ok\n";
const QByteArray ClosingAnswer = "closing\n";
constexpr int LongestRequest = 64;
// Later starts come one at a time; a burst beyond this is dropped at once, so that it
// cannot use up the program's file descriptors.
constexpr int MostConnections = 8;
// How soon a socket that could not be made is tried again.
constexpr int RetryMilliseconds = 1000;

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder of this user, not a symbolic link, that nobody else can enter.
bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> PeerUser(qintptr socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socket < 0 ||
        ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// Opens the lock file. Whatever stands at its place that is not a regular file of this
// user (a symbolic link, a folder, a FIFO) is put out of the way, never followed.
int OpenLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                status.st_uid == ::geteuid())
                return fd;
            ::close(fd);
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EACCES) {
            return -1;
        }
        if (::unlink(path.c_str()) != 0 && ::rmdir(path.c_str()) != 0 &&
            ::rename(path.c_str(), (path + ".old").c_str()) != 0)
            return -1;
        qCInfo(lcSession).noquote()
            << "put aside what stood at the lock's place" << QString::fromStdString(path);
    }
    errno = EEXIST;
    return -1;
}

// Calls `closing` when the watched object gets a close event.
class CloseWatch final : public QObject {
public:
    CloseWatch(QObject& watched, std::function<void()> closing)
        : QObject(&watched), closing_(std::move(closing)) {
        watched.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close)
            closing_();
        return false;
    }

private:
    std::function<void()> closing_;
};

} // namespace

std::optional<std::filesystem::path>
PrivateSessionDirectory(const std::filesystem::path& runtimeDir,
                        const std::filesystem::path& stateDir) {
    if (!runtimeDir.empty() && runtimeDir.is_absolute() && IsPrivateFolder(runtimeDir))
        return runtimeDir;
    if (stateDir.empty() || !stateDir.is_absolute())
        return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(stateDir, error);
    const std::filesystem::path folder = stateDir / "quilmaro";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return std::nullopt;
    // Ours, but open to others (made by hand): narrowed, as nothing else needs it open.
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return std::nullopt;
    return folder;
}

QString SessionInstance::DefaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path state;
    if (const char* stateHome = std::getenv("XDG_STATE_HOME"); stateHome && *stateHome == '/')
        state = stateHome;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        state = std::filesystem::path(home) / ".local" / "state";
    const auto folder = PrivateSessionDirectory(runtime ? runtime : "", state);
    return folder ? QString::fromStdString(folder->string()) : QString();
}

SessionInstance::SessionInstance(const QString& directory)
    : directory_(directory),
      socketPath_(directory.isEmpty()
                      ? QString()
                      : QDir(directory).filePath(QStringLiteral("quilmaro.socket"))),
      lockPath_(directory.isEmpty() ? QString()
                                    : QDir(directory).filePath(QStringLiteral("quilmaro.lock"))),
      peerUser_(PeerUser) {
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { Accept(); });
    // A failed accept (no file descriptor left) closes the server and removes its socket:
    // later starts must still reach us.
    QObject::connect(&socketWatch_, &QFileSystemWatcher::fileChanged, &server_,
                     [this] { KeepSocket(); });
    retry_.setSingleShot(true);
    retry_.setInterval(RetryMilliseconds);
    QObject::connect(&retry_, &QTimer::timeout, &server_, [this] { KeepSocket(); });
}

void SessionInstance::StopWatching() {
    if (!socketWatch_.files().isEmpty())
        socketWatch_.removePaths(socketWatch_.files());
}

void SessionInstance::KeepSocket() {
    if (lockFd_ < 0)
        return;
    struct stat status {};
    if (server_.isListening() && ::lstat(socketPath_.toLocal8Bit().constData(), &status) == 0 &&
        S_ISSOCK(status.st_mode))
        return;
    if (Listen())
        qCWarning(lcSession) << "the socket for later starts was gone: made again";
}

SessionInstance::~SessionInstance() {
    Release();
}

bool SessionInstance::Claim() {
    if (directory_.isEmpty()) {
        qCWarning(lcSession) << "no folder of this user's own for the one-program lock; running "
                                "without it (a later start will run a second program)";
        return true;
    }
    const std::string path = lockPath_.toStdString();
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        qCWarning(lcSession).noquote()
            << "cannot make the lock file" << lockPath_
            << QStringLiteral("(%1); running anyway").arg(ErrorText(errno));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        qCWarning(lcSession).noquote()
            << "cannot lock" << lockPath_
            << QStringLiteral("(%1); running anyway").arg(ErrorText(error));
        return true;
    }
    lockFd_ = fd;
    // For a person looking: which program holds it. The kernel lock is what counts.
    const std::string pid = std::to_string(::getpid()) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
        qCDebug(lcSession) << "cannot write the program's id into the lock file";
    Listen();
    return true;
}

bool SessionInstance::Listen() {
    server_.close();
    // The lock is ours: a socket still there belongs to a program that has ended.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath_)) {
        listenFailureTold_ = false;
        retry_.stop();
        // A new file: the watch on the one before ended with it.
        StopWatching();
        socketWatch_.addPath(socketPath_);
        return true;
    }
    retry_.start();
    // Told once.
    if (!std::exchange(listenFailureTold_, true))
        qCWarning(lcSession).noquote()
            << "later starts cannot reach this program:" << server_.errorString();
    return false;
}

void SessionInstance::Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (connections_ >= MostConnections || !Trusted(*socket)) {
            if (connections_ < MostConnections)
                qCWarning(lcSession) << "refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        QObject::connect(socket, &QObject::destroyed, &server_, [this] { --connections_; });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { Answer(socket); });
        // A client that never says anything is dropped.
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

void SessionInstance::Answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > LongestRequest)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(LongestRequest + 1);
    if (request != ListenRequest && request != ShowRequest) {
        socket->abort();
        return;
    }
    socket->write(closing_ ? ClosingAnswer : Answered);
    socket->flush();
    socket->disconnectFromServer();
    if (closing_)
        return;
    const bool listen = request == ListenRequest;
    QTimer::singleShot(0, &server_, [this, listen] {
        if (handler_)
            handler_(listen);
    });
}

SessionInstance::HandOverResult SessionInstance::HandOver(bool listen, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The running program may have just taken the lock and not yet be listening.
    while (!deadline.hasExpired() && !socketPath_.isEmpty()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            if (!Trusted(socket)) {
                qCWarning(lcSession).noquote()
                    << "the socket" << socketPath_ << "belongs to another user: not trusted";
                return HandOverResult::NoAnswer;
            }
            socket.write(listen ? ListenRequest : ShowRequest);
            if (socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                while (!socket.canReadLine() &&
                       socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                }
                const QByteArray answer = socket.readLine(LongestRequest + 1);
                if (answer == Answered)
                    return HandOverResult::Done;
                if (answer == ClosingAnswer)
                    return HandOverResult::Closing;
            }
        }
        // No socket while the lock is free: the program ended meanwhile.
        if (lockFd_ < 0 && socket.error() == QLocalSocket::ServerNotFoundError) {
            const int fd =
                ::open(lockPath_.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            const bool held =
                fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (fd >= 0)
                ::close(fd);
            if (!held)
                return HandOverResult::Closing;
        }
        QThread::msleep(50);
    }
    qCWarning(lcSession) << "already running in this session, but it does not answer";
    return HandOverResult::NoAnswer;
}

bool SessionInstance::ClaimWhenFree(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (Claim())
            return true;
        QThread::msleep(20);
    }
    qCWarning(lcSession) << "the program that was closing has not ended in" << timeoutMs / 1000.0
                         << "s; not starting a second one";
    return false;
}

void SessionInstance::SetRequestHandler(std::function<void(bool)> handler) {
    handler_ = std::move(handler);
}

void SessionInstance::SetClosing() {
    closing_ = true;
}

void SessionInstance::SetClosingWith(QObject& window) {
    new CloseWatch(window, [this] { SetClosing(); }); // owned by the window
}

void SessionInstance::Release() {
    retry_.stop();
    StopWatching();
    if (lockFd_ < 0)
        return;
    server_.close();
    // The file stays: removing it would let two starts lock two different files.
    ::close(lockFd_);
    lockFd_ = -1;
}

void SessionInstance::SetPeerUserLookup(PeerUserLookup lookup) {
    peerUser_ = std::move(lookup);
}

bool SessionInstance::Trusted(const QLocalSocket& socket) const {
    return peerUser_(socket.socketDescriptor()) == ::geteuid();
}
