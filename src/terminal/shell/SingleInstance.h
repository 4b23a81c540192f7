#pragma once
// One terminal per program folder: a held lock file marks the running one, and
// a local socket beside it lets a second start ask it to restore its window.
#include <QLocalServer>
#include <QObject>
#include <memory>

#include "platform/InstanceLock.h"

namespace kova {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // Acquired: this process is now the running terminal and listens for
    // restore requests. Busy: another one runs; it has been asked to restore
    // its window (if it listens yet) and this process should end.
    // CannotOpen: no lock could be had at all (LockPath(), LockError()).
    LockResult Acquire();
    const std::string& LockPath() const { return m_lock.Path(); }
    const std::string& LockError() const { return m_lock.Error(); }

  Q_SIGNALS:
    void restoreRequested();

  private:
    NamedLock m_lock;
    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace kova
