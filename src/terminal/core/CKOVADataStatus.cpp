// The status report, the remote commands carried in its reply, play reports
// and the version check.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "comm/ProductCodes.h"
#include "platform/Files.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/UpdateTiming.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

// The operator's message box takes texts of up to 511 bytes.
constexpr size_t kPopupTextMax = 511;
// The free space is measured again on every this many status texts.
constexpr int kDiskFreeEvery = 300;

// The error_code overload returns false instead of throwing, also when the file does not exist.
bool RemoveFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::remove(p, ec);
}

}  // namespace

std::string CKOVAData::StatusText() {
    // Post-increment makes the first call measure: calls 0, 300, 600 and so on read the free
    // space, the others reuse the last value.
    if (m_statusTextCalls++ % kDiskFreeEvery == 0) {
        m_lastDiskFree = GetFreeDiskByName(m_saved.Get().saveMusicPath);
    }
    const TerminalStatus st = GetStatus();
    const PlayingSongRecord song = PlayingSong();
    char buf[1024];
    const int n = std::snprintf(
        buf, sizeof buf,
        "SaveMusicPath:%s,DiskFree:%0.1fG,PlayMode:%d(1-ORDER,2-RAND,3-SINGLE),Volume:%d,"
        "PlayStatus:%d(1-PLAY,2-PAUSE),OnLinePlay:%d,DownLoad:(%d)%d/%d,PlanID:%" PRId64
        ",PlanTime:%" PRId64 ",AdPlanID:%" PRId64 ",AdPlanTime:%" PRId64,
        m_saved.Get().saveMusicPath.c_str(), static_cast<double>(m_lastDiskFree), st.playMode,
        Volume(), ToInt(song.playState), song.onlinePlays, song.downloadPercent, DownloadAttempts(),
        QueueSizeAtLastPick(), m_plan.PlanId(), m_plan.LastMusicUpdate(), m_adPlan.AdplanId(),
        m_adPlan.AdUpdateTime());
    // snprintf returns the length it needed, so 1024 or more means the text was cut; the buffer
    // stays null-terminated either way.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) {
        LOG(ERROR) << "CKOVAData::StatusText text cut at " << sizeof buf << " bytes";
    }
    return buf;
}

InitResult CKOVAData::Status(bool withNetInfo) {
    const TerminalStatus st = GetStatus();
    // Without a terminal id no report is sent.
    if (st.terminalId == 0) {
        return InitResult::NothingToFetch;
    }
    FormBody body;
    body.Add("id", st.terminalId);
    const PlayingSongRecord song = PlayingSong();
    // The song and the network text are sent only while a title is known, e.g. "<position>
    // O-><title>" for an online item; netInfo also needs withNetInfo.
    if (!song.title.empty()) {
        body.Add("playingSong", song.positionText + (song.online ? " O->" : " L->") + song.title);
        if (withNetInfo) {
            body.Add("netInfo", StatusText());
        }
    }
    std::string reply;
    if (PostForm(m_env.http, GetServers().status, "/api/terminal/statusex", body.Text(), reply)
            .Code() == 404) {
        // A 404 or an unparsable reply marks the service as not reached; only a parsed reply
        // records the contact time.
        m_serviceReached = false;
        return InitResult::Unreachable;
    }
    Json::Value doc;
    if (!ParseApiReply(reply, doc, "CKOVAData::Status Json parse error:")) {
        m_serviceReached = false;
        return InitResult::NothingToFetch;
    }
    m_serviceReached = true;
    m_lastContactMs = Clock().NowMs();
    if (doc.isObject()) {
        // The Status origin lets a shop name holding '&' go through ShopNameCMD, which may log in
        // and run a command.
        ApplyStatusRecord(doc["data"], RecordOrigin::Status);
    }

    // Read again after applying the reply, so the command and plan ids below are the reply's
    // values.
    const TerminalStatus now = GetStatus();
    IRemoteActions* remote = m_remote;
    auto act = [&](const char* what, auto fn) {
        if (remote != nullptr) {
            fn(*remote);
        } else {
            LOG(INFO) << "CKOVAData::Status play command " << what << " has no handler";
        }
    };
    // Only the first match runs: an exact "3", then substrings in this order, so "109FH110" starts
    // far-hand and does not stop it.
    if (now.playCmd == "3") {
        act("3", [&](IRemoteActions& r) { r.FetchPushList(now.terminalId); });
    } else if (now.playCmd.find("109FH") != std::string::npos) {
        act("109FH", [&](IRemoteActions& r) { r.StartFarhand(now.playCmd); });
    } else if (now.playCmd.find("110") != std::string::npos) {
        act("110", [](IRemoteActions& r) { r.StopFarhand(); });
    } else if (now.playCmd.find("113") != std::string::npos) {
        act("113", [](IRemoteActions& r) { r.OpenVoxlink(); });
    } else if (now.playCmd.find("114") != std::string::npos) {
        act("114", [](IRemoteActions& r) { r.CloseVoxlink(); });
    }

    // Compared after the commands; a changed ad plan is fetched before the music plan.
    const InitResult result = ComparePlans();
    if (WantsAdPlan(result)) {
        m_adPlanObject.load()->Plan(PlanFetch::Changed, now.adplanId, now.adUpdateTime);
    }
    if (WantsPlan(result)) {
        m_planObject.load()->Plan(PlanFetch::Changed, now.planId, now.lastMusicUpdate);
    }
    return result;
}

