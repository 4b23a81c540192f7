// The shipped skins: both documents parse, every window reads the sections and
// elements it expects, every image they name exists, and the English skin can
// replace the Chinese one key for key.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Skins are read from the source tree, not from the build output.
fs::path SkinDir() {
    return fs::path(KOVA_SOURCE_DIR) / "skin";
}

// Reads the whole file as bytes before parsing, so the byte order mark can be dropped from the
// text first.
Json::Value LoadSkin(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    // Strips a leading UTF-8 byte order mark, if the file has one.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    Json::CharReaderBuilder builder;
    // The skin files may carry comments.
    builder["allowComments"] = true;
    Json::Value root;
    std::string errors;
    std::istringstream stream(text);
    // A parse failure is only recorded, not fatal, so the helper still returns a null or partial
    // root, and the later checks then fail on it.
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &root, &errors)) << file << ": " << errors;
    return root;
}

// One window's section name and the element keys that window reads from it. An empty list checks
// only the section and its back rectangle.
struct Section {
    const char* name;
    std::vector<const char*> elements;
};

// What the program's windows read.
std::vector<Section> Inventory() {
    // Section and element names are matched exactly as listed, odd spellings included, because
    // they are the keys the windows look up.
    return {
        {"MainDlg",
         {"clientlogo", "minbt", "setbt", "closebt", "namebt", "informationbt", "playplanbt",
          "advplanbt", "recommendbt", "dibblingbt", "helpbt", "nosoundbt", "numberstatic"}},
        {"PlayDlg",
         {"namestatic", "timestatic", "playmodebt", "plasypausebt", "prebt", "nextbt", "sound",
          "silderv", "silderpos"}},
        {"Monitorslg", {}},
        {"HelpDlg", {"captionstatic", "static1", "qrcode"}},
        {"AdminDlg", {"captionstatic", "static", "edit", "cancelbt", "okbt"}},
        {"ChangeNameDlg", {"captionstatic", "error", "static1", "returnbt", "okbt", "nameedit"}},
        {"PartitionDlg",
         {"captionstatic", "static1", "errorstatic", "returnbt", "okbt", "listbox"}},
        {"RegeditDlg",
         {"captionstatic", "error", "static1", "staticfind", "statictext1", "statictext2", "minbt",
          "okbt", "nameedit", "findnameback"}},
        {"DlgSet",
         {"captionstatic", "versionstatic", "static1", "static2", "static3", "returnbt",
          "upgradebt", "restartbt", "comboaudio", "comboscreen"}},
        {"NoSoundDlg",
         {"captionstatic", "error", "static1", "static2", "static3", "returnbt", "PCAMPcheckpic"}},
        {"PlayPlanDlg", {"static", "listctrl", "prebt", "nextbt", "timeslotbt", "timeslotrt"}},
        {"AdvPlanDlg", {"captionstatic", "listctrl", "text"}},
        {"DlgSongShee",
         {"captionstatic", "namestatic", "text1", "prebt", "nextbt", "refreshbt", "songlistbt",
          "songlistrt", "spacew", "spaceh", "cover"}},
        {"DlgSongShee_SongList",
         {"loadstatic", "namestatic", "issuetimestatic", "findstatic", "returnbt", "playallbt",
          "songlistctrl", "pic", "findeditw", "text"}},
        {"CallStationDlg",
         {"callshowbt", "minbt", "cleanbt", "backspacebt", "callbt", "configbt", "savebt",
          "figurebt", "letterbt", "numberstatic", "promptstatic", "frontedit", "behindedit",
          "comboplaycount", "combovoice", "combospeed", "combovolume", "combopit"}},
        {"RecordDlg",
         {"captionstatic", "static2", "static3", "static4", "static5", "static6", "staticerror",
          "dataedit", "combovoice", "combospeed", "combovolume", "combopit", "closebt", "okbt"}},
        {"MessageBox", {"promptstatic", "okbt", "cancelbt"}},
    };
}

