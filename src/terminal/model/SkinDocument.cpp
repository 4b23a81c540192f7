/*
 * Holds the process-wide skin: the folder, the parsed ui.ini JSON and an error reporter, all in
 * one state guarded by a mutex. LoadSkinFile reads and parses the file and swaps in a new
 * document. Readers take the shared_ptr from SkinDocument and keep a snapshot that later loads or
 * edits never change, because each change installs a fresh object. The remaining functions read
 * colours, integers and rectangles from JSON values and scale design coordinates to a reference
 * rectangle.
 */
#include "terminal/model/SkinDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/AppDir.h"
#include "platform/Files.h"

namespace kova {
namespace {

struct SkinState {
    std::mutex mutex;
    std::string folder;  // empty: the program folder
    std::function<void(const std::string&)> reporter;
    bool loaded = false;
    std::shared_ptr<const Json::Value> doc = std::make_shared<const Json::Value>();
};

SkinState& State() {
    static SkinState state;
    return state;
}

// The product is taken in 64 bits so it cannot overflow int, then truncated toward zero: 100
// design pixels on a 1920-wide reference designed at 1280 give 150. A non-positive design size
// leaves v unscaled.
int TruncScale(int v, int span, double design) {
    if (design <= 0) {
        return v;
    }
    return static_cast<int>(
        std::trunc(static_cast<double>(static_cast<int64_t>(v) * span) / design));
}

bool ComponentsFrom(const Json::Value& value, Json::ArrayIndex count, Argb& out) {
    Argb composed = 0;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        int component = 0;
        if (!ReadSkinInt(value[i], component)) {
            return false;
        }
        // Only the low 8 bits of a component count, so 300 contributes 44.
        composed = (composed << 8) | (static_cast<Argb>(component) & 0xFFU);
    }
    // Three components get full alpha, so [255, 0, 0] gives 0xFFFF0000; with four, the first is
    // the alpha.
    out = count == 3 ? (0xFF000000U | composed) : composed;
    return true;
}

}  // namespace

bool ParseSkinText(std::string_view bytes, Json::Value& out) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    return ParseJson(bytes, out);
}

void SetSkinFolder(const std::string& folder) {
    std::lock_guard lock(State().mutex);
    State().folder = folder;
    if (!State().folder.empty() && State().folder.back() != '/') {
        State().folder += '/';
    }
}

std::string SkinFolder() {
    {
        std::lock_guard lock(State().mutex);
        if (!State().folder.empty()) {
            return State().folder;
        }
    }
    return GetAppDir();
}

void SetSkinErrorReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard lock(State().mutex);
    State().reporter = std::move(reporter);
}

bool HasSkinErrorReporter() {
    std::lock_guard lock(State().mutex);
    return static_cast<bool>(State().reporter);
}

SkinLoadResult LoadSkinFile() {
    KOVA_SCOPE_LOG("LoadSkinFile");
    const std::string path = SkinFolder() + "ui.ini";
    const auto text = ReadWholeFile(path);
    if (!text) {
        LOG(WARNING) << "LoadSkinFile cannot read " << path;
        return SkinLoadResult::kUnreadable;
    }
    Json::Value doc;
    const bool ok = ParseSkinText(*text, doc);
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard lock(State().mutex);
        // loaded is set even when parsing fails, with a null document, so EnsureSkinLoaded does
        // not reread a broken file.
        State().loaded = true;
        State().doc = std::make_shared<const Json::Value>(ok ? std::move(doc) : Json::Value());
        // The reporter is copied under the lock and called after the lock is released, so it may
        // call back into these functions without deadlocking on the non-recursive mutex.
        reporter = State().reporter;
    }
    if (!ok) {
        LOG(ERROR) << "ui.ini json format error";
        if (reporter) {
            reporter("ui.ini json format error");
        }
        return SkinLoadResult::kInvalid;
    }
    return SkinLoadResult::kLoaded;
}

bool EnsureSkinLoaded() {
    if (IsSkinLoaded()) {
        return true;
    }
    // An invalid file still counts as loaded; only an unreadable one returns false.
    return LoadSkinFile() != SkinLoadResult::kUnreadable;
}

bool IsSkinLoaded() {
    std::lock_guard lock(State().mutex);
    return State().loaded;
}

void ResetSkin() {
    std::lock_guard lock(State().mutex);
    State().loaded = false;
    State().doc = std::make_shared<const Json::Value>();
}

std::shared_ptr<const Json::Value> SkinDocument() {
    std::lock_guard lock(State().mutex);
    return State().doc;
}