// A name without '&' is returned untouched. Otherwise the command keeps its leading '&' so
// RunCommand's keywords match, and runs only if logging in with the cleaned name succeeds; the
// cleaned name is returned either way.
std::string CKOVAData::ShopNameCMD(const std::string& name) {
    const size_t amp = name.find('&');
    if (amp == std::string::npos) {
        return name;
    }
    LOG(INFO) << "CKOVAData::ShopNameCMD start";
    std::string clean = name.substr(0, amp);
    const std::string command = name.substr(amp);
    std::string message;
    if (!Login(clean, message)) {
        LOG(ERROR) << "CKOVAData::ShopNameCMD Login error";
        return clean;
    }
    RunCommand(command);
    LOG(INFO) << "CKOVAData::ShopNameCMD end";
    return clean;
}

// Forgetting the plan's ids makes the next status comparison see it as changed and fetch it again.
void CKOVAData::ResetPlan(IPlanObject& plan) {
    plan.ForgetPlanIds();
    RequestStatus();
}

bool CKOVAData::TakeOnce(OnceCommand kind) {
    const unsigned bit = 1U << static_cast<unsigned>(kind);
    // fetch_or sets the bit atomically, so only the call that set it gets true; later calls return
    // false while it stays set.
    return (m_onceTaken.fetch_or(bit) & bit) == 0;
}

void CKOVAData::RunCommand(const std::string& command) {
    // The first keyword present whose one-shot flag is still set runs.
    auto has = [&](const char* keyword) { return command.find(keyword) != std::string::npos; };
    // A keyword that is absent never consumes its flag, since TakeOnce runs only after has()
    // succeeds.
    if (has("&upgrade") && TakeOnce(OnceCommand::Upgrade)) {
        if (LastVersion(false)) {
            SendMessage(msg::kDoModal, ToWParam(DialogKind::Update));
        }
    } else if (has("&storage:") && TakeOnce(OnceCommand::Storage)) {
        // A drive letter means nothing here: Config.ini maps it to a folder.
        const std::string letter(1, command.back());
        const auto settings = Settings();
        const auto drive = settings->storageDrives.find(letter);
        if (drive != settings->storageDrives.end() && !drive->second.empty()) {
            SetSaveMusicPath(drive->second);
        } else {
            LOG(ERROR) << "CKOVAData::ShopNameCMD storage drive " << letter
                       << " not mapped in storagedrives";
        }
        // Both plans are reset whether or not the drive was mapped.
        ResetPlan(*m_planObject.load());
        ResetPlan(*m_adPlanObject.load());
    } else if (has("&restart")) {
        SendMessage(msg::kRestart);
    } else if (has("&plan") && TakeOnce(OnceCommand::Plan)) {
        ResetPlan(*m_planObject.load());
    } else if (has("&adplan") && TakeOnce(OnceCommand::AdPlan)) {
        ResetPlan(*m_adPlanObject.load());
    } else if (has("&popup:") && TakeOnce(OnceCommand::Popup)) {
        // The text after the first ':' in the command: "&popup:name" gives "name".
        RunPopup(command.substr(command.find(':') + 1));
    }
}

