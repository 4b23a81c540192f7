/*
 * Lets only one terminal run per lock name, using a NamedLock and a local socket at the lock path
 * plus ".sock". Acquire returns CannotOpen as it is. If the lock is Busy, it sends "restore" to
 * the running terminal. If the lock is acquired, it listens and emits restoreRequested.
 */
#include "terminal/shell/SingleInstance.h"

#include <QLocalSocket>

namespace kova {
namespace {
// Applies to the connect and to the write separately, so a second start that meets a hung terminal
// waits at most about two seconds.
constexpr int kConnectTimeoutMs = 1000;
constexpr const char* kRestore = "restore\n";
constexpr const char* kRestoreWord = "restore";
}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_lock(name.toStdString()) {
    m_socketPath = QString::fromStdString(m_lock.Path()) + QStringLiteral(".sock");
}

LockResult SingleInstance::Acquire() {
    const LockResult result = m_lock.Acquire();
    if (result == LockResult::CannotOpen) {
        return result;
    }
    if (result == LockResult::Busy) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(kRestore);
            socket.waitForBytesWritten(kConnectTimeoutMs);
            socket.disconnectFromServer();
        }
        return result;
    }
    // We hold the lock, so a socket file left by a crashed terminal is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    // The socket is restricted to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // Any data starting with the word counts; the trailing newline is not needed. The
                // client is disconnected either way.
                if (client->readAll().startsWith(kRestoreWord)) {
                    Q_EMIT restoreRequested();
                }
                client->disconnectFromServer();
            });
            // Each client deletes itself once it disconnects, so none pile up.
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    m_server->listen(m_socketPath);  // without it the terminal still runs; no restore
    return result;
}

}  // namespace kova
