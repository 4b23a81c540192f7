#pragma once
// A value shared between threads: readers get a copy, writers change it under
// the same lock.
#include <mutex>
#include <utility>

namespace kova {

template <typename T>
class Guarded {
  public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    T Get() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void Set(T value) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }
    // Runs fn(T&) under the lock and returns what it returns.
    template <typename Fn>
    auto Update(Fn&& fn) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::forward<Fn>(fn)(m_value);
    }

  private:
    mutable std::mutex m_mutex;
    T m_value{};
};

}  // namespace kova
