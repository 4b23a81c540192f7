#pragma once
// The core's only way to reach a window: numbered messages, posted
// (asynchronous) or sent (the caller waits until the GUI thread handled it).
#include <chrono>
#include <cstdint>
#include <string>

namespace kova {

struct Message {
    int id = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::string text;  // travels by value; no heap buffer changes hands
};

class IMessageTarget {
  public:
    virtual ~IMessageTarget() = default;
    virtual void Post(Message msg) = 0;
    // Blocks until handled; returns the handler's result.
    virtual int64_t Send(Message msg) = 0;
    // The target's own loop delivers msg now and then every period, each
    // after the last was handled, until the target closes: a periodic
    // message then wakes no thread but the GUI's. False when the target has
    // no loop of its own; the caller then posts them itself.
    virtual bool PostEvery(const Message& /*msg*/, std::chrono::milliseconds /*period*/) {
        return false;
    }
};

// Drops everything: the target before a window exists, and in tools.
class NullMessageTarget final : public IMessageTarget {
  public:
    void Post(Message /*msg*/) override {}
    int64_t Send(Message /*msg*/) override { return 0; }
};

}  // namespace kova
