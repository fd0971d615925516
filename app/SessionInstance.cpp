#include "SessionInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

const QByteArray ListenRequest = "listen\n";
const QByteArray ShowRequest = "show\n";
const QByteArray Answered = "ok\n";
constexpr int LongestRequest = 64;

} // namespace

SessionInstance::SessionInstance(const QString& directory)
    : socketPath_(QDir(directory).filePath(QStringLiteral("quilmaro.socket"))),
      lock_(QDir(directory).filePath(QStringLiteral("quilmaro.lock"))) {
    // Only a program that is gone frees the lock, however long the one holding it runs.
    lock_.setStaleLockTime(0);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket] { Answer(socket); });
            // A client that never says anything is dropped.
            QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
        }
    });
}

QString SessionInstance::DefaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool SessionInstance::Claim() {
    if (!lock_.tryLock(0)) {
        if (lock_.error() == QLockFile::LockFailedError)
            return false;
        std::fprintf(stderr, "quilmaro: cannot make the lock file in %s; running anyway\n",
                     qPrintable(QFileInfo(socketPath_).path()));
        return true;
    }
    // The lock is ours: a socket still there belongs to a program that crashed.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        std::fprintf(stderr, "quilmaro: later starts cannot reach this program: %s\n",
                     qPrintable(server_.errorString()));
    return true;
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
    socket->write(Answered);
    socket->flush();
    socket->disconnectFromServer();
    const bool listen = request == ListenRequest;
    QTimer::singleShot(0, &server_, [this, listen] {
        if (handler_)
            handler_(listen);
    });
}

bool SessionInstance::HandOver(bool listen, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The running program may have just taken the lock and not yet be listening.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(listen ? ListenRequest : ShowRequest);
            if (socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                while (!socket.canReadLine() &&
                       socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                }
                if (socket.readLine() == Answered)
                    return true;
            }
        }
        QThread::msleep(50);
    }
    std::fprintf(stderr, "quilmaro: already running in this session, but it does not answer\n");
    return false;
}

void SessionInstance::SetRequestHandler(std::function<void(bool)> handler) {
    handler_ = std::move(handler);
}