void SetSkinFontName(const std::string& face) {
    std::lock_guard lock(State().mutex);
    // The document is copied rather than edited, so holders of the previous shared_ptr keep an
    // unchanged snapshot; a non-object document becomes an empty object first.
    auto doc = std::make_shared<Json::Value>(*State().doc);
    if (!doc->isObject()) {
        *doc = Json::Value(Json::objectValue);
    }
    (*doc)["fontname"] = face;
    State().doc = std::move(doc);
}

std::string SkinSectionText(const char* section, int index, const char* key) {
    const auto doc = SkinDocument();
    if (index < 0 || !doc->isObject()) {
        return {};
    }
    const Json::Value& sec = (*doc)[section];
    if (!sec.isObject()) {
        return {};
    }
    const Json::Value& list = sec[key];
    if (!list.isArray() || static_cast<Json::ArrayIndex>(index) >= list.size() ||
        !list[index].isString()) {
        return {};
    }
    return list[index].asString();
}

std::string SkinImagePath(const std::string& relative) {
    return SkinFolder() + relative;
}

bool ReadRgbExact(const Json::Value& value, Argb& out) {
    return value.isArray() && value.size() == 3 && ComponentsFrom(value, 3, out);
}

bool ReadArgbExact(const Json::Value& value, Argb& out) {
    return value.isArray() && value.size() == 4 && ComponentsFrom(value, 4, out);
}

bool ReadRgbLoose(const Json::Value& value, Argb& out) {
    return value.isArray() && value.size() >= 3 && ComponentsFrom(value, 3, out);
}

bool ReadColour3or4(const Json::Value& value, bool fourForm, Argb& out) {
    return fourForm ? ReadArgbExact(value, out) : ReadRgbExact(value, out);
}

bool ReadSkinInt(const Json::Value& value, int& out) {
    if (value.isInt()) {
        out = value.asInt();
        return true;
    }
    // jsoncpp throws when asked for an int it cannot hold.
    if (!value.isDouble()) {
        return false;
    }
    const double d = value.asDouble();
    // The range test rejects values outside int, and NaN too, since its comparisons are false. An
    // accepted value truncates toward zero, so 12.7 gives 12.
    if (!(d > std::numeric_limits<int>::min() - 1.0 && d < std::numeric_limits<int>::max() + 1.0)) {
        return false;
    }
    out = static_cast<int>(d);
    return true;
}

bool ReadRtArray(const Json::Value& value, int out[4]) {
    if (!value.isArray() || value.size() != 4) {
        return false;
    }
    int rt[4] = {0, 0, 0, 0};
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        if (!ReadSkinInt(value[i], rt[i])) {
            return false;
        }
    }
    // out is written only after all four values parse, so a failed read leaves it as it was.
    std::copy(rt, rt + 4, out);
    return true;
}

int SkinScaler::H(int v) const {
    return TruncScale(v, m_ref.Width(), m_designW);
}

int SkinScaler::V(int v) const {
    return TruncScale(v, m_ref.Height(), m_designH);
}

SkinRect SkinScaler::Rect(int x, int y, int w, int h) const {
    SkinRect r;
    r.left = H(x);
    r.top = V(y);
    // Width and height are scaled on their own, so a rectangle's scaled size does not depend on
    // where it sits.
    r.right = H(w) + r.left;
    r.bottom = V(h) + r.top;
    return r;
}

SkinRect SkinScaler::ButtonRect(int x, int y, int w, int h) const {
    SkinRect r = Rect(x, y, w, h);
    // A button drawn square in the design stays square: 40x40 scaled to 60x45 becomes 45x45.
    if (w == h) {
        const int side = std::min(r.Width(), r.Height());
        r.right = r.left + side;
        r.bottom = r.top + side;
    }
    return r;
}

SkinSize FitPlacementSize(int designW, int designH, int workRight, int workBottom) {
    if (designW <= 0 || designH <= 0) {
        return {};
    }
    // The window gets at most 80% of the work area at the design aspect. A 1000x500 design in
    // 1920x1080 gives 1536x768; in 2000x500 the height limits it to 800x400.
    const int w8 = static_cast<int>(std::trunc(workRight * 0.8));
    const int h8 = static_cast<int>(std::trunc(workBottom * 0.8));
    const double aspect = static_cast<double>(designW) / designH;
    if (h8 < w8 / aspect) {
        return {static_cast<int>(std::trunc(aspect * h8)), h8};
    }
    return {w8, static_cast<int>(std::trunc(w8 / aspect))};
}

}  // namespace kova
