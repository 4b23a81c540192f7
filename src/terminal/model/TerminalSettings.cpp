/*
 * Turns the settings document into one TerminalSettings record. A single table, kSwitched, ties
 * each remotely switched key to its feature number, its shape and the reader that fills its field;
 * Parse runs those readers in table order, then reads the keys outside the table directly.
 * SwitchIsOn and SetSwitch use the same rows to test or write a key by its shape, so Parse,
 * SwitchIsOn and SetSwitch all rely on the same rows. Values that cannot be used are collected as
 * fault lines, and Parse logs them once at the end.
 */
#include "terminal/model/TerminalSettings.h"

#include <cmath>
#include <limits>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "comm/ExtraCa.h"

namespace kova {
namespace {

// Looks the key up with JsonMember and lets IsOn judge the value, so a missing key reads as off.
bool On(const Json::Value& doc, const char* key) {
    return IsOn(JsonMember(doc, key));
}

// The key is there and reads as off.
bool PresentAndOff(const Json::Value& doc, const char* key) {
    // Used for keys whose safe default is "on" or "locked": only an explicit off in the document
    // changes the field.
    return doc.isMember(key) && !On(doc, key);
}

// A key that is not an object leaves out as it was, so the record's defaults (for example seamless
// {false, 4}) stay in place.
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
    // An empty array or object is not accepted here and falls through to IsOn like any other
    // value.
    if ((value.isArray() || value.isObject()) && !value.empty()) {
        return true;
    }
    return IsOn(value);
}

// "controlvolume" -> volume 0..100, or -1 when it is not open.
int ControlVolume(const Json::Value& doc) {
    // Returns -1 both when the key is not an object and when its "open" is off; callers cannot
    // tell these apart.
    const Json::Value& cv = JsonMember(doc, "controlvolume");
    if (!cv.isObject() || !PanelOn(cv["open"])) {
        return -1;
    }
    // A string is read through LeadingInt64; any other type keeps 0.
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
    // Out of range, a large positive value clamps to INT_MAX and a large negative one gives -1.
    if (!(percent > -kIntMax && percent < kIntMax)) {
        return percent > 0 ? std::numeric_limits<int>::max() : -1;
    }
    return static_cast<int>(percent);
}

// "HH:MM" (hour 0..23, minute 0..59) as minutes after midnight; -1 otherwise.
int MinuteOfDay(const Json::Value& value) {
    if (!value.isString()) {
        return -1;
    }
    const std::string text = value.asString();
    const size_t colon = text.find(':');
    // Accepts only one or two hour digits, a colon and exactly two minute digits. "7:05" and
    // "07:05" pass; "7:5", "123:00" and a string with no colon fail, because npos is greater than
    // 2.
    if (colon == 0 || colon > 2 || text.size() != colon + 3) {
        return -1;
    }
    int hour = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        hour = hour * 10 + (text[i] - '0');
    }
    const char m1 = text[colon + 1];
    const char m2 = text[colon + 2];
    // For example, "24:00" fails the hour check and "07:65" fails the minute check. "07:05" gives
    // 7*60 + 5 = 425.
    if (m1 < '0' || m1 > '5' || m2 < '0' || m2 > '9' || hour > 23) {
        return -1;
    }
    return hour * 60 + (m1 - '0') * 10 + (m2 - '0');
}

// The value as the document holds it, short, for a log line.
std::string Shown(const Json::Value& value) {
    return value.isNull() ? std::string("missing") : LogExcerpt(CompactJson(value), 80);
}

