/*
 * Simulates the cloud service that the terminal talks to. A `Service` keeps one JSON "world" and
 * answers a request path and its parsed form in a fixed order: a speech maker first, then a canned
 * reply stored in the world, then the model in `Build`; `Substitute` then fills in the base, host
 * and port. The world, the faults (kept by path or "*", each with an optional count) and the
 * request log are all shared behind `m_mutex`, and `Set` and `Remove` edit the world by
 * slash-separated paths. The free functions parse form bodies and turn good bodies into broken,
 * mistyped, deeply nested or padded ones for fault cases.
 */
#include "CloudSim.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <vector>

#include "base/Json.h"
#include "base/Text.h"

namespace cloudsim {

namespace {

// The terminal does not send "+" for a space: a "+" in a form is itself.
constexpr bool kPlusIsSpace = false;

// Empty segments are dropped, so "/a//b/" gives ["a","b"]; "" or "/" gives no parts, which `Set`
// and `Remove` refuse.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char c : path) {
        if (c == '/') {
            if (!cur.empty()) {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        parts.push_back(cur);
    }
    return parts;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again; `from` is one of the fixed "{...}" tokens here.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// A missing member or a non-string value reads as the empty string.
std::string FormText(const Json::Value& form, const char* key) {
    return form.isMember(key) && form[key].isString() ? form[key].asString() : std::string();
}

// A refusal carries resultcode "0" as a string, whereas `Envelope` uses "1".
Json::Value Refusal(const std::string& message) {
    Json::Value r(Json::objectValue);
    r["resultcode"] = "0";
    r["message"] = message;
    return r;
}

// v with every leaf replaced by leaf(v); objects and arrays keep their shape.
Json::Value MapLeaves(const Json::Value& v,
                      const std::function<Json::Value(const Json::Value&)>& leaf) {
    if (v.isObject()) {
        Json::Value out(Json::objectValue);
        for (const auto& name : v.getMemberNames()) {
            out[name] = MapLeaves(v[name], leaf);
        }
        return out;
    }
    if (v.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& e : v) {
            out.append(MapLeaves(e, leaf));
        }
        return out;
    }
    // Null values count as leaves too and reach `leaf` unchanged.
    return leaf(v);
}

// Strings that hold numbers become numbers, numbers become strings, booleans
// flip type too: every typed read of a client should notice.
Json::Value FlipTypes(const Json::Value& document) {
    // Digit-only strings shorter than 18 characters become Int64 (so "42" becomes 42); the length
    // cap keeps `stoll` inside int64. Every other string becomes 12345, true becomes "true", 3
    // becomes "3", and null stays null.
    return MapLeaves(document, [](const Json::Value& v) {
        if (v.isString()) {
            const std::string s = v.asString();
            if (!s.empty() && s.size() < 18 &&
                s.find_first_not_of("0123456789") == std::string::npos) {
                return Json::Value(static_cast<Json::Int64>(std::stoll(s)));
            }
            return Json::Value(12345);
        }
        if (v.isBool()) {
            return Json::Value(v.asBool() ? "true" : "false");
        }
        if (v.isNumeric()) {
            return Json::Value(v.asString());
        }
        return v;
    });
}

}  // namespace

// Pairs split on '&', and because the loop runs while start <= size, a trailing "&" yields one
// empty pair that is skipped, as "&&" does. A name without '=' gets "", and a repeated name keeps
// its last value: "a=1&b&a=2" gives {"a":"2","b":""}.
Json::Value ParseForm(std::string_view text) {
    Json::Value form(Json::objectValue);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // `substr(0, npos)` takes the whole pair when there is no '='.
            const std::string name = kova::PercentDecode(pair.substr(0, eq), kPlusIsSpace);
            const std::string value = eq == std::string_view::npos
                                          ? std::string()
                                          : kova::PercentDecode(pair.substr(eq + 1), kPlusIsSpace);
            form[name] = value;
        }
        start = end + 1;
    }
    return form;
}

// Example: the 7-character body {"a":1} keeps its first 3 characters, {"a, then "<html>" is added.
// A body of 0 or 1 character uses the fallback prefix instead.
std::string MalformedJson(const std::string& body) {
    // Cut in the middle so the text starts like JSON and never closes.
    std::string out = body.substr(0, body.size() / 2);
    if (out.empty()) {
        out = "{\"resultcode\":";
    }
    return out + "<html>";
}

// A body that does not parse is returned unchanged.
std::string WrongTypes(const std::string& body) {
    Json::Value v;
    if (!kova::ParseJson(body, v)) {
        return body;
    }
    return kova::CompactJson(FlipTypes(v));
}

