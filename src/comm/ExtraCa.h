#pragma once
// Which extra CA file the HTTPS calls of a program trust besides the system's
// CAs: the terminal and the updater decide it the same way.
#include <json/value.h>

#include <string>

namespace kova {

// Config.ini key: a PEM file with the CA certificate(s) of a service whose
// certificate a CA of its own signed. A relative name is in the program folder.
inline constexpr const char* kExtraCaFileKey = "extracafile";

// The key's text in a settings document; empty when absent or not a text.
std::string ConfiguredCaFile(const Json::Value& config);

// The file for HttpSettings::extraCaFile: the environment's KOVA_CA_FILE when
// set (demo and test runs), else configured, taken relative to appDir; empty:
// the system's CAs only. Reads the environment: call before threads start.
std::string ExtraCaFile(const std::string& configured, const std::string& appDir);

}  // namespace kova
