/*
 * Wraps jsoncpp for the programs' files and messages. ParseJson is the only parser here: it turns
 * any failure, including a thrown exception, into false with a null value, and ReadJsonFile passes
 * it a whole file. Files are written in the styled form through WriteFileAtomic, and one-line text
 * comes from CompactJson. There are two sets of member readers. The Get* readers fail on an absent
 * member and on one of the wrong type alike. The ReadJson* readers count absence as success and
 * leave out untouched, so a caller can chain them and refuse a whole document at the first false.
 */
#include "base/Json.h"

#include <memory>

#include "platform/Files.h"

namespace kova {

bool ParseJson(std::string_view text, Json::Value& out, std::string* error) {
    // The value is reset before parsing, so a caller sees null even when the reader throws part
    // way through.
    out = Json::Value();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Comments are accepted but not kept, so hand-edited files with comments still parse, and
    // writing them back drops the comments.
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &out, &errs)) {
            return true;
        }
    } catch (const std::exception& e) {  // jsoncpp throws on very deep nesting
        errs = e.what();
    }
    // A failed parse can leave a partial tree in out; clearing it gives the null value the header
    // promises.
    out = Json::Value();
    if (error != nullptr) {
        *error = errs;
    }
    return false;
}

bool ReadJsonFile(const std::filesystem::path& path, Json::Value& out) {
    const auto text = ReadWholeFile(path);
    if (!text) {
        out = Json::Value();
        return false;
    }
    return ParseJson(*text, out);
}

std::string StyledJson(const Json::Value& value) {
    // The old styled writer is the file form the terminals have always written
    // (three-space indent, key-sorted members); jsoncpp marks it deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

bool WriteJsonFile(const std::filesystem::path& path, const Json::Value& value) {
    return WriteFileAtomic(path, StyledJson(value));
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool GetString(const Json::Value& obj, const char* key, std::string& out) {
    if (!obj.isObject() || !obj.isMember(key) || !obj[key].isString()) {
        return false;
    }
    out = obj[key].asString();
    return true;
}

bool GetInt64(const Json::Value& obj, const char* key, int64_t& out) {
    if (!obj.isObject() || !obj.isMember(key) || !obj[key].isIntegral()) {
        return false;
    }
    const Json::Value& v = obj[key];
    // A number above INT64_MAX is integral but would wrap in asInt64, so it counts as absent; for
    // example, 18446744073709551615 reads as false.
    if (v.isUInt64() && !v.isInt64()) {
        return false;
    }
    out = v.asInt64();
    return true;
}

bool GetInt(const Json::Value& obj, const char* key, int& out) {
    if (!obj.isObject() || !obj.isMember(key) || !obj[key].isInt()) {
        return false;
    }
    out = obj[key].asInt();
    return true;
}

bool GetBool(const Json::Value& obj, const char* key, bool& out) {
    if (!obj.isObject() || !obj.isMember(key) || !obj[key].isBool()) {
        return false;
    }
    out = obj[key].asBool();
    return true;
}

const Json::Value& JsonMember(const Json::Value& obj, std::string_view key) {
    if (!obj.isObject()) {
        return Json::Value::nullSingleton();
    }
    // Lookup by the view's byte range works for keys that are not NUL-terminated, and it never
    // adds a member.
    const Json::Value* v = obj.find(key.data(), key.data() + key.size());
    return v != nullptr ? *v : Json::Value::nullSingleton();
}

bool ReadJsonText(const Json::Value& obj, const char* key, std::string& out) {
    const Json::Value& v = JsonMember(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.asString();
    return true;
}

bool ReadJsonUInt64(const Json::Value& obj, const char* key, uint64_t& out) {
    const Json::Value& v = JsonMember(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isUInt64()) {
        return false;
    }
    out = v.asUInt64();
    return true;
}

bool ReadJsonInt32(const Json::Value& obj, const char* key, int32_t& out) {
    const Json::Value& v = JsonMember(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isInt()) {
        return false;
    }
    out = v.asInt();
    return true;
}

bool ReadJsonTextArray(const Json::Value& obj, const char* key, std::vector<std::string>& out) {
    const Json::Value& v = JsonMember(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isArray()) {
        return false;
    }
    // The texts are collected in a local vector so that out stays unchanged when any element is
    // not a string; for example, ["a",1] returns false and leaves out as it was.
    std::vector<std::string> texts;
    texts.reserve(v.size());
    for (const Json::Value& e : v) {
        if (!e.isString()) {
            return false;
        }
        texts.push_back(e.asString());
    }
    out = std::move(texts);
    return true;
}

// Only the stated types can be on: 0.0 and "" are off, "0" is on because only emptiness is tested,
// and null, arrays and objects are always off.
bool IsOn(const Json::Value& value) {
    if (value.isBool()) {
        return value.asBool();
    }
    if (value.isNumeric()) {
        return value.asDouble() != 0.0;
    }
    if (value.isString()) {
        return !value.asString().empty();
    }
    return false;
}

}  // namespace kova