// The object's compact text, without "data" and without its closing brace, is followed by depth
// '[' characters, the data (or null if it has none), depth ']' characters and "}". A body that is
// not a JSON object is wrapped in brackets as a whole, and a negative depth acts as 0.
std::string NestData(const std::string& body, int depth) {
    depth = std::max(depth, 0);
    Json::Value v;
    std::string inner = body;
    std::string head = "";
    std::string tail = "";
    if (kova::ParseJson(body, v) && v.isObject()) {
        inner = v.isMember("data") ? kova::CompactJson(v["data"]) : "null";
        v.removeMember("data");
        head = kova::CompactJson(v);
        head.pop_back();  // the closing brace
        // With "data" removed, an object that had nothing else is left as "{", so no comma may
        // follow it.
        head += v.empty() ? "\"data\":" : ",\"data\":";
        tail = "}";
    }
    const auto n = static_cast<size_t>(depth);
    return head + std::string(n, '[') + inner + std::string(n, ']') + tail;
}

// Odd length or a non-hex character gives nullopt, and "" gives an empty string; each pair such as
// "4a" becomes one byte.
std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0 ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// For a non-empty JSON object whose text ends in '}', the padding goes inside a "pad" string
// member so the body stays valid JSON; any other body (including one with trailing whitespace) is
// padded after its end. Example: for {"a":1} the head is 14 characters and the tail 2, so a size
// of 100 gives pad 84. A size of 16 or less returns the body with pad 0.
PaddedBody PadTo(const std::string& body, uint64_t size) {
    PaddedBody out;
    Json::Value v;
    if (kova::ParseJson(body, v) && v.isObject() && !v.empty() && body.ends_with("}")) {
        out.head = body.substr(0, body.size() - 1) + ",\"pad\":\"";
        out.tail = "\"}";
    } else {
        out.head = body;
    }
    const uint64_t fixed = out.head.size() + out.tail.size();
    if (size <= fixed) {
        return {body, 0, ""};
    }
    out.pad = size - fixed;
    return out;
}

// Keeps the world an object so that `Build`'s member lookups always have an object to work on.
Service::Service(Json::Value world) : m_world(std::move(world)) {
    if (!m_world.isObject()) {
        m_world = Json::Value(Json::objectValue);
    }
}

// These feed `Substitute` and the URL prefix that `MakeSpeech` puts on its result.
void Service::SetBase(const std::string& base, const std::string& host, int port) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_base = base;
    m_host = host;
    m_port = port;
}

// Milliseconds since `m_start` on the steady clock, so changes to the wall clock do not affect it.
int64_t Service::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

// Only strings that contain '{' are scanned: with base "B", "{base}/a.mp3" becomes "B/a.mp3". It
// reads `m_base` without locking, and its callers here hold `m_mutex`.
Json::Value Service::Substitute(const Json::Value& document) const {
    return MapLeaves(document, [this](const Json::Value& v) {
        if (!v.isString()) {
            return v;
        }
        std::string s = v.asString();
        if (s.find('{') != std::string::npos) {
            ReplaceAll(s, "{base}", m_base);
            ReplaceAll(s, "{host}", m_host);
            ReplaceAll(s, "{port}", std::to_string(m_port));
        }
        return Json::Value(s);
    });
}

// A null data leaves out the "data" member entirely.
Json::Value Service::Envelope(const Json::Value& data) const {
    Json::Value r(Json::objectValue);
    r["resultcode"] = "1";
    r["message"] = "";
    if (!data.isNull()) {
        r["data"] = data;
    }
    return r;
}

void Service::SetSpeechMaker(SpeechMaker maker) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_speechMaker = std::move(maker);
}

// Handles the speech path only when the world has no non-empty tts url, a maker is set, and no
// canned reply exists for the path; otherwise it returns false and `Answer` carries on. An empty
// result from the maker becomes a refusal, and any other result is put after `m_base`.
bool Service::MakeSpeech(const std::string& path, const Json::Value& form, Reply& reply) {
    if (path != "/api/song/texttospeech") {
        return false;
    }
    SpeechMaker maker;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const Json::Value& url = m_world["tts"]["url"];
        const Json::Value& raw = m_world["replies"];
        if ((url.isString() && !url.asString().empty()) || !m_speechMaker ||
            (raw.isObject() && raw.isMember(path))) {
            return false;
        }
        maker = m_speechMaker;
    }
    // Made outside the lock: other requests go on meanwhile.
    const std::string served = maker(FormText(form, "text"));
    // The lock is taken again because `m_base` may have changed while the maker ran.
    const std::lock_guard<std::mutex> lock(m_mutex);
    reply = {200, kova::CompactJson(served.empty() ? Refusal("speech failed")
                                                   : Envelope(Json::Value(m_base + served)))};
    return true;
}

