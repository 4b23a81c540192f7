#pragma once
// JSON helpers shared by all programs: tolerant reading (garbage and deep
// nesting give a null value, never an exception) and the styled file form
// (three-space indent, keys in ascending order).
#include <json/json.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Parses text; false (and a null value) on any error.
bool ParseJson(std::string_view text, Json::Value& out, std::string* error = nullptr);

// Reads and parses a whole file; false when absent or not JSON.
bool ReadJsonFile(const std::filesystem::path& path, Json::Value& out);

// The styled form used for every state and settings file.
std::string StyledJson(const Json::Value& value);

// Writes the styled form crash-safely; false when the file could not be written.
bool WriteJsonFile(const std::filesystem::path& path, const Json::Value& value);

// Compact one-line form (messages, request bodies).
std::string CompactJson(const Json::Value& value);

// Typed member access: a member of the wrong type counts as absent.
bool GetString(const Json::Value& obj, const char* key, std::string& out);
bool GetInt64(const Json::Value& obj, const char* key, int64_t& out);
bool GetInt(const Json::Value& obj, const char* key, int& out);
bool GetBool(const Json::Value& obj, const char* key, bool& out);

// Strict readers for documents that are refused whole when a member has the
// wrong type: an absent (or null) member leaves out unchanged and reads as
// fine; a member of another type reads as false.
const Json::Value& JsonMember(const Json::Value& obj, std::string_view key);
bool ReadJsonText(const Json::Value& obj, const char* key, std::string& out);
bool ReadJsonUInt64(const Json::Value& obj, const char* key, uint64_t& out);
bool ReadJsonInt32(const Json::Value& obj, const char* key, int32_t& out);
bool ReadJsonTextArray(const Json::Value& obj, const char* key, std::vector<std::string>& out);

// A setting counts as on when it is true, a non-zero number or a non-empty string.
bool IsOn(const Json::Value& value);

}  // namespace kova
