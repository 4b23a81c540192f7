#pragma once
// The GUI side of the core's message channel: posts become queued calls on
// the GUI thread; sends block the caller until the GUI thread handled them,
// or until the target is closed. Closing is how a window goes away while
// workers may still be sending to it: it never has to serve events to let
// them out.
#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MessageTarget.h"

namespace kova {

class QtMessageTarget : public QObject, public IMessageTarget {
    Q_OBJECT
  public:
    using Handler = std::function<int64_t(const Message&)>;
    explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);
    ~QtMessageTarget() override;

    void Post(Message msg) override;
    // 0 without handling once the target is closed.
    int64_t Send(Message msg) override;
    // A timer of the GUI thread; any thread may ask.
    bool PostEvery(const Message& msg, std::chrono::milliseconds period) override;
    // From now on nothing reaches the handler, and every send waiting for
    // the GUI thread returns 0 at once. Any thread; stays closed.
    void Close();

  private:
    struct Call;
    bool Closed() const;

    Handler m_handler;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_closed = false;                          // under m_mutex
    std::vector<std::unique_ptr<QTimer>> m_timers;  // GUI thread only
};

}  // namespace kova
