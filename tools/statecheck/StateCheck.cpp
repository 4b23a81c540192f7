// statecheck FOLDER [--terminal-id N] [--shopcode S]
// Reads the state files of a terminal's program folder the way the terminal
// does and says, one line each, whether they are whole: "ok NAME", "bad NAME:
// why" or "absent NAME". Exit status 1 when any file is bad.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/Json.h"
#include "platform/Files.h"
#include "terminal/schedule/AdPlanModel.h"
#include "terminal/schedule/PlanModel.h"

namespace {

namespace fs = std::filesystem;
using kova::JsonMember;

// Zero and empty mean "do not check", as SaveData shows.
struct Expected {
    int64_t terminalId = 0;
    std::string shopcode;
};

// allGood becomes false at the first Bad and never returns to true. saveData is filled by
// SaveData() and read by SameHeld, so SaveData must run before Plan and AdPlan, as main does.
struct Checker {
    fs::path dir;
    Expected expected;
    bool allGood = true;
    Json::Value saveData;

    // The parsed file; nullopt (reported) when it is absent or not JSON.
    std::optional<Json::Value> Read(const std::string& name, bool required) {
        // The read failing is what counts as absent.
        const auto text = kova::ReadWholeFile(dir / name);
        if (!text) {
            if (required) {
                Bad(name, "missing");
            } else {
                std::cout << "absent " << name << "\n";
            }
            return std::nullopt;
        }
        Json::Value v;
        std::string error;
        if (!kova::ParseJson(*text, v, &error)) {
            // The byte count separates an empty file (0 bytes) from a damaged one.
            Bad(name, "not JSON (" + std::to_string(text->size()) + " bytes): " + error);
            return std::nullopt;
        }
        return v;
    }

    void Bad(const std::string& name, const std::string& why) {
        std::cout << "bad " << name << ": " << why << "\n";
        allGood = false;
    }

    void Ok(const std::string& name) { std::cout << "ok " << name << "\n"; }

    // Only the type of the top-level value is checked.
    void Config() {
        if (const auto v = Read("Config.ini", true)) {
            v->isObject() ? Ok("Config.ini") : Bad("Config.ini", "not an object");
        }
    }

    void SaveData() {
        const auto v = Read("SaveData.ini", true);
        if (!v) {
            return;
        }
        if (!v->isObject()) {
            Bad("SaveData.ini", "not an object");
            return;
        }
        saveData = *v;
        int64_t id = 0;
        std::string shop;
        kova::GetInt64(*v, "terminalId", id);
        kova::GetString(*v, "shopcode", shop);
        // terminalId is checked first; when both values differ, only the terminalId line is
        // printed.
        if (expected.terminalId != 0 && id != expected.terminalId) {
            Bad("SaveData.ini", "terminalId " + std::to_string(id) + " lost");
        } else if (!expected.shopcode.empty() && shop != expected.shopcode) {
            Bad("SaveData.ini", "shopcode '" + shop + "' lost");
        } else {
            Ok("SaveData.ini");
        }
    }

    // The plan the file holds must be the one the saved state names, or the
    // saved state names none (it is written after the file): a saved id of
    // another plan would make a restarted terminal play the file's plan while
    // believing it holds the other.
    void SameHeld(const std::string& name, const char* savedKey, uint64_t fileId) {
        int64_t saved = 0;
        kova::GetInt64(saveData, savedKey, saved);
        // A zero on either side skips the check. The saved value is compared as unsigned, so a
        // saved -1 becomes 2^64 - 1 and differs from any real id.
        if (saved != 0 && fileId != 0 && static_cast<uint64_t>(saved) != fileId) {
            Bad(name, "holds plan " + std::to_string(fileId) + " but SaveData.ini " + savedKey +
                          " is " + std::to_string(saved));
        }
    }