// "downloadwindow" and "updatewindow" read alike; a fault is logged with
// what the fallback means for that key.
DownloadWindow ReadDownloadWindow(const Json::Value& doc, const char* key, const char* fallback,
                                  std::vector<std::string>& faults) {
    DownloadWindow w;
    const Json::Value& obj = JsonMember(doc, key);
    // A missing key returns the default silently; only a value of the wrong type produces a fault
    // line.
    if (!obj.isObject()) {
        if (!obj.isNull()) {
            faults.push_back(std::string(key) + " " + Shown(obj) + " is not an object; " +
                             fallback);
        }
        return w;
    }
    // An object with "open" off is a valid "no window" setting, not a malformed one.
    if (!IsOn(obj["open"])) {
        return w;
    }
    const int start = MinuteOfDay(obj["start"]);
    const int end = MinuteOfDay(obj["end"]);
    if (start < 0 || end < 0) {
        w.malformed = true;  // a window that cannot be read never stops downloads
        // Each unreadable edge gets its own fault line, so a window with both times bad reports
        // two. Open stays false, so Contains lets every minute through.
        for (const char* edge : {"start", "end"}) {
            if (MinuteOfDay(obj[edge]) < 0) {
                faults.push_back(std::string(key) + " " + edge + " " + Shown(obj[edge]) +
                                 " is not HH:MM; " + fallback);
            }
        }
        return w;
    }
    w.open = true;
    w.startMinute = start;
    w.endMinute = end;
    return w;
}

// Parsers of the switched keys, by rule; Field is the record's member.
using Flag = bool TerminalSettings::*;

// Each reader is instantiated with a pointer to a member, so one table row names both the key and
// the field it writes.
template <Flag Field>
void ReadOn(const Json::Value& doc, const char* key, TerminalSettings& s) {
    s.*Field = On(doc, key);
}
template <Flag Field>
void ReadPanelOn(const Json::Value& doc, const char* key, TerminalSettings& s) {
    s.*Field = PanelOn(JsonMember(doc, key));
}
template <Flag Field>
void ReadPanelOff(const Json::Value& doc, const char* key, TerminalSettings& s) {
    s.*Field = !PanelOn(JsonMember(doc, key));
}
template <Flag Field>
void ReadPresentAndOff(const Json::Value& doc, const char* key, TerminalSettings& s) {
    s.*Field = PresentAndOff(doc, key);
}
template <Flag Field>
void ReadNotPresentAndOff(const Json::Value& doc, const char* key, TerminalSettings& s) {
    // The field stays true unless the key is present and off. This gives musicremove and adremove
    // their default "locked" state.
    s.*Field = !PresentAndOff(doc, key);
}
template <TimedSwitch TerminalSettings::*Field>
void ReadTimed(const Json::Value& doc, const char* key, TerminalSettings& s) {
    ReadTimedSwitch(doc, key, s.*Field);
}
void ReadControlVolume(const Json::Value& doc, const char* /*key*/, TerminalSettings& s) {
    s.controlVolume = ControlVolume(doc);
}
void ReadCurSongPlayEndPush(const Json::Value& doc, const char* key, TerminalSettings& s) {
    // When the key is absent, the optional stays empty, which tells callers the key was not there
    // at all.
    if (doc.isMember(key)) {
        s.curSongPlayEndPush = On(doc, key);
    }
}
void ReadPullProgress(const Json::Value& doc, const char* key, TerminalSettings& s) {
    if (doc.isMember(key)) {
        s.pullProgress = PanelOn(JsonMember(doc, key));
    }
}
// The play panel hides the mode button; the status report leaves the mode out.
void ReadHidePlayMode(const Json::Value& doc, const char* key, TerminalSettings& s) {
    // The same key is read two ways: the panel's flag counts a non-empty array or object as
    // hiding, while hidePlayMode uses plain IsOn.
    s.playModeShown = !PanelOn(JsonMember(doc, key));
    s.hidePlayMode = On(doc, key);
}

using enum SwitchForm;
using TS = TerminalSettings;

