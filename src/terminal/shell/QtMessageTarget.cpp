/*
 * Post and PostEvery queue work on this object's thread. Send calls the handler directly on that
 * thread. From any other thread it queues a Call and waits on m_answered until the call is
 * answered or the target is closed. Every queued lambda checks Closed() before it calls the
 * handler.
 */
#include "terminal/shell/QtMessageTarget.h"

#include <QThread>

namespace kova {

// One send from another thread: the GUI thread fills it in.
struct QtMessageTarget::Call {
    Message msg;
    int64_t result = 0;
    // Written under m_mutex because the waiting thread reads it in its wait predicate.
    bool answered = false;  // under m_mutex
};

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

QtMessageTarget::~QtMessageTarget() {
    Close();
}

bool QtMessageTarget::Closed() const {
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

void QtMessageTarget::Close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    // Wakes every Send that is waiting. Its predicate now sees m_closed, so it returns 0.
    m_answered.notify_all();
}

void QtMessageTarget::Post(Message msg) {
    if (Closed()) {
        return;
    }
    // Queued calls die with this object, so none runs after it is gone.
    QMetaObject::invokeMethod(
        this,
        [this, m = std::move(msg)] {
            if (!Closed()) {
                m_handler(m);
            }
        },
        Qt::QueuedConnection);
}

bool QtMessageTarget::PostEvery(const Message& msg, std::chrono::milliseconds period) {
    QMetaObject::invokeMethod(
        this,
        [this, msg, period] {
            if (Closed()) {
                return;
            }
            m_handler(msg);
            // A timer never runs its handler twice at once, nor catches up
            // on timeouts missed meanwhile.
            QTimer* timer = m_timers.emplace_back(std::make_unique<QTimer>()).get();
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [this, timer, msg] {
                if (Closed()) {
                    timer->stop();
                    return;
                }
                m_handler(msg);
            });
            timer->start(period);
        },
        Qt::QueuedConnection);
    // Returns true even when the target is already closed; in that case the queued call simply
    // does nothing.
    return true;
}

int64_t QtMessageTarget::Send(Message msg) {
    // On the GUI thread, queuing and then waiting would deadlock, because this same thread would
    // have to run the queued call.
    if (QThread::currentThread() == thread()) {
        return Closed() ? 0 : m_handler(msg);
    }
    if (Closed()) {
        return 0;
    }
    // A shared_ptr keeps the Call alive for the queued lambda even after Send has given up because
    // the target was closed.
    auto call = std::make_shared<Call>();
    call->msg = std::move(msg);
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            // A call skipped here is never answered. Its waiter is released by Close's notify
            // instead.
            if (Closed()) {
                return;
            }
            const int64_t result = m_handler(call->msg);
            {
                const std::lock_guard lock(m_mutex);
                call->result = result;
                call->answered = true;
            }
            m_answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // The predicate also guards against spurious wakeups. When woken by Close, answered stays
    // false and Send returns 0.
    m_answered.wait(lock, [&] { return call->answered || m_closed; });
    return call->answered ? call->result : 0;
}

}  // namespace kova
