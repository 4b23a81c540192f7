#pragma once
#include <glog/logging.h>

#include <string>

namespace kova {

// Opens the glog file log with the given base (for example "<appdir>/log/KOVA_"):
// unbuffered, 1 MB files. Creates the log folder when it is missing.
void InitLogging(const std::string& base);

// Logs "<name> start" on entry and "<name> end" on exit at INFO, both with the
// caller's file and line.
class ScopeLog {
  public:
    ScopeLog(const char* name, const char* file, int line);
    ~ScopeLog();
    ScopeLog(const ScopeLog&) = delete;
    ScopeLog& operator=(const ScopeLog&) = delete;

  private:
    const char* m_name;
    const char* m_file;
    int m_line;
};

}  // namespace kova

#define KOVA_SCOPE_CAT2(a, b) a##b
#define KOVA_SCOPE_CAT(a, b) KOVA_SCOPE_CAT2(a, b)
#define KOVA_SCOPE_LOG(name) \
    ::kova::ScopeLog KOVA_SCOPE_CAT(kovaScopeLog_, __LINE__)(name, __FILE__, __LINE__)