// The plan editor and the ad plan editor read the same elements, so both are checked against this
// one list.
std::vector<const char*> LocalEditorElements() {
    return {"captionstatic", "staticdate",   "staticto",    "staticplan",    "staticcopyto",
            "staticerror",   "returnbt",     "bteveryday",  "btappoint",     "btbyday",
            "btbyweek",      "btmonday",     "bttuesday",   "btwednesday",   "btthursday",
            "btfriday",      "btsaturday",   "btsunday",    "btplay",        "btadditem",
            "btrecord",      "btstop",       "combocopyto", "DateTimeStart", "DateTimeEnd",
            "listctrl",      "OperationText"};
}

// A rectangle is exactly four JSON integers, read below as x, y, width and height. A float, a
// string or a fifth entry fails the check.
bool IsRect(const Json::Value& v) {
    if (!v.isArray() || v.size() != 4) {
        return false;
    }
    for (const auto& n : v) {
        if (!n.isInt()) {
            return false;
        }
    }
    return true;
}

// Every string that names an image file, with the key path it sits under.
void CollectImages(const Json::Value& v, const std::string& where,
                   std::vector<std::pair<std::string, std::string>>& out) {
    // Only strings longer than four characters that end in .png count, so a bare .png and other
    // image types are not collected.
    if (v.isString()) {
        const std::string s = v.asString();
        if (s.size() > 4 && s.compare(s.size() - 4, 4, ".png") == 0) {
            out.emplace_back(where, s);
        }
    } else if (v.isObject()) {
        // Paths start empty and grow by a dot and key per object level and a bracketed index per
        // array item. A string at key b of root object a is reported at .a.b, and the third item
        // of array c under a at .a.c[2].
        for (const auto& key : v.getMemberNames()) {
            std::string path = where;
            path.append(".").append(key);
            CollectImages(v[key], path, out);
        }
    } else if (v.isArray()) {
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            std::string path = where;
            path.append("[").append(std::to_string(i)).append("]");
            CollectImages(v[i], path, out);
        }
    }
}

// Key paths of objects (array contents are wording, not structure).
void CollectKeys(const Json::Value& v, const std::string& where, std::set<std::string>& out) {
    // The walk stops at arrays and scalars, so lists may differ in length and wording between the
    // two skins.
    if (!v.isObject()) {
        return;
    }
    for (const auto& key : v.getMemberNames()) {
        std::string path = where;
        path.append(".").append(key);
        // Each entry carries the value's JSON type number after a colon, so a key that is an
        // object in one skin and a string in the other shows up as a difference.
        out.insert(path + ":" + std::to_string(static_cast<int>(v[key].type())));
        CollectKeys(v[key], path, out);
    }
}

// Each test runs once per shipped skin file, named relative to the skin folder, and SetUp parses
// that file fresh.
class ShippedSkin : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { skin_ = LoadSkin(SkinDir() / GetParam()); }
    Json::Value skin_;
};

TEST_P(ShippedSkin, HasEveryWindowAndElement) {
    ASSERT_TRUE(skin_.isObject());
    EXPECT_FALSE(skin_["fontname"].asString().empty());
    EXPECT_FALSE(skin_["Caption"].asString().empty());
    // Both skins must declare the same 1280 by 720 design size, and the scroll bar must list at
    // least three back entries.
    EXPECT_EQ(skin_["DesignW"].asInt(), 1280);
    EXPECT_EQ(skin_["DesignH"].asInt(), 720);
    EXPECT_GE(skin_["ScrollBar"]["back"].size(), 3U);

    std::vector<Section> all = Inventory();
    all.push_back({"DlgPlanLocal", LocalEditorElements()});
    all.push_back({"DlgAdPlanLocal", LocalEditorElements()});
    for (const auto& section : all) {
        const Json::Value& s = skin_[section.name];
        // A missing section ends the test here, since every element check after it would fail too.
        // A missing element below only records a failure and the loop goes on.
        ASSERT_TRUE(s.isObject()) << section.name;
        EXPECT_TRUE(IsRect(s["back"]["rt"])) << section.name << ".back.rt";
        for (const char* element : section.elements) {
            EXPECT_TRUE(s.isMember(element)) << section.name << "." << element;
            const Json::Value& e = s[element];
            // Elements that are not objects, or have no rt, are only checked for presence.
            if (e.isObject() && e.isMember("rt")) {
                EXPECT_TRUE(IsRect(e["rt"])) << section.name << "." << element << ".rt";
            }
        }
    }
    EXPECT_EQ(skin_["DlgAdPlanLocal"]["ComBoModeText"].size(), 3U);
    EXPECT_EQ(skin_["DlgPlanLocal"]["OperationText"].size(), 3U);
}