// Rows with a null reader are skipped by Parse but are still tested and switched through
// SwitchIsOn and SetSwitch. The form decides whether the switch is the value itself or its "open"
// member.
constexpr SwitchedSetting kSwitched[] = {
    {"DaemonProcess", 1, Open, nullptr},  // watchdog/WatchSettings.h
    {"playandpause", 2, Plain, &ReadPanelOn<&TS::playPauseShown>},
    {"volumeset", 3, Plain, &ReadPanelOn<&TS::volumeShown>},
    {"AdMusicSyncPlay", 4, Open, nullptr},  // the ad plan
    {"musicremove", 5, Plain, &ReadNotPresentAndOff<&TS::musicRemoveLocked>},
    {"adremove", 6, Plain, &ReadNotPresentAndOff<&TS::adRemoveLocked>},
    {"killerotherplayer", 7, Plain, nullptr},  // the player killer
    {"disablechangename", 8, Plain, &ReadOn<&TS::disableChangeName>},
    {"disablechangegroup", 9, Plain, &ReadPresentAndOff<&TS::groupChoiceAllowed>},
    {"aplanallplay", 10, Plain, nullptr},  // the ad plan
    {"cursongplayendpush", 11, Plain, &ReadCurSongPlayEndPush},
    {"hidepnsong", 12, Plain, &ReadPanelOff<&TS::prevNextShown>},
    {"hideplaymode", 13, Plain, &ReadHidePlayMode},
    {"hideadplan", 14, Plain, &ReadOn<&TS::hideAdPlan>},
    {"hiderecommend", 15, Plain, &ReadOn<&TS::hideRecommend>},
    {"hidecontactus", 16, Plain, &ReadOn<&TS::hideContactUs>},
    {"hidefeedback", 17, Plain, nullptr},  // read by nothing
    {"controlvolume", 19, Open, &ReadControlVolume},
    {"pullprogress", 23, Plain, &ReadPullProgress},
    {"disabledoubleclickcutsong", 24, Plain, &ReadPresentAndOff<&TS::doubleClickCutAllowed>},
    {"hideplaysonglist", 26, Plain, &ReadOn<&TS::hidePlaySongList>},
    {"Farhand", 29, Plain, &ReadOn<&TS::farhand>},
    {"Seamlessaudioswitch", 31, Open, &ReadTimed<&TS::seamless>},
    {"AdPlanLocal", 32, Plain, &ReadOn<&TS::adPlanLocal>},
    {"PlanLocal", 33, Plain, &ReadOn<&TS::planLocal>},
    {"doubleclickcutsongchangeplayorder", 34, Plain, &ReadPanelOn<&TS::doubleClickQueuesItem>},
    {"CallStation", 35, Plain, &ReadOn<&TS::callStation>},
    {"PlayEndScheCutSong", 38, Plain, &ReadOn<&TS::playEndScheCutSong>},
    {"RealTimeCommunication", 39, Plain, &ReadOn<&TS::realTimeCommunication>},
    {"hidedibbling", 40, Plain, &ReadOn<&TS::hideDibbling>},
    {"showclose", 42, Plain, &ReadOn<&TS::showClose>},
    {"VolumeGradient", 46, Open, &ReadTimed<&TS::gradient>},
    {"SwitchAndGradient", 47, Plain, &ReadOn<&TS::switchAndGradient>},
    {"OpenDisruptionPlanList", 48, Plain, &ReadOn<&TS::openDisruptionPlanList>},
};

// "customize" is applied in the order of the numbers, and one number is one key.
constexpr bool Ascending() {
    // Checks each neighbouring pair in turn; a row out of order or a repeated number stops the
    // build through the static_assert below.
    for (size_t i = 1; i < std::size(kSwitched); ++i) {
        if (kSwitched[i - 1].number >= kSwitched[i].number) {
            return false;
        }
    }
    return true;
}
static_assert(Ascending(), "switched settings: feature numbers ascending and unique");

}  // namespace

std::span<const SwitchedSetting> SwitchedSettings() {
    // A view of the static table, valid for the whole run of the program.
    return kSwitched;
}

bool SwitchIsOn(const Json::Value& doc, const SwitchedSetting& setting) {
    // A document that is not an object, or that lacks the key, counts as off.
    if (!doc.isObject() || !doc.isMember(setting.key)) {
        return false;
    }
    const Json::Value& v = doc[setting.key];
    if (setting.form == SwitchForm::Open) {
        return v.isObject() && IsOn(v["open"]);
    }
    // Plain keys are judged by IsOn alone, so an array on a panel key may read as off here while
    // Parse's PanelOn treats it as on.
    return IsOn(v);
}

void SetSwitch(Json::Value& doc, const SwitchedSetting& setting, bool on) {
    if (setting.form == SwitchForm::Open) {
        // Anything that is not already an object is replaced, so a scalar left under an Open key
        // does not block the write. An existing object keeps members such as "spacetime".
        if (!doc[setting.key].isObject()) {
            doc[setting.key] = Json::Value(Json::objectValue);
        }
        doc[setting.key]["open"] = on;
    } else {
        doc[setting.key] = on;
    }
}

