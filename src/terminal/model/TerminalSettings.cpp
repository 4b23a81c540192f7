#include "terminal/model/TerminalSettings.h"

#include "base/Json.h"

namespace kova {
namespace {

bool On(const Json::Value& doc, const char* key) {
    return IsOn(JsonMember(doc, key));
}

// The key is there and reads as off.
bool PresentAndOff(const Json::Value& doc, const char* key) {
    return doc.isMember(key) && !On(doc, key);
}

void ReadTimedSwitch(const Json::Value& doc, const char* key, TimedSwitch& out) {
    const Json::Value& obj = JsonMember(doc, key);
    if (!obj.isObject()) {
        return;
    }
    out.open = IsOn(obj["open"]);
    GetInt(obj, "spacetime", out.seconds);
}

}  // namespace

TerminalSettings TerminalSettings::Parse(const Json::Value& doc) {
    TerminalSettings s;
    if (!doc.isObject()) {
        return s;
    }
    if (int n = 0; GetInt(doc, "playmode", n)) {
        s.playMode = n;
    }
    if (int n = 0; GetInt(doc, "savemusicsize", n)) {
        s.saveMusicSizeMb = n;
    }
    if (doc.isMember("cursongplayendpush")) {
        s.curSongPlayEndPush = On(doc, "cursongplayendpush");
    }
    GetString(doc, "audiooutputdevice", s.audioOutputDevice);
    if (std::string text; GetString(doc, "videoWhirl", text)) {
        s.videoWhirl = text;
    }
    if (std::string text; GetString(doc, "videoDisplayType", text)) {
        s.videoDisplayType = text;
    }

    ReadTimedSwitch(doc, "Seamlessaudioswitch", s.seamless);
    ReadTimedSwitch(doc, "VolumeGradient", s.gradient);
    s.switchAndGradient = On(doc, "SwitchAndGradient");
    s.openDisruptionPlanList = On(doc, "OpenDisruptionPlanList");
    s.playEndScheCutSong = On(doc, "PlayEndScheCutSong");

    s.realTimeCommunication = On(doc, "RealTimeCommunication");
    s.farhand = On(doc, "Farhand");
    s.hidePlayMode = On(doc, "hideplaymode");
    const Json::Value& drives = JsonMember(doc, "storagedrives");
    if (drives.isObject()) {
        for (const std::string& letter : drives.getMemberNames()) {
            if (std::string folder; GetString(drives, letter.c_str(), folder)) {
                s.storageDrives[letter] = folder;
            }
        }
    }

    s.hideAdPlan = On(doc, "hideadplan");
    s.hideRecommend = On(doc, "hiderecommend");
    s.hideDibbling = On(doc, "hidedibbling");
    s.hideContactUs = On(doc, "hidecontactus");
    s.showClose = On(doc, "showclose");
    s.callStation = On(doc, "CallStation");
    s.planLocal = On(doc, "PlanLocal");
    s.adPlanLocal = On(doc, "AdPlanLocal");
    s.disableChangeName = On(doc, "disablechangename");
    s.groupChoiceAllowed = PresentAndOff(doc, "disablechangegroup");

    s.musicRemoveLocked = !PresentAndOff(doc, "musicremove");
    s.adRemoveLocked = !PresentAndOff(doc, "adremove");
    s.doubleClickCutAllowed = PresentAndOff(doc, "disabledoubleclickcutsong");
    s.hidePlaySongList = On(doc, "hideplaysonglist");
    return s;
}

}  // namespace kova
