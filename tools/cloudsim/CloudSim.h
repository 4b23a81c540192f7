#pragma once
// The cloud-service simulator: answers the terminal's API from a JSON world,
// serves media with ranges, logs every request and misbehaves on request.
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cloudsim {

// Form text "a=b&c=d" to an object; %XX is decoded where it is well formed,
// everything else is taken as it is. A repeated name keeps its last value.
Json::Value ParseForm(std::string_view text);

// The form's "playTime" (seconds since 1970, decimal digits only); -1 when
// absent or not such a number.
int64_t PlayTimeOf(const Json::Value& form);

// Reply built for a service path, before faults are applied.
struct Reply {
    int status = 200;
    std::string body;
};

class Service {
  public:
    explicit Service(Json::Value world);

    // base = "http://127.0.0.1:PORT": replaces "{base}", "{host}", "{port}" in
    // every reply text.
    void SetBase(const std::string& base, const std::string& host, int port);

    // The reply of a service path to a form (also changes the world where
    // the service would: register, login, playcmdreset, addTerminal).
    Reply Answer(const std::string& path, const Json::Value& form);

    // Makes an audio file for a text to speak and returns the path it is
    // served at ("/speech/NAME"), or "" when it could not be made. Used for
    // "/api/song/texttospeech" while the world names no fixed "tts" address.
    using SpeechMaker = std::function<std::string(const std::string& text)>;
    void SetSpeechMaker(SpeechMaker maker);

    Json::Value World() const;
    void SetWorld(Json::Value world);
    // "/"-separated member path below the root; objects are made on the way.
    bool Set(const std::string& path, const Json::Value& value);
    bool Remove(const std::string& path);

    // Fault switches: path -> switch object (keys as in the README).
    Json::Value TakeFault(const std::string& path);
    void SetFault(const std::string& path, const Json::Value& fault);
    void ClearFaults();

    // Request log.
    void Log(Json::Value entry);
    Json::Value LogEntries(const std::string& path) const;
    void ClearLog();
    int64_t NowMs() const;

  private:
    Json::Value Substitute(const Json::Value& v) const;
    Json::Value Envelope(const Json::Value& data) const;
    Json::Value Build(const std::string& path, const Json::Value& form);
    // The speech reply with a freshly made file; false when the world's own
    // reply applies.
    bool MakeSpeech(const std::string& path, const Json::Value& form, Reply& reply);

    mutable std::mutex m_mutex;
    Json::Value m_world;
    Json::Value m_faults{Json::objectValue};
    Json::Value m_log{Json::arrayValue};
    SpeechMaker m_speechMaker;
    std::string m_base;
    std::string m_host;
    int m_port = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Malformed and wrong-type variants of a reply text.
std::string MalformedJson(const std::string& body);
std::string WrongTypes(const std::string& body);

// The reply with its "data" member (null when absent) nested in depth arrays,
// built as text so that neither side of the simulator recurses that deep.
// A body that is not a JSON object is itself nested.
std::string NestData(const std::string& body, int depth);

// Bytes of a hex text ("41ff" -> "A\xff"); nullopt when it is not hex.
std::optional<std::string> FromHex(const std::string& hex);

// A reply grown to size bytes without holding them: head, pad spaces, tail.
// An object gets a member "pad" of spaces; any other text trailing spaces
// (JSON white space). A body already that long stays as it is.
struct PaddedBody {
    std::string head;
    uint64_t pad = 0;
    std::string tail;
    uint64_t Size() const { return head.size() + pad + tail.size(); }
};
PaddedBody PadTo(const std::string& body, uint64_t size);

}  // namespace cloudsim
