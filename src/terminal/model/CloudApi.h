#pragma once
// Conventions every request to the cloud service follows: form body, one
// HTTPTransact per request, JSON reply with "resultcode", "message", "data".
#include <json/json.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "comm/HTTPTransact.h"
#include "terminal/model/TerminalStatus.h"

namespace kova {

// application/x-www-form-urlencoded: values are percent-encoded so a shop
// name holding "&" or "=" cannot add or change a form field. A space goes as
// "%20", which every form decoder reads back, not only those that know "+".
class FormBody {
  public:
    FormBody() = default;
    FormBody(std::initializer_list<std::pair<std::string_view, std::string>> fields);
    FormBody& Add(std::string_view key, const std::string& value);
    FormBody& Add(std::string_view key, int64_t value);
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

std::string FormEncode(std::string_view value);

// Posts body to path on server. A server without an address is Unreachable.
// Code() is the described form: 404 when the service could not be reached.
HttpResult PostForm(const HttpSettings& settings, const ServerAddress& server,
                    const std::string& path, const std::string& body, std::string& reply);

// PostForm, then ParseApiReply: false when the service could not be reached
// or the reply is not JSON. reply keeps the text for the caller's log.
bool PostForJson(const HttpSettings& settings, const ServerAddress& server, const std::string& path,
                 const std::string& body, std::string& reply, Json::Value& doc,
                 const char* errorPrefix = "Json parse error:");

// Parses a reply; logs errorPrefix and the reply at ERROR when it is not JSON
// or is null.
bool ParseApiReply(const std::string& reply, Json::Value& out,
                   const char* errorPrefix = "Json parse error:");

// "resultcode" as text: a string as it is; a number as its decimal text (a
// service that sends 1 instead of "1" still means success); else empty.
std::string ResultCode(const Json::Value& reply);
inline bool IsResultOk(const Json::Value& reply) {
    return ResultCode(reply) == "1";
}

// "message" when it is a string, else empty.
std::string ReplyMessage(const Json::Value& reply);

}  // namespace kova
