#include "app/qt/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace quarnel {

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr char ShownAnswer[] = "shown\n";

} // namespace

TSingleInstance::TSingleInstance(const QString& folder)
    : socketPath_(QDir(folder).filePath(QStringLiteral("quarnel.socket")))
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    lock_ = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("quarnel.lock")));
    // No age makes a lock stale: only a holder that is gone does, which QLockFile tells
    // by its process id and name.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return;
    first_ = lock_->error() != QLockFile::LockFailedError;
    lock_.reset();
}

TSingleInstance::~TSingleInstance()
{
    if (server_)
        server_->close();
}

bool TSingleInstance::ServeShowRequests(std::function<void()> show)
{
    if (!first_ || !lock_)
        return false;
    show_ = std::move(show);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that died is ours to replace: we hold the lock.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] { Answer(); });
    return true;
}

void TSingleInstance::Answer()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine())
                return;
            const QByteArray line = peer->readLine(64);
            if (line == ShowRequest && show_)
                show_();
            peer->write(ShownAnswer);
            peer->flush();
            peer->disconnectFromServer();
        });
    }
}

bool TSingleInstance::AskFirstToShow(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(ShowRequest);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            }
            while (!socket.canReadLine() && socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            }
            return socket.canReadLine() && socket.readLine(64) == ShownAnswer;
        }
        // The first copy holds the lock but may not listen yet: it is still starting.
        QThread::msleep(50);
    }
    return false;
}

QString TSingleInstance::RuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace quarnel
