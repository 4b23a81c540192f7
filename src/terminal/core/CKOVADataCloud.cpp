// The hub's requests to the cloud service: init, enrolment, groups, and the
// plan fetches that follow.
#include <cmath>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "comm/ProductCodes.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

// A JSON string holding a decimal number.
bool GetNumberText(const Json::Value& obj, const char* key, int& out) {
    // Accepts only a string that is present, non-empty and starts with a digit, so "-5", " 7" and
    // "" all return false and leave out untouched.
    std::string text;
    if (!GetString(obj, key, text) || text.empty() ||
        std::isdigit(static_cast<unsigned char>(text.front())) == 0) {
        return false;
    }
    // Capped before narrowing to int, so a LeadingInt64 result of 5000000000 becomes 2147483647
    // instead of a wrapped value.
    out = static_cast<int>(std::min<int64_t>(LeadingInt64(text), INT32_MAX));
    return true;
}

}  // namespace

// A null argument falls back to the object's own m_plan or m_adPlan, so neither pointer becomes
// null through this call; later code dereferences both through load() without checking.
void CKOVAData::SetPlanObjects(IPlanObject* plan, IPlanObject* adPlan) {
    m_planObject = plan != nullptr ? plan : &m_plan;
    m_adPlanObject = adPlan != nullptr ? adPlan : &m_adPlan;
}

void CKOVAData::SplitHostPort(const std::string& text, ServerAddress ServerAddresses::*which) {
    const auto parts = SplitText(text, ':');
    if (parts.size() != 2) {
        return;
    }
    m_servers.Update([&](ServerAddresses& a) {
        (a.*which).host = parts[0];
        (a.*which).port = static_cast<int>(LeadingInt64(parts[1]));
    });
}

// Each plan object compares the ids and update times now in the status with what it holds; the two
// answers map to one of four results, e.g. only the music plan changed gives WantPlan.
InitResult CKOVAData::ComparePlans() {
    const TerminalStatus st = GetStatus();
    const bool plan = m_planObject.load()->IsPlanChanged(st.planId, st.lastMusicUpdate);
    const bool ad = m_adPlanObject.load()->IsPlanChanged(st.adplanId, st.adUpdateTime);
    if (plan && ad) {
        return InitResult::WantBoth;
    }
    if (plan) {
        return InitResult::WantPlan;
    }
    return ad ? InitResult::WantAdPlan : InitResult::NothingToFetch;
}

