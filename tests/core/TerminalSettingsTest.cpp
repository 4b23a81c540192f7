/*
 * Checks how TerminalSettings::Parse turns a JSON settings document into typed fields, with one
 * predicate per case naming the rule it proves. It also checks that bad download values fall back
 * and leave one log line and one fault each, that DownloadWindow::Contains tests a minute of the
 * day, and that each SwitchedSettings row is written by SetSwitch, read back by SwitchIsOn and
 * parsed from its own key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "LogCapture.h"
#include "base/Json.h"
#include "terminal/model/TerminalSettings.h"

namespace kova {
namespace {

// Cases are written as text so they read like a settings file. The result of ParseJson is not
// checked, so Parse sees whatever doc holds after it.
TerminalSettings ParseText(const std::string& text) {
    Json::Value doc;
    ParseJson(text, doc);
    return TerminalSettings::Parse(doc);
}

// A predicate per case, rather than a whole expected record, lets each case test only the fields
// its rule covers; `what` names that rule in the failure output.
TEST(TerminalSettingsTest, EachKeyReadsByItsOwnRule) {
    struct Case {
        const char* doc;
        std::function<bool(const TerminalSettings&)> holds;
        const char* what;
    };
    const Case cases[] = {
        {R"({"Seamlessaudioswitch":{"open":true,"spacetime":3},"VolumeGradient":{"open":1}})",
         [](const auto& s) {
             // "open":1 counts as on because any non-zero number is on. The gradient's missing
             // spacetime falls back to 8.
             return s.seamless.open && s.seamless.seconds == 3 && s.gradient.open &&
                    s.gradient.seconds == 8;
         },
         "open keys, a missing time is the default"},
        {R"({"controlvolume":{"open":1,"value":1e300}})",
         [](const auto& s) { return s.controlVolume == std::numeric_limits<int>::max(); },
         "a volume past any int saturates"},
        {"{}",
         [](const auto& s) {
             // The fade defaults without any keys: seamless 4 s, gradient 8 s, both off.
             return !s.seamless.open && s.seamless.seconds == 4 && !s.gradient.open &&
                    s.gradient.seconds == 8 && !s.switchAndGradient;
         },
         "missing fade keys are off with the default times"},
        {R"({"Seamlessaudioswitch":5,"VolumeGradient":{"open":"","spacetime":"9"}})",
         [](const auto& s) {
             // A bare number where an object is expected leaves the switch off. An empty text
             // "open" is off, and a spacetime given as text keeps the default of 8.
             return !s.seamless.open && !s.gradient.open && s.gradient.seconds == 8;
         },
         "a switch of the wrong form is off; a time in text is ignored"},
        {R"({"playmode":"2","savemusicsize":[1],"audiooutputdevice":7})",
         [](const auto& s) {
             // These start values can be absent, so a wrong JSON type ("2", [1], 7) leaves them
             // unset rather than converted.
             return !s.playMode && !s.saveMusicSizeMb && s.audioOutputDevice.empty();
         },
         "start values of the wrong type are absent"},
        {R"({"playmode":3,"savemusicsize":2048,"cursongplayendpush":0,"videoWhirl":"90"})",
         [](const auto& s) {
             // A 0 reads as false, and videoWhirl stays the text "90" as given. videoDisplayType
             // stays absent when its key is missing.
             return s.playMode == 3 && s.saveMusicSizeMb == 2048 && s.curSongPlayEndPush == false &&
                    s.videoWhirl == "90" && !s.videoDisplayType;
         },
         "start values"},
        {R"({"RealTimeCommunication":"yes","Farhand":1,"hideplaymode":true,"PlanLocal":0})",
         [](const auto& s) {
             // "yes" is on only because it is non-empty text, not because of its meaning;
             // PlanLocal 0 is off.
             return s.realTimeCommunication && s.farhand && s.hidePlayMode && !s.planLocal;
         },
         "switches: true, non-zero or non-empty text"},
        {R"({"storagedrives":{"D":"/mnt/d","E":5}})",
         [](const auto& s) {
             // The "E":5 entry is dropped because its value is not text, so the map holds only D.
             return s.storageDrives == std::map<std::string, std::string>{{"D", "/mnt/d"}};
         },
         "only text folders are drives"},
        {R"({"disablechangegroup":false})", [](const auto& s) { return s.groupChoiceAllowed; },
         "the group choice needs the key present and off"},
        {R"({"disablechangegroup":true})", [](const auto& s) { return !s.groupChoiceAllowed; },
         "switched on"},
        {"{}", [](const auto& s) { return !s.groupChoiceAllowed; }, "absent"},
        {"{}", [](const auto& s) { return s.localSpeech; }, "the local voice: absent is on"},
        {R"({"localspeech":false})", [](const auto& s) { return !s.localSpeech; }, "false is off"},
        {R"({"localspeech":0})", [](const auto& s) { return !s.localSpeech; }, "0 is off"},
        {R"({"localspeech":true})", [](const auto& s) { return s.localSpeech; }, "true is on"},
        {R"({"localspeech":"no"})", [](const auto& s) { return s.localSpeech; },
         "a non-empty text is on, as every switch"},
        {R"({"kioskbrowser":"firefox","helpqrcode":"","adminpassword":"pbkdf2-sha256$1$a$b"})",
         [](const auto& s) {
             return s.kioskBrowser == "firefox" && s.helpQrCode == "" &&
                    s.adminPassword == "pbkdf2-sha256$1$a$b";
         },
         "setup keys as given; an empty help prefix is still a prefix"},
        {R"({"kioskbrowser":"","helpqrcode":5})",
         [](const auto& s) {
             // An empty kioskbrowser falls back to "chromium", and a missing adminpassword stays
             // empty.
             return s.kioskBrowser == "chromium" && !s.helpQrCode && s.adminPassword.empty();
         },
         "no browser named: chromium; no help address; the default password"},
        {"{}",
         [](const auto& s) {
             // Defaults without the keys: both remove locks on, double-click cut not allowed, song
             // list shown.
             return s.musicRemoveLocked && s.adRemoveLocked && !s.doubleClickCutAllowed &&
                    !s.hidePlaySongList;
         },
         "viewer locks stay on and the double-click off without the keys"},
        {R"({"musicremove":false,"adremove":0,"disabledoubleclickcutsong":"","hideplaysonglist":1})",
         [](const auto& s) {
             // The keys are negations, so off values invert them: disabledoubleclickcutsong ""
             // (off) allows the double-click.
             return !s.musicRemoveLocked && !s.adRemoveLocked && s.doubleClickCutAllowed &&
                    s.hidePlaySongList;
         },
         "viewer keys present and off open the locks and the double-click"},
        {R"({"musicremove":true,"adremove":"no","disabledoubleclickcutsong":true})",
         [](const auto& s) {
             // adremove "no" is non-empty text, so the lock stays on.
             return s.musicRemoveLocked && s.adRemoveLocked && !s.doubleClickCutAllowed;
         },
         "viewer keys switched on keep them shut"},
        {R"({"downloadrate":200,"downloadwindow":{"open":true,"start":"22:00","end":"6:30"}})",
         [](const auto& s) {
             const DownloadWindow& w = s.downloadWindow;
             // "22:00" gives 22*60 = 1320 and "6:30" gives 390. A start after the end is the
             // window across midnight.
             return s.downloadRateKb == 200 && w.open && w.startMinute == 22 * 60 &&
                    w.endMinute == 6 * 60 + 30 && !w.malformed;
         },
         "download rate and a window across midnight"},
        {R"({"downloadrate":-5,"downloadwindow":{"open":true,"start":"24:00","end":"06:00"}})",
         [](const auto& s) {
             // "24:00" fails the HH:MM check, so the window is marked malformed and closed; the
             // rate -5 reads as 0.
             return s.downloadRateKb == 0 && !s.downloadWindow.open && s.downloadWindow.malformed;
         },
         "a negative rate is no cap; a window with a time that is not HH:MM is off"},
        {R"({"downloadrate":"200","downloadwindow":{"open":false,"start":"01:00","end":"02:00"}})",
         [](const auto& s) { return s.downloadRateKb == 0 && !s.downloadWindow.open; },
         "a rate in text is ignored; a window switched off is off"},
        {"[1,2]",
         [](const auto& s) { return !s.playMode && s.seamless.seconds == 4 && !s.showClose; },
         "a document that is no object gives the defaults"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(ParseText(c.doc))) << c.what << ": " << c.doc;
    }
}

// A bad rate or window keeps its fallback (no cap, any hour) and is logged
// once per value, naming the key and what it held; good values log nothing.
TEST(TerminalSettingsTest, BadDownloadValuesFallBackWithOneLineEach) {
    // logged holds parts of lines, not whole lines. The trailing space pins where the value ends;
    // the 1e12 case only checks the leading "1", so how the huge number is printed is not fixed.
    const struct {
        const char* doc;
        int rateKb;
        std::vector<std::string> logged;  // parts of each line, in order
    } cases[] = {
        {R"({"downloadrate":-5})", 0, {"downloadrate -5 "}},
        {R"({"downloadrate":"abc"})", 0, {R"(downloadrate "abc" )"}},
        {R"({"downloadrate":"200"})", 0, {R"(downloadrate "200" )"}},
        {R"({"downloadrate":1.5})", 0, {"downloadrate 1.5 "}},
        {R"({"downloadrate":1e12})", 0, {"downloadrate 1"}},
        {R"({"downloadrate":true})", 0, {"downloadrate true "}},
        {R"({"downloadwindow":{"open":true,"start":"25:99","end":"06:00"}})",
         0,
         {R"(downloadwindow start "25:99" )"}},
        {R"({"downloadwindow":{"open":1,"start":"22:00"}})", 0, {"downloadwindow end missing "}},
        {R"({"downloadwindow":{"open":true,"start":2200,"end":"6"}})",
         0,
         {"downloadwindow start 2200 ", R"(downloadwindow end "6" )"}},
        {R"({"downloadwindow":"22:00-06:00"})", 0, {R"(downloadwindow "22:00-06:00" )"}},
        {R"({"downloadrate":"x","downloadwindow":{"open":true,"start":"22:00","end":"6:6"}})",
         0,
         {R"(downloadrate "x" )", R"(downloadwindow end "6:6" )"}},
        // Fine as they are: silent.
        {R"({"downloadrate":0,"downloadwindow":{"open":true,"start":"22:00","end":"06:00"}})",
         0,
         {}},
        {R"({"downloadrate":300,"downloadwindow":{"open":false,"start":"x"}})", 300, {}},
        {R"({"downloadwindow":{"open":true,"start":"22:00","end":"06:00"}})", 0, {}},
        {"{}", 0, {}},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps one case's lines out of the next. Take keeps only
        // lines with the Parse prefix.
        test::LogCapture log;
        const TerminalSettings s = ParseText(c.doc);
        const std::vector<std::string> lines = log.Take("TerminalSettings::Parse Config.ini ");
        EXPECT_EQ(s.downloadRateKb, c.rateKb) << c.doc;
        // Each bad value must leave one entry in faults as well as one log line, so the two counts
        // match.
        EXPECT_EQ(s.faults.size(), c.logged.size()) << c.doc;
        ASSERT_EQ(lines.size(), c.logged.size()) << c.doc;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.logged[i]), std::string::npos) << c.doc << ": " << lines[i];
            // The line must also name the fallback in force: rate faults say "not capped", window
            // faults "any hour".
            const char* fallback =
                c.logged[i].starts_with("downloadrate") ? "not capped" : "any hour";
            EXPECT_NE(lines[i].find(fallback), std::string::npos) << lines[i];
        }
        // Any window fault must leave the window closed. Cases whose only fault is the rate are
        // skipped, since their document has no downloadwindow key.
        if (!c.logged.empty() && std::string(c.doc).find("downloadwindow") != std::string::npos) {
            EXPECT_FALSE(s.downloadWindow.open) << c.doc;
        }
    }
}

// The window is start-inclusive and end-exclusive: 120–360 holds 120 and 359 but not 360. With
// start 1320 > end 390 it wraps, holding 1439 and 0 but not 390 or 720. Equal ends hold the whole
// day, and a closed window (open false) holds every minute.
TEST(DownloadWindow, ContainsMinutesOfTheDay) {
    struct Case {
        DownloadWindow w;
        int minute;
        bool inside;
    };
    const Case cases[] = {
        {{true, 120, 360}, 119, false},  {{true, 120, 360}, 120, true},
        {{true, 120, 360}, 359, true},   {{true, 120, 360}, 360, false},
        {{true, 1320, 390}, 1439, true}, {{true, 1320, 390}, 0, true},  // across midnight
        {{true, 1320, 390}, 389, true},  {{true, 1320, 390}, 390, false},
        {{true, 1320, 390}, 720, false}, {{true, 600, 600}, 0, true},  // the whole day
        {{false, 120, 360}, 720, true},                                // no window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.w.Contains(c.minute), c.inside)
            << c.w.startMinute << "-" << c.w.endMinute << " at " << c.minute;
    }
}

// A row's parser reads its own key: switching the key changes the record,
// and a key without a parser is not in the record at all.
TEST(SwitchedSettings, EachRowSwitchesAndReadsItsOwnKey) {
    for (const SwitchedSetting& row : SwitchedSettings()) {
        SCOPED_TRACE(row.key);
        Json::Value doc(Json::objectValue);
        // The same doc is switched on and then off, so the two parses differ only in this row's
        // key.
        SetSwitch(doc, row, true);
        EXPECT_TRUE(SwitchIsOn(doc, row));
        // An Open-form row stores an object under its key; other forms store a plain value.
        EXPECT_EQ(doc[row.key].isObject(), row.form == SwitchForm::Open);
        const TerminalSettings on = TerminalSettings::Parse(doc);
        SetSwitch(doc, row, false);
        EXPECT_FALSE(SwitchIsOn(doc, row));
        // The records differ exactly when the row has a parser. A row without one must not affect
        // any field that TerminalSettings compares.
        EXPECT_EQ(on != TerminalSettings::Parse(doc), row.parse != nullptr);
    }
}

}  // namespace
}  // namespace kova