// The order is speech maker, then canned reply, then `Build`; a null from `Build` becomes 404, and
// both canned and built bodies go through `Substitute`.
Reply Service::Answer(const std::string& path, const Json::Value& form) {
    if (Reply made; MakeSpeech(path, form, made)) {
        return made;
    }
    Json::Value body;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const Json::Value& raw = m_world["replies"];
        if (raw.isObject() && raw.isMember(path)) {
            // A canned reply wins over the model: text as it is, JSON compact.
            const Json::Value& r = raw[path];
            if (r.isString()) {
                // A string reply is sent as raw text, so it can be a body that is not JSON.
                return {200, Substitute(r).asString()};
            }
            return {200, kova::CompactJson(Substitute(r))};
        }
        body = Build(path, form);
        if (body.isNull()) {
            return {404, "no such path"};
        }
        body = Substitute(body);
    }
    return {200, kova::CompactJson(body)};
}

// Called with m_mutex held.
Json::Value Service::Build(const std::string& path, const Json::Value& form) {
    // Runs with `m_mutex` held (through `Answer`) and may change the world, for example the
    // terminal's fields and the group name.
    Json::Value& w = m_world;
    Json::Value& terminal = w["terminal"];
    const Json::Value& refusals = w["refusals"];
    // A refusal set for a path wins over every model branch below.
    if (refusals.isObject() && refusals.isMember(path)) {
        return Refusal(refusals[path].asString());
    }
    // Seconds since the epoch; init sends this times 1000, while statusex stores it as it is.
    const auto now = static_cast<Json::Int64>(std::time(nullptr));

    if (path == "/api/terminal/init") {
        Json::Value data = w["init"].isObject() ? w["init"] : Json::Value(Json::objectValue);
        // A systemTime that is missing or 0 is filled with the current time in milliseconds.
        if (!data.isMember("systemTime") || data["systemTime"].asInt64() == 0) {
            data["systemTime"] = now * 1000;  // the service sends milliseconds
        }
        if (form.isMember("id")) {  // the periodic init of an enrolled terminal
            data["trs"] = terminal;
        }
        return Envelope(data);
    }
    // Both calls store the shop name; volume is set only when given, and `atoi` turns text that is
    // not a number into 0.
    if (path == "/api/terminal/register" || path == "/api/terminal/login") {
        const std::string shop = FormText(form, "shopName");
        terminal["shopname"] = shop;
        if (!FormText(form, "volume").empty()) {
            terminal["volume"] = std::atoi(FormText(form, "volume").c_str());
        }
        Json::Value r = Envelope(terminal);
        if (path == "/api/terminal/register") {
            // Service settings come beside "data" in this reply.
            for (const char* key :
                 {"customize", "logo", "companyname", "savemusicsize", "groupname"}) {
                if (w["init"].isMember(key)) {
                    r[key] = w["init"][key];
                }
            }
        }
        return r;
    }
    if (path == "/api/group/listByTerminalId") {
        return Envelope(w["groups"].isArray() ? w["groups"] : Json::Value(Json::arrayValue));
    }
    // Group ids are compared as strings; a match sets init.groupname, which later register replies
    // copy to their top level.
    if (path == "/api/group/addTerminal") {
        const std::string groupId = FormText(form, "groupId");
        for (const auto& g : w["groups"]) {
            if (g["id"].asString() == groupId) {
                w["init"]["groupname"] = g["groupName"];
                Json::Value r = Envelope(Json::Value());
                return r;
            }
        }
        return Refusal("group not found");
    }
    if (path == "/api/terminal/statusex") {
        terminal["lastConnTime"] = now;
        return Envelope(terminal);
    }
    if (path == "/api/terminal/playcmdreset") {
        terminal["playCmd"] = "";
        return Envelope(Json::Value());
    }
    if (path == "/api/terminal/lastversion") {
        if (!w["version"].isObject()) {
            return Refusal("no version");
        }
        return Envelope(w["version"]);
    }
    // The plan's members go at the top level of the reply instead of under "data", and its own
    // resultcode and message are overwritten.
    if (path == "/api/terminal/planwhole") {
        const Json::Value& plan = w["plans"][FormText(form, "planId")];
        if (!plan.isObject()) {
            return Refusal("plan not found");
        }
        Json::Value r = plan;
        r["resultcode"] = "1";
        r["message"] = "";
        return r;
    }
    if (path == "/api/terminal/adplan") {
        const Json::Value& ad = w["adplans"][FormText(form, "adplanId")];
        if (!ad.isObject()) {
            return Refusal("ad plan not found");
        }
        return Envelope(ad);
    }
    if (path == "/api/terminal/pushlist") {
        return Envelope(w["pushlist"].isArray() ? w["pushlist"] : Json::Value(Json::arrayValue));
    }
    if (path == "/api/songshee/list") {
        const Json::Value& sheets = w["songsheets"][FormText(form, "type")];
        return Envelope(sheets.isArray() ? sheets : Json::Value(Json::arrayValue));
    }
    if (path == "/api/songshee/songlist") {
        const Json::Value& songs = w["songlists"][FormText(form, "id")];
        return Envelope(songs.isArray() ? songs : Json::Value(Json::arrayValue));
    }
    // Reached only when `MakeSpeech` declines; a null url leaves out "data".
    if (path == "/api/song/texttospeech") {
        return Envelope(w["tts"]["url"]);
    }
    if (path == "/api/voxlink/channel") {
        return Envelope(w["voxlink"]);
    }
    // A report that waited on the terminal says when it was played.
    if (path == "/api/terminal/play" && form.isMember("playTime") && PlayTimeOf(form) < 0) {
        return Refusal("bad playTime");
    }
    if (path == "/api/terminal/play" || path == "/api/terminal/reportplan" ||
        path == "/api/terminal/reportadplan" || path == "/api/terminal/update") {
        return Envelope(Json::Value());
    }
    // Null means the path is unknown, and `Answer` turns that into 404.
    return Json::Value();
}

