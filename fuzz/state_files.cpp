// The state and settings files a power cut or a hand may have left in any
// shape: each is read by the real reader from a scratch program folder. A
// file the terminal writes back must read back the same.
#include <string>

#include "FuzzHub.h"
#include "PlayChecks.h"
#include "base/Json.h"
#include "terminal/core/Announcements.h"
#include "update/UpdateJob.h"

namespace {

using kova::fuzz::FuzzHub;

bool SameSaved(const kova::SavedState& a, const kova::SavedState& b) {
    return a.code == b.code && a.terminalId == b.terminalId && a.shopcode == b.shopcode &&
           a.planId == b.planId && a.lastMusicUpdate == b.lastMusicUpdate &&
           a.adplanId == b.adplanId && a.adUpdateTime == b.adUpdateTime &&
           a.saveMusicPath == b.saveMusicPath;
}

bool AllTextsUtf8(const Json::Value& v) {
    if (v.isString()) {
        return kova::fuzz::IsValidUtf8(v.asString());
    }
    if (v.isObject()) {
        for (const std::string& name : v.getMemberNames()) {
            if (!kova::fuzz::IsValidUtf8(name)) {
                return false;
            }
        }
    }
    for (const Json::Value& member : v) {
        if (!AllTextsUtf8(member)) {
            return false;
        }
    }
    return true;
}

// jsoncpp writes a text that is no UTF-8 with U+FFFD in place of the bad
// bytes, so only UTF-8 files are expected to read back the same.
void ConfigFile(kova::CKOVAData& hub, bool utf8) {
    hub.ReadConfig();
    const Json::Value doc = hub.GetConfig();
    (void)hub.Settings();
    // Only a document the terminal would change gets written back.
    if (utf8 && doc.isObject() && hub.WriteConfig(doc)) {
        hub.ReadConfig();
        FUZZ_CHECK(hub.GetConfig() == doc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzHub fuzzHub("state");
    kova::CKOVAData& hub = fuzzHub.Hub();
    const auto& dir = fuzzHub.Dir();
    kova::fuzz::Input in(data, size);
    const uint8_t which = in.Byte();
    const uint8_t seed = in.Byte();
    const std::string_view bytes = in.Rest();
    Json::Value parsed;
    kova::ParseJson(bytes.substr(0, bytes.find('\0')), parsed);
    const bool utf8 = AllTextsUtf8(parsed);

    switch (which % 10) {
        case 0:
            kova::fuzz::WriteBytes(dir.Path() / "Config.ini", bytes);
            ConfigFile(hub, utf8);
            break;
        case 1: {
            kova::fuzz::WriteBytes(dir.Path() / "SaveData.ini", bytes);
            hub.ReadSaveData();
            const kova::SavedState first = hub.GetSavedState();
            hub.WriteSaveData();
            hub.ReadSaveData();
            FUZZ_CHECK(!utf8 || SameSaved(first, hub.GetSavedState()));
            hub.UpdateSavedState([](kova::SavedState& s) { s = {}; });
            break;
        }
        case 2:
            kova::fuzz::WriteBytes(dir.Path() / "Server.ini", bytes);
            hub.ReadServerIni();
            fuzzHub.ForgetServers();
            break;
        case 3:
            kova::fuzz::WriteBytes(dir.Path() / "Ver.ini", bytes);
            hub.ReadVerINI();
            // Read up to a NUL, as every file (a power cut can leave NUL-padded ones).
            FUZZ_CHECK(hub.SoftVersion() == bytes.substr(0, bytes.find('\0')));
            break;
        case 4:
            kova::fuzz::WriteBytes(dir.Path() / "selscreen.ini", bytes);
            hub.ReadScreenSelection();
            break;
        case 5: {
            kova::fuzz::WriteBytes(dir.Path() / "Plan.ini", bytes);
            kova::CPlan plan(hub.ScheduleHost());
            plan.ReadPlanSaveFile();
            kova::fuzz::TickPlan(hub, plan, seed);
            break;
        }
        case 6: {
            kova::fuzz::WriteBytes(dir.Path() / "PlanStatus.ini", bytes);
            kova::CPlan plan(hub.ScheduleHost());
            plan.ReadPlanStatusFile();
            (void)plan.GetMusicStatus(seed);
            break;
        }
        case 7: {
            kova::fuzz::WriteBytes(dir.Path() / "AdPlan.ini", bytes);
            kova::CAdPlan adPlan(hub.ScheduleHost());
            adPlan.ReadAdPlanSaveFile();
            kova::fuzz::TickAdPlan(hub, adPlan, seed);
            break;
        }
        case 8: {
            kova::fuzz::WriteBytes(dir.Path() / "AdPlanStatus.ini", bytes);
            kova::CAdPlan adPlan(hub.ScheduleHost());
            adPlan.ReadAdPlanStatusFile();
            (void)adPlan.GetAdStatus(std::to_string(seed));
            break;
        }
        case 9:
            if (seed % 2 == 0) {
                kova::fuzz::WriteBytes(dir.Path() / "Update.ini", bytes);
                (void)kova::ReadUpdateIni(dir.Path() / "Update.ini");
            } else {
                kova::fuzz::WriteBytes(dir.Path() / "CallStation.ini", bytes);
                const kova::CallSettings first = kova::LoadCallSettings(dir.Str());
                FUZZ_CHECK(kova::SaveCallSettings(dir.Str(), first));
                FUZZ_CHECK(!utf8 || kova::LoadCallSettings(dir.Str()) == first);
            }
            break;
    }
    fuzzHub.DrainDownloads();
    return 0;
}
