#include "terminal/model/TerminalSettings.h"

#include <limits>

#include "base/Json.h"
#include "base/Text.h"
#include "comm/ExtraCa.h"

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

// The play panel's keys also count a non-empty array or object as on.
bool PanelOn(const Json::Value& value) {
    if ((value.isArray() || value.isObject()) && !value.empty()) {
        return true;
    }
    return IsOn(value);
}

// "controlvolume" -> volume 0..100, or -1 when it is not open.
int ControlVolume(const Json::Value& doc) {
    const Json::Value& cv = JsonMember(doc, "controlvolume");
    if (!cv.isObject() || !PanelOn(cv["open"])) {
        return -1;
    }
    const Json::Value& v = cv["value"];
    double value = 0.0;
    if (v.isNumeric()) {
        value = v.asDouble();
    } else if (v.isString()) {
        value = static_cast<double>(LeadingInt64(v.asString()));
    }
    // Cast only what an int holds: the value is the service's, not ours.
    const double percent = value / 15.0 * 100.0;
    constexpr double kIntMax = std::numeric_limits<int>::max();
    if (!(percent > -kIntMax && percent < kIntMax)) {
        return percent > 0 ? std::numeric_limits<int>::max() : -1;
    }
    return static_cast<int>(percent);
}

void ReadPanel(const Json::Value& doc, TerminalSettings& s) {
    auto on = [&](const char* key) { return PanelOn(JsonMember(doc, key)); };
    s.controlVolume = ControlVolume(doc);
    s.volumeShown = on("volumeset");
    s.playPauseShown = on("playandpause");
    s.prevNextShown = !on("hidepnsong");
    s.playModeShown = !on("hideplaymode");
    if (doc.isMember("pullprogress")) {
        s.pullProgress = on("pullprogress");
    }
    s.doubleClickQueuesItem = on("doubleclickcutsongchangeplayorder");
}

}  // namespace

TerminalSettings TerminalSettings::Parse(const Json::Value& doc) {
    TerminalSettings s;
    if (!doc.isObject()) {
        return s;
    }
    ReadPanel(doc, s);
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
    s.localSpeech = !PresentAndOff(doc, "localspeech");
    s.planLocal = On(doc, "PlanLocal");
    s.adPlanLocal = On(doc, "AdPlanLocal");
    s.disableChangeName = On(doc, "disablechangename");
    s.groupChoiceAllowed = PresentAndOff(doc, "disablechangegroup");

    s.musicRemoveLocked = !PresentAndOff(doc, "musicremove");
    s.adRemoveLocked = !PresentAndOff(doc, "adremove");
    s.doubleClickCutAllowed = PresentAndOff(doc, "disabledoubleclickcutsong");
    s.hidePlaySongList = On(doc, "hideplaysonglist");

    GetString(doc, "adminpassword", s.adminPassword);
    if (std::string prefix; GetString(doc, "helpqrcode", prefix)) {
        s.helpQrCode = prefix;
    }
    s.extraCaFile = ConfiguredCaFile(doc);
    if (std::string browser; GetString(doc, "kioskbrowser", browser) && !browser.empty()) {
        s.kioskBrowser = browser;
    }
    return s;
}

}  // namespace kova