// Gives -1 when playTime is missing, not a string, empty, not all digits or longer than 18
// characters; 18 digits always fit in int64, so "1700" gives 1700.
int64_t PlayTimeOf(const Json::Value& form) {
    const Json::Value& v = form["playTime"];
    if (!v.isString()) {
        return -1;
    }
    const std::string text = v.asString();
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(text);
}

Json::Value Service::World() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_world;
}

void Service::SetWorld(Json::Value world) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_world = world.isObject() ? std::move(world) : Json::Value(Json::objectValue);
}

// Intermediate members that are neither object nor array are replaced by objects, so `Set("a/b",
// 1)` on {} gives {"a":{"b":1}}. Inside an array a segment is read as a decimal index, and `stoul`
// throws on a segment that is not a number.
bool Service::Set(const std::string& path, const Json::Value& value) {
    const auto parts = SplitPath(path);
    if (parts.empty()) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    Json::Value* node = &m_world;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (node->isArray()) {
            const auto index = static_cast<Json::ArrayIndex>(std::stoul(parts[i]));
            node = &(*node)[index];
            continue;
        }
        if (!(*node)[parts[i]].isObject() && !(*node)[parts[i]].isArray()) {
            (*node)[parts[i]] = Json::Value(Json::objectValue);
        }
        node = &(*node)[parts[i]];
    }
    if (node->isArray()) {
        (*node)[static_cast<Json::ArrayIndex>(std::stoul(parts.back()))] = value;
    } else {
        (*node)[parts.back()] = value;
    }
    return true;
}

// Walks objects only; any missing step, or a step through a non-object, gives false and changes
// nothing.
bool Service::Remove(const std::string& path) {
    const auto parts = SplitPath(path);
    if (parts.empty()) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    Json::Value* node = &m_world;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!node->isObject() || !node->isMember(parts[i])) {
            return false;
        }
        node = &(*node)[parts[i]];
    }
    if (!node->isObject() || !node->isMember(parts.back())) {
        return false;
    }
    node->removeMember(parts.back());
    return true;
}

// The exact path is checked before "*". A positive "times" counts down and the fault is removed at
// 1, while a fault with no or non-positive times stays. The copy is taken before the count down,
// so with times 2 the caller sees 2, then 1, then nothing. With no fault it returns an empty
// object.
Json::Value Service::TakeFault(const std::string& path) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& key : {path, std::string("*")}) {
        if (!m_faults.isMember(key)) {
            continue;
        }
        Json::Value& f = m_faults[key];
        Json::Value copy = f;
        const int times = f.get("times", -1).asInt();
        if (times > 0) {
            f["times"] = times - 1;
            if (times == 1) {
                m_faults.removeMember(key);
            }
        }
        return copy;
    }
    return Json::Value(Json::objectValue);
}

void Service::SetFault(const std::string& path, const Json::Value& fault) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A fault that is empty or not an object clears that path's fault instead.
    if (fault.isObject() && !fault.empty()) {
        m_faults[path] = fault;
    } else {
        m_faults.removeMember(path);
    }
}

void Service::ClearFaults() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = Json::Value(Json::objectValue);
}

void Service::Log(Json::Value entry) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_log.append(std::move(entry));
}

// An empty path returns the whole log; otherwise only the entries whose "path" matches exactly.
Json::Value Service::LogEntries(const std::string& path) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (path.empty()) {
        return m_log;
    }
    Json::Value out(Json::arrayValue);
    for (const auto& e : m_log) {
        if (e["path"].asString() == path) {
            out.append(e);
        }
    }
    return out;
}

void Service::ClearLog() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_log = Json::Value(Json::arrayValue);
}

}  // namespace cloudsim