TEST_P(ShippedSkin, ElementsLieInsideTheirWindow) {
    for (const auto& name : skin_.getMemberNames()) {
        const Json::Value& s = skin_[name];
        // Top-level values that are not sections with a valid back rectangle are skipped.
        if (!s.isObject() || !s["back"].isObject() || !IsRect(s["back"]["rt"])) {
            continue;
        }
        const int w = s["back"]["rt"][2].asInt();
        const int h = s["back"]["rt"][3].asInt();
        for (const auto& element : s.getMemberNames()) {
            const Json::Value& rt = s[element].isObject() ? s[element]["rt"] : Json::Value();
            if (element == "back" || !IsRect(rt)) {
                continue;
            }
            // Element rectangles are relative to the window. With a 400 by 300 back, [390, 0, 20,
            // 10] fails because 390 + 20 exceeds 400, while [380, 0, 20, 10] fits exactly.
            const int x = rt[0].asInt(), y = rt[1].asInt(), ew = rt[2].asInt(), eh = rt[3].asInt();
            EXPECT_TRUE(x >= 0 && y >= 0 && ew >= 0 && eh >= 0 && x + ew <= w && y + eh <= h)
                << name << "." << element << " outside " << w << "x" << h;
        }
    }
}

TEST_P(ShippedSkin, ComboBoxesListTheirChoices) {
    // The windows select these indexes: the defaults of the announcement
    // settings, the screen list up to "no screen" (entry 9), the weekdays.
    const struct {
        const char* section;
        const char* combo;
        unsigned minItems;
        bool exact;
    } cases[] = {
        {"CallStationDlg", "comboplaycount", 3, false},
        {"CallStationDlg", "combovoice", 3, false},
        {"CallStationDlg", "combospeed", 6, false},
        {"CallStationDlg", "combovolume", 16, false},
        {"CallStationDlg", "combopit", 6, false},
        {"RecordDlg", "combovoice", 3, false},
        {"RecordDlg", "combospeed", 6, false},
        {"RecordDlg", "combovolume", 6, false},
        {"RecordDlg", "combopit", 6, false},
        {"DlgSet", "comboscreen", 10, true},
        {"DlgPlanLocal", "combocopyto", 7, true},
        {"DlgAdPlanLocal", "combocopyto", 7, true},
    };
    for (const auto& c : cases) {
        const Json::Value& items = skin_[c.section][c.combo]["listbox"]["itemtext"];
        // With exact set, minItems is the required count rather than a floor.
        if (c.exact) {
            EXPECT_EQ(items.size(), c.minItems) << c.section << "." << c.combo;
        } else {
            EXPECT_GE(items.size(), c.minItems) << c.section << "." << c.combo;
        }
    }
    // The recording request sends the displayed speed, pitch and volume:
    // those items must be the plain numbers their indexes stand for.
    for (const char* combo : {"combospeed", "combovolume", "combopit"}) {
        const Json::Value& items = skin_["RecordDlg"][combo]["listbox"]["itemtext"];
        // Item i must read as the decimal number i, so index 5 must be the text 5.
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].asString(), std::to_string(i)) << combo;
        }
    }
}

