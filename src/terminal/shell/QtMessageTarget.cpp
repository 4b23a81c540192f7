#include "terminal/shell/QtMessageTarget.h"

#include <QThread>

namespace kova {

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

void QtMessageTarget::Post(Message msg) {
    QMetaObject::invokeMethod(
        this, [this, m = std::move(msg)] { m_handler(m); }, Qt::QueuedConnection);
}

int64_t QtMessageTarget::Send(Message msg) {
    if (QThread::currentThread() == thread()) {
        return m_handler(msg);
    }
    int64_t result = 0;
    QMetaObject::invokeMethod(
        this, [this, &msg, &result] { result = m_handler(msg); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace kova
