#pragma once
// The GUI side of the core's message channel: posts become queued calls on
// the GUI thread; sends block the caller until the GUI thread handled them.
#include <QObject>
#include <functional>

#include "platform/MessageTarget.h"

namespace kova {

class QtMessageTarget : public QObject, public IMessageTarget {
    Q_OBJECT
  public:
    using Handler = std::function<int64_t(const Message&)>;
    explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);

    void Post(Message msg) override;
    int64_t Send(Message msg) override;

  private:
    Handler m_handler;
};

}  // namespace kova
