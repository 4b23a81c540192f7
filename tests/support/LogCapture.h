#pragma once
// The glog messages logged while a LogCapture lives, for tests that check
// what a fault leaves in the log.
#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace kova::test {

class LogCapture final : public google::LogSink {
  public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void send(google::LogSeverity /*severity*/, const char* /*full*/, const char* /*base*/,
              int /*line*/, const google::LogMessageTime& /*time*/, const char* message,
              size_t length) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(message, length);
    }
    // The lines that start with prefix, taken out.
    std::vector<std::string> Take(const std::string& prefix) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& l : m_lines) {
            if (l.starts_with(prefix)) {
                out.push_back(l);
            }
        }
        m_lines.clear();
        return out;
    }
    // Every line so far that holds part, left in place.
    std::vector<std::string> Containing(const std::string& part) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& l : m_lines) {
            if (l.find(part) != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace kova::test
