/*
 * Builds form bodies, posts them to the cloud service and reads the JSON replies. FormBody joins
 * key=value pairs with '&' and percent-encodes each value through FormEncode. PostForm sends the
 * text over a fresh HTTPTransact, and PostForJson chains it to ParseApiReply. ResultCode and
 * ReplyMessage then pull the reply's fields.
 */
#include "terminal/model/CloudApi.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

namespace kova {

// Only letters, digits and - . _ * pass unchanged; every other byte becomes %XX in upper-case hex,
// so a space is "%20", "&" is "%26" and the UTF-8 bytes C3 A9 become "%C3%A9".
std::string FormEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '*') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4U];
            out += kHex[c & 0xFU];
        }
    }
    return out;
}

FormBody::FormBody(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    for (const auto& [key, value] : fields) {
        Add(key, value);
    }
}

FormBody& FormBody::Add(std::string_view key, const std::string& value) {
    if (!m_text.empty()) {
        m_text += '&';
    }
    // Keys are appended unencoded; only values pass through FormEncode.
    m_text += key;
    m_text += '=';
    m_text += FormEncode(value);
    return *this;
}

FormBody& FormBody::Add(std::string_view key, int64_t value) {
    return Add(key, std::to_string(value));
}

HttpResult PostForm(const HttpSettings& settings, const ServerAddress& server,
                    const std::string& path, const std::string& body, std::string& reply) {
    // The port is checked against 1..65535 before it is narrowed to uint16_t, which would
    // otherwise wrap.
    if (server.host.empty() || server.port <= 0 || server.port > 65535) {
        LOG(ERROR) << "PostForm no server address for " << path;
        return {HttpOutcome::Unreachable, 0};
    }
    HTTPTransact http(settings);
    if (!http.OpenHttp(server.host, static_cast<uint16_t>(server.port))) {
        return {HttpOutcome::Unreachable, 0};
    }
    return http.Post(reply, body, path);
}

bool ParseApiReply(const std::string& reply, Json::Value& out, const char* errorPrefix) {
    if (!ParseJson(reply, out) || out.isNull()) {
        LOG(ERROR) << errorPrefix << LogExcerpt(reply);
        return false;
    }
    return true;
}

bool PostForJson(const HttpSettings& settings, const ServerAddress& server, const std::string& path,
                 const std::string& body, std::string& reply, Json::Value& doc,
                 const char* errorPrefix) {
    // A 404 code short-circuits, so an unreachable service is neither parsed nor logged as a JSON
    // error.
    return PostForm(settings, server, path, body, reply).Code() != 404 &&
           ParseApiReply(reply, doc, errorPrefix);
}

std::string ResultCode(const Json::Value& reply) {
    if (!reply.isObject() || !reply.isMember("resultcode")) {
        return {};
    }
    const Json::Value& code = reply["resultcode"];
    if (code.isString()) {
        return code.asString();
    }
    if (code.isIntegral()) {
        // Only values above the int64 range go through asUInt64; everything else, negatives
        // included, prints as int64, so 1 gives "1".
        return code.isUInt64() && !code.isInt64() ? std::to_string(code.asUInt64())
                                                  : std::to_string(code.asInt64());
    }
    return {};
}

std::string ReplyMessage(const Json::Value& reply) {
    std::string message;
    GetString(reply, "message", message);
    return message;
}

}  // namespace kova
