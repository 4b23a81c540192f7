#include "base/Log.h"

#include <filesystem>
#include <system_error>

namespace kova {

void InitLogging(const std::string& base) {
    std::error_code ec;
    // Without the folder glog silently drops every line; a shop PC's only
    // diagnostics are these files, so create it.
    std::filesystem::create_directories(std::filesystem::path(base).parent_path(), ec);
    google::InitGoogleLogging("");
    google::SetLogDestination(google::GLOG_INFO, base.c_str());
    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 1;
}

ScopeLog::ScopeLog(const char* name, const char* file, int line)
    : m_name(name), m_file(file), m_line(line) {
    google::LogMessage(m_file, m_line, google::GLOG_INFO).stream() << m_name << " start";
}

ScopeLog::~ScopeLog() {
    google::LogMessage(m_file, m_line, google::GLOG_INFO).stream() << m_name << " end";
}

}  // namespace kova