void CKOVAData::ApplyStatusRecord(const Json::Value& data, RecordOrigin origin) {
    if (!data.isObject()) {
        return;
    }
    // Snapshot taken before any write below; the video and volume checks compare against it.
    const Json::Value config = GetConfig();
    // Read before entering the status update, so the lambda below only touches the status and
    // locals.
    const bool hidePlayMode = Settings()->hidePlayMode;
    int newMode = 0;
    bool modeChanged = false;
    std::string name;
    bool haveName = false;
    // All status fields change in one Update call; messages are posted only after it returns.
    m_status.Update([&](TerminalStatus& st) {
        GetInt64(data, "terminalId", st.terminalId);
        GetString(data, "downloadFlag", st.downloadFlag);
        GetInt64(data, "lastBootTime", st.lastBootTime);
        GetInt64(data, "lastConnTime", st.lastConnTime);
        GetInt64(data, "lastMusicUpdate", st.lastMusicUpdate);
        GetInt64(data, "planId", st.planId);
        GetInt64(data, "adplanId", st.adplanId);
        GetInt64(data, "adUpdateTime", st.adUpdateTime);
        GetInt(data, "playSeek", st.playSeek);
        // When hidePlayMode is off, a differing mode posts nothing.
        if (GetNumberText(data, "playModel", newMode)) {
            // The play panel changes playMode itself when it applies the message.
            modeChanged = newMode != st.playMode && hidePlayMode;
        }
        GetInt(data, "playingPos", st.playingPos);
        GetString(data, "playingSong", st.playingSong);
        GetInt64(data, "playingSongId", st.playingSongId);
        GetString(data, "playingSongType", st.playingSongType);
        GetString(data, "softUpdateFlag", st.softUpdateFlag);
        GetString(data, "videoWhirl", st.videoWhirl);
        GetString(data, "vodFlag", st.vodFlag);
        GetString(data, "wifiFlag", st.wifiFlag);
        GetString(data, "playCmd", st.playCmd);
        GetInt(data, "volume", st.volume);
        GetString(data, "shopcode", st.shopcode);
        // The shop name is kept in a local, not written here: cleaning it may log in and run a
        // command, which happens outside the status update.
        haveName = GetString(data, "shopname", name);
        GetString(data, "onlineStatus", st.onlineStatus);
        GetString(data, "videoDisplayType", st.videoDisplayType);
    });
    if (modeChanged) {
        PostMessage(msg::kSetPlayMode, 0, newMode);
    }
    // A changed video setting needs a restart to take effect.
    for (const char* key : {"videoWhirl", "videoDisplayType"}) {
        std::string value;
        // Only a key already present in the config and differing from the reply is written, so a
        // config lacking the key never triggers a restart.
        if (GetString(data, key, value) && config.isObject() && config.isMember(key) &&
            config[key] != Json::Value(value)) {
            // Reloaded rather than reusing the snapshot, so a value written on the previous pass
            // is not overwritten with its old copy.
            Json::Value doc = GetConfig();
            doc[key] = value;
            WriteConfig(doc);
            SendMessage(msg::kRestart);
        }
    }
    // Applied only when "controlvolume" is an object whose "open" is on and whose stored value
    // differs from the reply's.
    if (int volume = 0; GetInt(data, "volume", volume) && config.isObject() &&
                        config["controlvolume"].isObject() &&
                        IsOn(config["controlvolume"]["open"]) &&
                        config["controlvolume"]["value"] != Json::Value(volume)) {
        Json::Value doc = GetConfig();
        doc["controlvolume"]["value"] = volume;
        WriteConfig(doc);
        // The value is scaled and truncated to a percentage: volume 7 gives 7/15*100 = 46.67, sent
        // as 46; 15 gives 100.
        PostMessage(msg::kSetVolume, 0, static_cast<int64_t>(std::trunc(volume / 15.0 * 100.0)));
    }
    if (haveName) {
        // A status reply may carry a command after '&' and goes through ShopNameCMD; other replies
        // are just cut at the first '&', so "Shop&restart" becomes "Shop".
        const std::string clean =
            origin == RecordOrigin::Status ? ShopNameCMD(name) : name.substr(0, name.find('&'));
        // Update returns the lambda's answer, so kUpdateName is posted only when the stored name
        // actually changed.
        const bool changed = m_status.Update([&](TerminalStatus& st) {
            if (clean == st.shopname) {
                return false;
            }
            st.shopname = clean;
            return true;
        });
        if (changed) {
            PostMessage(msg::kUpdateName);
        }
    }
}

// Returns whether the reply carried a "code"; DistributionID treats that as its first condition of
// success. The service time and both server addresses are taken when present and left alone
// otherwise.
bool CKOVAData::ApplyInitIdentity(const Json::Value& data) {
    int64_t t = 0;
    if (GetInt64(data, "systemTime", t)) {
        m_serviceTimeMs = t;
    }
    std::string text;
    const bool coded = GetString(data, "code", text);
    if (coded) {
        SaveCode(text);
    }
    if (GetString(data, "serverIp", text)) {
        SplitHostPort(text, &ServerAddresses::status);
    }
    if (GetString(data, "businessserverIp", text)) {
        SplitHostPort(text, &ServerAddresses::business);
    }
    return coded;
}

// Order matters: identity sets the status address from "serverIp" first, so the real-time address
// below can replace it.
void CKOVAData::ApplyInitData(const Json::Value& data) {
    if (!data.isObject()) {
        return;
    }
    ApplyServiceSettings(data);
    ApplyInitIdentity(data);
    if (std::string text;
        GetString(data, "realtimeserverIp", text) && Settings()->realTimeCommunication) {
        SplitHostPort(text, &ServerAddresses::status);
    }
    int seamless = 0;
    int gradient = 0;
    // Both timings must be digit strings; if either is missing nothing is written to the config.
    if (GetNumberText(data, "seamlessaudioswitchtime", seamless) &&
        GetNumberText(data, "audiogradientrangtime", gradient)) {
        Json::Value cfg = GetConfig();
        // A config of any other type (array, string) is left unwritten; a null one turns into an
        // object through the indexing below.
        if (cfg.isNull() || cfg.isObject()) {
            for (auto [key, value] : {std::pair{"Seamlessaudioswitch", seamless},
                                      std::pair{"VolumeGradient", gradient}}) {
                // A non-object entry is replaced, losing its old value, so "spacetime" can be set
                // on it.
                if (!cfg[key].isObject()) {
                    cfg[key] = Json::Value(Json::objectValue);
                }
                cfg[key]["spacetime"] = value;
            }
            WriteConfig(cfg);
        }
    }
    // A missing "trs" member reads as null and is ignored by ApplyStatusRecord; the Other origin
    // cuts the shop name at '&' without logging in or running commands.
    ApplyStatusRecord(data["trs"], RecordOrigin::Other);
}

