#pragma once
// The skin document "ui.ini": one JSON object holding the layout, colours,
// images and wording of every window. This half has no Qt so that core code
// can read a window's texts; the widgets' side is in Skin.h.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kova {

// 0xAARRGGBB; 0 means "no colour" wherever a colour is optional.
using Argb = uint32_t;

enum class SkinLoadResult {
    kLoaded,      // parsed
    kUnreadable,  // missing or unreadable: the next skinned window tries again
    kInvalid,     // read but not JSON: reported once, keys read as null
};

// Removes a leading UTF-8 byte-order mark and parses with comments allowed.
bool ParseSkinText(std::string_view bytes, Json::Value& out);

// Folder of "ui.ini" and of the skin's images and font, with a trailing "/".
// Defaults to the program folder; tests point it elsewhere.
void SetSkinFolder(const std::string& folder);
std::string SkinFolder();

// Receives "ui.ini json format error" when the file is not JSON. The GUI
// installs a message box; without a reporter the line is only logged.
void SetSkinErrorReporter(std::function<void(const std::string&)> reporter);
bool HasSkinErrorReporter();

// Reads "<skin folder>ui.ini" into the document.
SkinLoadResult LoadSkinFile();

// Loads unless a file was read already; true when a document is loaded.
bool EnsureSkinLoaded();
bool IsSkinLoaded();

// Back to "not loaded" (tests, and switching skins before any window exists).
void ResetSkin();

// The document as loaded (a null value while not loaded). The snapshot stays
// valid and unchanged while held, whatever happens to the document; any thread.
std::shared_ptr<const Json::Value> SkinDocument();

// Replaces the root "fontname" (the fallback when the skin's face is missing).
void SetSkinFontName(const std::string& face);

// section[key][index] as text, "" when absent: a window's wording by number,
// e.g. SkinSectionText("AdvPlanDlg", 3) for its fourth "text" entry.
std::string SkinSectionText(const char* section, int index, const char* key = "text");

// Full path of a skin image string (the folder followed by the string).
std::string SkinImagePath(const std::string& relative);

// A number as an int (a fraction cut toward zero); false for anything else,
// also for a number no int can hold.
bool ReadSkinInt(const Json::Value& value, int& out);

// Colour forms. Exact readers take precisely that many numbers; the loose one
// takes the first three of three or more. All leave `out` alone on failure.
bool ReadRgbExact(const Json::Value& value, Argb& out);
bool ReadArgbExact(const Json::Value& value, Argb& out);
bool ReadRgbLoose(const Json::Value& value, Argb& out);
// [r,g,b] when fourForm is false, [a,r,g,b] when it is true (exactly).
bool ReadColour3or4(const Json::Value& value, bool fourForm, Argb& out);

// Rectangle (left, top, right, bottom), right and bottom exclusive.
struct SkinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const SkinRect&) const = default;
};

// "rt" = [x, y, w, h]: true and filled only for an array of four numbers
// that fit an int.
bool ReadRtArray(const Json::Value& value, int out[4]);

// Converts design units to pixels against a window's reference rectangle,
// truncating toward zero. A design size that is not positive scales 1:1.
class SkinScaler {
  public:
    SkinScaler() = default;
    SkinScaler(SkinRect reference, double designW, double designH)
        : m_ref(reference), m_designW(designW), m_designH(designH) {}
    int H(int v) const;
    int V(int v) const;
    // Element rectangle in the window's client coordinates.
    SkinRect Rect(int x, int y, int w, int h) const;
    // As Rect, but a design square stays square: the longer side is cut.
    SkinRect ButtonRect(int x, int y, int w, int h) const;
    const SkinRect& Reference() const { return m_ref; }
    double DesignW() const { return m_designW; }
    double DesignH() const { return m_designH; }

  private:
    SkinRect m_ref;
    double m_designW = 0;
    double m_designH = 0;
};

// Size of a "fit" window (placement 1): 80 % of the work area's right and
// bottom edges, keeping the design's aspect.
struct SkinSize {
    int width = 0;
    int height = 0;
    bool operator==(const SkinSize&) const = default;
};
SkinSize FitPlacementSize(int designW, int designH, int workRight, int workBottom);

}  // namespace kova