TerminalSettings TerminalSettings::Parse(const Json::Value& doc) {
    TerminalSettings s;
    // Nothing is logged for a document that is not an object; the record keeps every default.
    if (!doc.isObject()) {
        return s;
    }
    // The table's readers run first, in ascending feature number, before the fixed keys below.
    for (const SwitchedSetting& setting : kSwitched) {
        if (setting.parse != nullptr) {
            setting.parse(doc, setting.key, s);
        }
    }
    // The optionals are set only when the value can be read, so an empty optional means the value
    // was absent or unreadable.
    if (int n = 0; GetInt(doc, "playmode", n)) {
        s.playMode = n;
    }
    if (int n = 0; GetInt(doc, "savemusicsize", n)) {
        s.saveMusicSizeMb = n;
    }
    GetString(doc, "audiooutputdevice", s.audioOutputDevice);
    if (std::string text; GetString(doc, "videoWhirl", text)) {
        s.videoWhirl = text;
    }
    if (std::string text; GetString(doc, "videoDisplayType", text)) {
        s.videoDisplayType = text;
    }

    const Json::Value& drives = JsonMember(doc, "storagedrives");
    if (drives.isObject()) {
        // Only drive entries whose value GetString can read are kept; the others are dropped
        // without a fault line.
        for (const std::string& letter : drives.getMemberNames()) {
            if (std::string folder; GetString(drives, letter.c_str(), folder)) {
                s.storageDrives[letter] = folder;
            }
        }
    }

    // Not switched remotely: the shop's own choice.
    s.localSpeech = !PresentAndOff(doc, "localspeech");
    GetString(doc, "adminpassword", s.adminPassword);
    if (std::string prefix; GetString(doc, "helpqrcode", prefix)) {
        s.helpQrCode = prefix;
    }
    s.extraCaFile = ConfiguredCaFile(doc);
    // An empty browser name keeps the default "chromium".
    if (std::string browser; GetString(doc, "kioskbrowser", browser) && !browser.empty()) {
        s.kioskBrowser = browser;
    }
    // Presence is checked on its own so that a missing key stays silent, while a present but
    // unusable one is reported. A negative or non-integer rate leaves 0, meaning no cap.
    if (const Json::Value& rate = JsonMember(doc, "downloadrate"); !rate.isNull()) {
        if (int kb = 0; GetInt(doc, "downloadrate", kb) && kb >= 0) {
            s.downloadRateKb = kb;
        } else {
            s.faults.push_back("downloadrate " + Shown(rate) +
                               " is not a whole number of KB/s from 0; media downloads are not"
                               " capped");
        }
    }
    s.downloadWindow =
        ReadDownloadWindow(doc, "downloadwindow", "media are fetched at any hour", s.faults);
    s.updateWindow =
        ReadDownloadWindow(doc, "updatewindow", "an update waits only for a quiet shop", s.faults);
    if (const Json::Value& loud = JsonMember(doc, "loudness"); loud.isObject()) {
        s.loudness.open = IsOn(loud["open"]);
        if (const Json::Value& target = loud["target"];
            target.isNumeric() && std::isfinite(target.asDouble())) {
            s.loudness.targetLufs = target.asDouble();
        }
    }
    // Logging happens here, once per document, and not in code that later reads the record.
    for (const std::string& fault : s.faults) {
        LOG(WARNING) << "TerminalSettings::Parse Config.ini " << fault;
    }
    return s;
}

bool DownloadWindow::Contains(int minute) const {
    // A window that is off or malformed, or whose start equals its end, contains every minute.
    if (!open || startMinute == endMinute) {
        return true;
    }
    // For example, with start 60 and end 120, minute 119 is inside and 120 is outside, because the
    // end is exclusive.
    if (startMinute < endMinute) {
        return minute >= startMinute && minute < endMinute;
    }
    // A window that crosses midnight, such as 1320 to 360 (22:00 to 06:00), contains 1400 and 300
    // but not 600.
    return minute >= startMinute || minute < endMinute;
}

}  // namespace kova