    // An absent Plan.ini prints "absent", and a JSON null counts as ok. Otherwise plan.data must
    // convert to a plan model, and then each schedule id's "scheId=ID" entries must parse as music
    // lists.
    void Plan() {
        const auto v = Read("Plan.ini", false);
        if (!v) {
            return;
        }
        if (v->isNull()) {
            Ok("Plan.ini");
            return;
        }
        kova::STPlanModel model;
        if (!v->isObject() ||
            !kova::jsonToSTPlanModel(JsonMember(JsonMember(*v, "plan"), "data"), model)) {
            Bad("Plan.ini", "not a plan");
            return;
        }
        for (const auto& id : model.scheIds) {
            const Json::Value& entries = JsonMember(*v, "scheId=" + id);
            std::vector<kova::STMusicInfo> list;
            for (const auto& e : entries) {
                if (!kova::ParseMusicList(JsonMember(e, "data"), list)) {
                    // The first malformed schedule ends the check, so at most one bad line is
                    // printed for Plan.ini.
                    Bad("Plan.ini", "malformed list of schedule " + id);
                    return;
                }
            }
        }
        const bool before = allGood;
        // planId in SaveData.ini is compared with the id taken from plan.data.
        SameHeld("Plan.ini", "planId", model.id);
        if (allGood == before) {
            Ok("Plan.ini");
        }
    }

    void AdPlan() {
        const auto v = Read("AdPlan.ini", false);
        if (!v) {
            return;
        }
        if (v->isNull()) {
            Ok("AdPlan.ini");
            return;
        }
        kova::STAdplanModel model;
        // Unlike Plan.ini, the ad plan's model is read from the top-level data member.
        if (!v->isObject() || !kova::jsonToSTAdplanModel(JsonMember(*v, "data"), model)) {
            Bad("AdPlan.ini", "not an ad plan");
            return;
        }
        const bool before = allGood;
        // AdplanId in SaveData.ini is compared with the id taken from the ad plan.
        SameHeld("AdPlan.ini", "AdplanId", model.id);
        if (allGood == before) {
            Ok("AdPlan.ini");
        }
    }

    // Accepted: a JSON null, or an object whose data member is an array or null.
    void StatusFile(const std::string& name) {
        const auto v = Read(name, false);
        if (!v) {
            return;
        }
        (v->isNull() ||
         (v->isObject() && (JsonMember(*v, "data").isArray() || JsonMember(*v, "data").isNull())))
            ? Ok(name)
            : Bad(name, "not a status list");
    }

    // Read as raw text, not JSON. It must be non-empty and digits only, so "12\n" with a trailing
    // newline is reported bad; at most 40 characters are quoted.
    void Number(const std::string& name, bool required) {
        const auto text = kova::ReadWholeFile(dir / name);
        if (!text) {
            required ? Bad(name, "missing") : void(std::cout << "absent " << name << "\n");
            return;
        }
        (!text->empty() && text->find_first_not_of("0123456789") == std::string::npos)
            ? Ok(name)
            : Bad(name, "not a number: '" + text->substr(0, 40) + "'");
    }
};

}  // namespace

// Exit status 2 means a usage error, 1 that some file is bad, and 0 that all files checked are
// good.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: statecheck FOLDER [--terminal-id N] [--shopcode S]\n";
        return 2;
    }
    Checker c;
    c.dir = argv[1];
    // Options are read in pairs from argv[2]; a last option without a value is ignored by the loop
    // bound.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--terminal-id") {
            // Text that is not a number converts to 0, which turns the terminalId check off.
            c.expected.terminalId = std::strtoll(argv[i + 1], nullptr, 10);
        } else if (a == "--shopcode") {
            c.expected.shopcode = argv[i + 1];
        } else {
            std::cerr << "statecheck: unknown option " << a << "\n";
            return 2;
        }
    }
    // SaveData runs before Plan and AdPlan because SameHeld reads the saveData it stores.
    c.Config();
    c.SaveData();
    c.Plan();
    c.AdPlan();
    c.StatusFile("PlanStatus.ini");
    c.StatusFile("AdPlanStatus.ini");
    c.Number("Ver.ini", true);
    c.Number("selscreen.ini", false);
    return c.allGood ? 0 : 1;
}
