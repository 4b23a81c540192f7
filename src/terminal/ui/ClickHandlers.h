#pragma once
#include <functional>
#include <utility>

namespace kova {

// The two handler forms of a clickable element: one that receives the
// argument given with it (a command number), and one without. Both run, in
// that order, when both are set.
class ClickHandlers {
  public:
    void SetCommandHandler(std::function<void(int)> handler, int argument) {
        m_command = std::move(handler);
        m_argument = argument;
    }
    void SetClickHandler(std::function<void()> handler) { m_click = std::move(handler); }
    bool HasHandler() const { return m_command || m_click; }
    void Run() const {
        if (m_command) {
            m_command(m_argument);
        }
        if (m_click) {
            m_click();
        }
    }

  private:
    std::function<void(int)> m_command;
    int m_argument = 0;
    std::function<void()> m_click;
};

}  // namespace kova