InitResult CKOVAData::Init() {
    LOG(INFO) << "CKOVAData::Init start";
    ReadRegedit();
    // Without a saved shopcode the terminal counts as not enrolled and no request is made.
    InitResult result = InitResult::NotEnrolled;
    if (!GetSavedState().shopcode.empty()) {
        result = InitResult::NothingToFetch;
        const TerminalStatus st = GetStatus();
        const std::string body = FormBody()
                                     .Add("id", st.terminalId)
                                     .Add("softVersion", SoftVersion())
                                     .Add("hardVersion", kHardVersion)
                                     .Text();
        std::string reply;
        const HttpResult sent =
            PostForm(m_env.http, GetServers().entry, "/api/terminal/init", body, reply);
        Json::Value doc;
        // Only a 404 is reported as Unreachable; other failures fall through to parsing, and an
        // unparsable reply leaves NothingToFetch.
        if (sent.Code() == 404) {
            LOG(WARNING) << "CKOVAData::Init service " << Describe(sent);
            result = InitResult::Unreachable;
        } else if (ParseApiReply(reply, doc)) {
            ApplyInitData(JsonMember(doc, "data"));
            result = ComparePlans();
        }
    }
    LOG(INFO) << "CKOVAData::Init end result " << ToInt(result);
    return result;
}

// Posts without a terminal id. Success needs a "code" in the reply's data and a nonzero saved
// terminal id afterwards.
bool CKOVAData::DistributionID() {
    LOG(INFO) << "CKOVAData::DistributionID start";
    bool result = false;
    const std::string body =
        FormBody().Add("softVersion", SoftVersion()).Add("hardVersion", kHardVersion).Text();
    std::string reply;
    Json::Value doc;
    if (PostForJson(m_env.http, GetServers().business, "/api/terminal/init", body, reply, doc) &&
        doc.isObject()) {
        if (ApplyInitIdentity(doc["data"])) {
            result = GetSavedState().terminalId != 0;
        }
    }
    LOG(INFO) << "CKOVAData::DistributionID end";
    return result;
}

// Shared by Regedit and Login. Returns false on a 404, an unparsable reply or a result that is not
// OK; message is filled only when the failing reply has a "message" member.
bool CKOVAData::EnrolRequest(const char* op, const std::string& path, const std::string& body,
                             const std::string& shopName, std::string& message) {
    std::string reply;
    if (PostForm(m_env.http, GetServers().business, path, body, reply).Code() == 404) {
        return false;
    }
    Json::Value doc;
    if (!ParseApiReply(reply, doc)) {
        return false;
    }
    if (!IsResultOk(doc)) {
        if (doc.isObject() && doc.isMember("message")) {
            message = ReplyMessage(doc);
            LOG(INFO) << "CKOVAData::" << op << " Data:" << body;
        }
        return false;
    }
    if (doc["data"].isObject()) {
        // Stored before the record is applied, so a reply carrying the same shop name counts as
        // unchanged and posts no kUpdateName, while a different one replaces it.
        m_status.Update([&](TerminalStatus& st) { st.shopname = shopName; });
        ApplyStatusRecord(doc["data"], RecordOrigin::Other);
        WriteRegedit();
    }
    // Applied from the whole reply, even when its data is not an object.
    ApplyServiceSettings(doc);
    return true;
}

bool CKOVAData::Regedit(const std::string& shopName, std::string& message) {
    LOG(INFO) << "CKOVAData::Regedit start";
    bool result = false;
    // Registration needs a fresh code from DistributionID; without one no register request is sent
    // and the result stays false.
    if (DistributionID()) {
        const TerminalStatus st = GetStatus();
        const std::string body = FormBody()
                                     .Add("code", GetSavedState().code)
                                     .Add("shopName", shopName)
                                     .Add("softCode", kSoftCode)
                                     .Add("softVersion", SoftVersion())
                                     .Add("hardVersion", kHardVersion)
                                     .Add("terminalType", "1")
                                     .Add("volume", st.volume)
                                     .Text();
        result = EnrolRequest("Regedit", "/api/terminal/register", body, shopName, message);
    }
    LOG(INFO) << "CKOVAData::Regedit end";
    return result;
}

