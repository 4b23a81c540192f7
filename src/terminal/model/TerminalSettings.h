#pragma once
// The settings document ("Config.ini") read into typed fields. A record is
// made whole from one document and never changed afterwards: whoever holds
// one sees a consistent set, and a new document means a new record.
#include <json/value.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kova {

// An object key whose member "open" switches it and "spacetime" gives seconds.
struct TimedSwitch {
    bool open = false;
    int seconds = 0;
    bool operator==(const TimedSwitch&) const = default;
};

// "downloadwindow": the hours in which every media item may be fetched.
struct DownloadWindow {
    bool open = false;    // off: no window, media are fetched at any hour
    int startMinute = 0;  // minutes after midnight; end before start crosses midnight
    int endMinute = 0;
    bool malformed = false;  // "open" on but a time not "HH:MM": taken as off
    bool operator==(const DownloadWindow&) const = default;

    // Whether minute (after midnight) lies inside; always when not open, and
    // equal start and end are the whole day.
    bool Contains(int minute) const;
};

// "loudness": every item played at one loudness (EBU R128).
struct LoudnessSetting {
    bool open = false;
    double targetLufs = -18.0;  // "target"; a missing or non-numeric one: -18
    bool operator==(const LoudnessSetting&) const = default;
};

struct TerminalSettings {
    // --- values the terminal starts from; other parts change them later ---
    std::optional<int> playMode;             // "playmode"
    std::optional<int> saveMusicSizeMb;      // "savemusicsize"
    std::optional<bool> curSongPlayEndPush;  // "cursongplayendpush"
    std::string audioOutputDevice;           // "audiooutputdevice"; empty: the default
    std::optional<std::string> videoWhirl;   // "videoWhirl"
    std::optional<std::string> videoDisplayType;

    // --- fades and the play order ---
    // A missing key is off with the default time, like a key switched off:
    // the document is the whole truth, so a fade it does not ask for never
    // lingers from an earlier document.
    TimedSwitch seamless{false, 4};  // "Seamlessaudioswitch"
    TimedSwitch gradient{false, 8};  // "VolumeGradient"
    bool switchAndGradient = false;
    bool openDisruptionPlanList = false;
    bool playEndScheCutSong = false;

    // --- the play panel (a non-empty array or object counts as on here) ---
    int controlVolume = -1;            // "controlvolume": 0..100; -1 when it is not open
    bool volumeShown = false;          // "volumeset"
    bool playPauseShown = false;       // "playandpause"
    bool prevNextShown = true;         // not "hidepnsong"
    bool playModeShown = true;         // not "hideplaymode"
    std::optional<bool> pullProgress;  // "pullprogress"; absent: the key is not there
    // A double-clicked plan item is queued as a pushed item instead of cut to.
    bool doubleClickQueuesItem = false;  // "doubleclickcutsongchangeplayorder"

    // --- the service link and remote commands ---
    bool realTimeCommunication = false;
    bool farhand = false;
    bool hidePlayMode = false;
    // Drive letter -> folder for the "&storage:" command ("storagedrives").
    std::map<std::string, std::string> storageDrives;
    // "extracafile": a PEM file of CAs trusted besides the system's by every
    // HTTPS call (see comm/ExtraCa.h); read at start, as the updater does.
    std::string extraCaFile;

    // --- the main window ---
    bool hideAdPlan = false;
    bool hideRecommend = false;
    bool hideDibbling = false;
    bool hideContactUs = false;
    bool showClose = false;
    bool callStation = false;
    // "localspeech": announcements fall back on the terminal's own voice
    // when the speech server cannot be had; only a key switched off stops it.
    bool localSpeech = true;
    bool planLocal = false;
    bool adPlanLocal = false;
    bool disableChangeName = false;
    // Only a document that holds "disablechangegroup", switched off, allows
    // choosing the group: a service that never sent it keeps the choice shut.
    bool groupChoiceAllowed = false;

    // --- setup panels and web pages ---
    // "adminpassword": a salted hash of the administrator password (its form
    // is with the check, in the dialogs); empty: the default password.
    std::string adminPassword;
    std::optional<std::string> helpQrCode;  // "helpqrcode": help page address before the id
    std::string kioskBrowser = "chromium";  // "kioskbrowser": opens web-page items
    // --- the plan viewers and the song sheets ---
    // Taking items out of rotation stays locked unless the document holds the
    // key switched off: a service that never sent it keeps the rotation as planned.
    bool musicRemoveLocked = true;  // "musicremove"
    bool adRemoveLocked = true;     // "adremove"
    // A double-click plays a plan item only where the key is there and off.
    bool doubleClickCutAllowed = false;  // "disabledoubleclickcutsong"
    bool hidePlaySongList = false;       // "hideplaysonglist"

    // --- media downloads, on a line the shop shares ---
    // "downloadrate": kilobytes per second for media downloads; 0: no cap of its own.
    int downloadRateKb = 0;
    DownloadWindow downloadWindow;  // "downloadwindow"
    DownloadWindow updateWindow;    // "updatewindow": a waiting update may install inside
    // --- playback ---
    // Not sent by the service; absent is off, so an upgrade sounds as before.
    LoudnessSetting loudness;  // "loudness"

    // Values the record could not take and replaced by their fallback, one
    // line each, as Parse logged them (a shop's admin reads why a cap or a
    // window does nothing).
    std::vector<std::string> faults;

    // Anything but an object (absent, garbage) gives the defaults. Logs each
    // of faults once: a record is parsed once per document, never per read.
    static TerminalSettings Parse(const Json::Value& doc);
    bool operator==(const TerminalSettings&) const = default;
};

// The shape of a key the service switches.
enum class SwitchForm {
    Plain,  // the value itself is the switch
    Open,   // an object whose member "open" is the switch
};

// A key the service switches by its feature number ("customize": the numbers
// of the keys to be on). Everything about such a key is its row.
struct SwitchedSetting {
    const char* key;
    int number;
    SwitchForm form;
    // Reads the key into the record; null for the keys their readers take
    // from the document themselves (the watchdog's "DaemonProcess", the ad
    // plan's, the player killer's).
    void (*parse)(const Json::Value& doc, const char* key, TerminalSettings& out);
};

// Every switched key, in ascending feature number.
std::span<const SwitchedSetting> SwitchedSettings();

// The key's switch in doc: on when set as its form says (see IsOn).
bool SwitchIsOn(const Json::Value& doc, const SwitchedSetting& setting);
// Sets the key's switch to the JSON boolean on; an "open" key keeps its other members.
void SetSwitch(Json::Value& doc, const SwitchedSetting& setting, bool on);

}  // namespace kova