// Fixed words pick an action; any other text is shown in the text dialog, cut by CutUtf8 to
// kPopupTextMax bytes.
void CKOVAData::RunPopup(const std::string& text) {
    if (text == "name") {
        SendMessage(msg::kDoModal, ToWParam(DialogKind::Rename), 0);
    } else if (text == "ClearMusic") {
        m_cache.ClearDownloads();
    } else if (text == "ClearTakeoff") {
        // "PlanStatus.ini" and "AdPlanStatus.ini" with what the plans hold of them.
        m_plan.ForgetRemovals();
        m_adPlan.ForgetRemovals();
    } else if (text == "ReRegister") {
        RemoveFile(FilePath("SaveData.ini"));
        // The restart is sent whether or not the file was removed.
        SendMessage(msg::kRestart);
    } else {
        SendMessage(msg::kDoModal, ToWParam(DialogKind::Text), 0, CutUtf8(text, kPopupTextMax));
    }
}

bool CKOVAData::PlayCMDReset() {
    const std::string body = FormBody().Add("id", GetStatus().terminalId).Text();
    std::string reply;
    Json::Value doc;
    // True only when the reply parsed and its result is OK.
    return PostForJson(m_env.http, GetServers().business, "/api/terminal/playcmdreset", body, reply,
                       doc) &&
           IsResultOk(doc);
}

bool CKOVAData::LastVersion(bool force) {
    bool reached = false;
    return LastVersion(force, reached);
}

bool CKOVAData::LastVersion(bool force, bool& reached) {
    reached = false;
    LOG(INFO) << "CKOVAData::LastVersion start";
    const TerminalStatus st = GetStatus();
    bool result = false;
    // Asks only when the status flags an update or the caller forces it; otherwise reached stays
    // false and nothing is sent.
    if (st.softUpdateFlag == "1" || force) {
        const std::string body =
            FormBody().Add("softCode", kSoftCode).Add("id", st.terminalId).Text();
        std::string reply;
        Json::Value doc;
        // Any reply counts as an answer: "no version for you" is one too.
        reached = PostForJson(m_env.http, GetServers().business, "/api/terminal/lastversion", body,
                              reply, doc);
        if (reached && IsResultOk(doc) && doc["data"].isObject()) {
            const Json::Value& data = doc["data"];
            LatestVersion v;
            GetInt(data, "id", v.id);
            GetString(data, "softCode", v.softCode);
            GetInt(data, "versionNum", v.versionNum);
            GetString(data, "version", v.version);
            GetString(data, "url", v.url);
            // Stored even when no update follows, so the offered version is known either way.
            m_latestVersion.Set(v);
            const std::string soft = SoftVersion();
            // A version text not starting with a digit counts as 0, so any offered version above 0
            // counts as newer.
            const int64_t installed =
                !soft.empty() && std::isdigit(static_cast<unsigned char>(soft.front())) != 0
                    ? LeadingInt64(soft)
                    : 0;
            // Unforced checks skip a version the updater refused recently; a forced check writes
            // it anyway.
            if (installed < v.versionNum && !force &&
                RefusedRecently(AppDir(), v.versionNum, Clock().NowSeconds())) {
                LOG(WARNING) << "CKOVAData::LastVersion version " << v.versionNum
                             << " was refused by the updater; not fetched again yet";
            } else if (installed < v.versionNum) {
                // Written with the JSON writer: a URL holding quotes or
                // backslashes cannot break the file the updater reads.
                Json::Value update(Json::objectValue);
                update["terminalId"] = Json::Int64(st.terminalId);
                update["versionNum"] = v.versionNum;
                update["url"] = v.url;
                // The result is true only when Update.ini was written.
                result = WriteFileAtomic(FilePath("Update.ini"), CompactJson(update));
                if (!result) {
                    LOG(ERROR) << "CKOVAData::LastVersion write Update.ini error";
                }
            }
        }
    }
    LOG(INFO) << "CKOVAData::LastVersion end";
    return result;
}

}  // namespace kova