// Unlike Regedit, fetches no new code: it sends the saved terminal id and code as they are.
// ShopNameCMD calls it before running a command.
bool CKOVAData::Login(const std::string& shopName, std::string& message) {
    LOG(INFO) << "CKOVAData::Login start";
    const TerminalStatus st = GetStatus();
    const std::string body = FormBody()
                                 .Add("id", st.terminalId)
                                 .Add("code", GetSavedState().code)
                                 .Add("shopName", shopName)
                                 .Add("softCode", kSoftCode)
                                 .Add("softVersion", SoftVersion())
                                 .Add("hardVersion", kHardVersion)
                                 .Add("volume", st.volume)
                                 .Text();
    const bool result = EnrolRequest("Login", "/api/terminal/login", body, shopName, message);
    LOG(INFO) << "CKOVAData::Login end";
    return result;
}

// Appends to groups without clearing it; a failed request or a reply that is not OK leaves it as
// it was. One page of up to 10000 groups is asked for.
void CKOVAData::GetlistByTerminalId(std::vector<GroupRecord>& groups) {
    LOG(INFO) << "CKOVAData::GetlistByTerminalId start";
    const std::string body = FormBody()
                                 .Add("terminalId", GetStatus().terminalId)
                                 .Add("pageNo", 1)
                                 .Add("pageSize", 10000)
                                 .Text();
    std::string reply;
    Json::Value doc;
    if (PostForJson(m_env.http, GetServers().business, "/api/group/listByTerminalId", body, reply,
                    doc, "ERROR parse error:") &&
        IsResultOk(doc)) {
        const Json::Value& data = doc["data"];
        // An object's member values are walked like an array's items; items that are not objects
        // are skipped.
        if (data.isArray() || data.isObject()) {
            for (const Json::Value& item : data) {
                if (!item.isObject()) {
                    continue;
                }
                // Fields absent from an item keep the GroupRecord defaults.
                GroupRecord g;
                GetInt64(item, "id", g.id);
                GetString(item, "groupName", g.groupName);
                GetInt64(item, "adminId", g.adminId);
                GetInt(item, "storeNumber", g.storeNumber);
                GetInt(item, "tmlNumber", g.tmlNumber);
                groups.push_back(g);
            }
        }
    }
    LOG(INFO) << "CKOVAData::GetlistByTerminalId end";
}

bool CKOVAData::AddTerminal(int32_t groupId, std::string& message) {
    LOG(INFO) << "CKOVAData::AddTerminal start";
    const std::string body =
        FormBody().Add("terminalId", GetStatus().terminalId).Add("groupId", groupId).Text();
    std::string reply;
    Json::Value doc;
    bool result = false;
    // When the request itself fails, false is returned with message unchanged; it is filled only
    // from a reply that parsed but was not OK.
    if (PostForJson(m_env.http, GetServers().business, "/api/group/addTerminal", body, reply,
                    doc)) {
        result = IsResultOk(doc);
        if (!result) {
            message = ReplyMessage(doc);
        }
    }
    LOG(INFO) << "CKOVAData::AddTerminal end";
    return result;
}

void CKOVAData::GetPlan(InitResult result) {
    LOG(INFO) << "CKOVAData::GetPlan start";
    const TerminalStatus st = GetStatus();
    // Each pointer is loaded once, so both branches below work on one object each.
    IPlanObject* ad = m_adPlanObject;
    IPlanObject* plan = m_planObject;
    // A result that names no plans (not enrolled, unreachable) touches neither.
    if (result != InitResult::NotEnrolled && result != InitResult::Unreachable) {
        // A plan the result does not ask for is reloaded from its saved file instead of being
        // fetched.
        if (WantsAdPlan(result)) {
            ad->Plan(PlanFetch::Changed, st.adplanId, st.adUpdateTime);
        } else {
            ad->ReadPlanSaveFile();
        }
        if (WantsPlan(result)) {
            plan->Plan(PlanFetch::Changed, st.planId, st.lastMusicUpdate);
        } else {
            plan->ReadPlanSaveFile();
        }
    }
    LOG(INFO) << "CKOVAData::GetPlan end";
}

// Fetches both plans in Refresh mode without comparing ids first, the ad plan before the music
// plan.
void CKOVAData::RefreshPlans() {
    LOG(INFO) << "CKOVAData::GetPlan start";
    const TerminalStatus st = GetStatus();
    m_adPlanObject.load()->Plan(PlanFetch::Refresh, st.adplanId, st.adUpdateTime);
    m_planObject.load()->Plan(PlanFetch::Refresh, st.planId, st.lastMusicUpdate);
    LOG(INFO) << "CKOVAData::GetPlan end";
}

}  // namespace kova