TEST_P(ShippedSkin, EveryImageExists) {
    std::vector<std::pair<std::string, std::string>> images;
    CollectImages(skin_, "", images);
    // Requiring more than a hundred names keeps a collector that finds nothing from passing
    // trivially.
    EXPECT_GT(images.size(), 100U);
    for (const auto& [where, file] : images) {
        // Image names are relative to the skin root for both skins, so the English skin's images
        // are also looked up under skin, not skin/en.
        EXPECT_TRUE(fs::is_regular_file(SkinDir() / file)) << where << " = " << file;
    }
    // The message box icons are checked by fixed name, apart from any names the skin itself holds.
    for (const char* icon : {"warning", "error", "info"}) {
        EXPECT_TRUE(
            fs::is_regular_file(SkinDir() / "res/MessageBox" / (std::string(icon) + ".png")))
            << icon;
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, ShippedSkin, ::testing::Values("ui.ini", "en/ui.ini"));

// Compares key paths and their types, not texts, so either skin can stand in for the other without
// a key going missing or changing kind.
TEST(ShippedSkins, EnglishReplacesChineseKeyForKey) {
    std::set<std::string> zh;
    std::set<std::string> en;
    CollectKeys(LoadSkin(SkinDir() / "ui.ini"), "", zh);
    CollectKeys(LoadSkin(SkinDir() / "en/ui.ini"), "", en);
    std::vector<std::string> onlyZh;
    std::vector<std::string> onlyEn;
    // std::set keeps both sides sorted, which set_difference requires.
    std::set_difference(zh.begin(), zh.end(), en.begin(), en.end(), std::back_inserter(onlyZh));
    std::set_difference(en.begin(), en.end(), zh.begin(), zh.end(), std::back_inserter(onlyEn));
    // The text after << is only built when the expectation fails, so front() is only reached on a
    // non-empty list. Only the first differing key is shown.
    EXPECT_TRUE(onlyZh.empty()) << "only in ui.ini: " << onlyZh.front();
    EXPECT_TRUE(onlyEn.empty()) << "only in en/ui.ini: " << onlyEn.front();
}

}  // namespace

namespace {

// Every text of a document with the path it sits at.
void CollectTexts(const Json::Value& v, const std::string& path,
                  std::vector<std::pair<std::string, std::string>>& out) {
    // Unlike CollectKeys, this also walks into arrays, so combo items and other listed wording are
    // checked. Object keys themselves are never collected.
    if (v.isString()) {
        out.emplace_back(path, v.asString());
    } else if (v.isObject()) {
        for (const std::string& key : v.getMemberNames()) {
            CollectTexts(v[key], path + "/" + key, out);
        }
    } else if (v.isArray()) {
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            CollectTexts(v[i], path + "/" + std::to_string(i), out);
        }
    }
}

// A UTF-8 text holding a character of the CJK blocks or their punctuation.
bool HasCjk(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Every byte is tested, but UTF-8 continuation bytes lie in 0x80 to 0xBF, so only lead
        // bytes of three-byte characters can match. For example, U+4E2D is E4 B8 AD and matches at
        // its first byte. A 0xEF lead byte counts only when the next byte is 0xBC to 0xBF, so the
        // byte order mark EF BB BF does not count.
        if (c == 0xE3 || (c >= 0xE4 && c <= 0xE9) || c == 0xEF) {
            // U+3000..U+9FFF and the full-width forms U+FF00..U+FFEF.
            if (c != 0xEF ||
                (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0xBC)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The English skin's own texts are English; the sound devices' names it
// maps (keys, not texts) may be anything.
TEST(ShippedSkins, EnglishSkinHoldsNoChineseText) {
    std::vector<std::pair<std::string, std::string>> texts;
    CollectTexts(LoadSkin(SkinDir() / "en" / "ui.ini"), "", texts);
    // More than a hundred texts shows the English file was read at all.
    ASSERT_GT(texts.size(), 100U);
    for (const auto& [path, text] : texts) {
        EXPECT_FALSE(HasCjk(text)) << path << ": " << text;
    }
}
