/*
 * Picks the extra CA file: the environment variable wins over the configured name, and a relative
 * configured name is joined to the program folder.
 */
#include "comm/ExtraCa.h"

#include <cstdlib>
#include <filesystem>

#include "base/Json.h"

namespace kova {

std::string ConfiguredCaFile(const Json::Value& config) {
    std::string file;
    if (config.isObject()) {
        GetString(config, kExtraCaFileKey, file);
    }
    return file;
}

std::string ExtraCaFile(const std::string& configured, const std::string& appDir) {
    if (const char* env = std::getenv("KOVA_CA_FILE");  // NOLINT(concurrency-mt-unsafe)
        env != nullptr && *env != '\0') {
        return env;
    }
    if (configured.empty()) {
        return {};
    }
    const std::filesystem::path file(configured);
    // For example, "ca.pem" with appDir "/opt/app" gives "/opt/app/ca.pem", while an absolute name
    // is returned unchanged.
    return file.is_absolute() ? configured : (std::filesystem::path(appDir) / file).string();
}

}  // namespace kova
