// The skin file "ui.ini": loaded by the real loader from a scratch folder,
// then every section's members are read the ways the windows read them
// (texts by number, colours, rectangles scaled to a window).
#include <string>

#include "FuzzSupport.h"
#include "terminal/model/SkinDocument.h"

namespace {

// Each colour and rectangle reader gets the member whatever its JSON type; results are ignored,
// since the readers only have to cope with any value.
void ReadElement(const Json::Value& value, const kova::SkinScaler& scaler) {
    kova::Argb colour = 0;
    (void)kova::ReadRgbExact(value, colour);
    (void)kova::ReadArgbExact(value, colour);
    (void)kova::ReadRgbLoose(value, colour);
    int rt[4] = {0, 0, 0, 0};
    // Only a member that reads as four numbers is scaled, both as a plain rectangle and as a
    // button rectangle.
    if (kova::ReadRtArray(value, rt)) {
        const kova::SkinRect r = scaler.Rect(rt[0], rt[1], rt[2], rt[3]);
        (void)scaler.ButtonRect(rt[0], rt[1], rt[2], rt[3]);
        (void)r.IsEmpty();
    }
}

void WalkSection(const Json::Value& section, const kova::SkinScaler& scaler, int depth) {
    // Nesting deeper than three levels is not walked, which bounds recursion on deeply nested
    // skins.
    if (depth > 3) {
        return;
    }
    for (const Json::Value& member : section) {
        ReadElement(member, scaler);
        if (member.isArray() || member.isObject()) {
            WalkSection(member, scaler, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kova::fuzz::ScratchDir dir("skin");
    // The static lambda runs once per process, quieting logs and pointing the loader at the
    // scratch folder before any load.
    static const bool ready = [] {
        kova::fuzz::QuietLogs();
        kova::SetSkinFolder(dir.Str());
        return true;
    }();
    (void)ready;
    kova::fuzz::Input in(data, size);
    const uint8_t width = in.Byte();
    const uint8_t height = in.Byte();
    kova::fuzz::WriteBytes(dir.Path() / "ui.ini", in.Rest());

    // Resetting before each load keeps the previous input's document out of this input's checks.
    kova::ResetSkin();
    const kova::SkinLoadResult result = kova::LoadSkinFile();
    FUZZ_CHECK(result != kova::SkinLoadResult::kUnreadable);
    const auto doc = kova::SkinDocument();
    // A load that does not succeed must leave the document null.
    FUZZ_CHECK(result == kova::SkinLoadResult::kLoaded || doc->isNull());
    if (!doc->isObject()) {
        return 0;
    }
    const double designW = (*doc)["DesignW"].isNumeric() ? (*doc)["DesignW"].asDouble() : 0.0;
    const double designH = (*doc)["DesignH"].isNumeric() ? (*doc)["DesignH"].asDouble() : 0.0;
    // The window is width*8 by height*8 pixels from two input bytes, so each side is at most 255*8
    // = 2040.
    const kova::SkinScaler scaler({0, 0, width * 8, height * 8}, designW, designH);
    // Only design sizes that fit in an int reach FitPlacementSize, and the fit into 1920x1080 must
    // stay within 80% of it, 1536x864.
    if (designW > 0 && designW < 1e6 && designH > 0 && designH < 1e6) {
        const kova::SkinSize fit = kova::FitPlacementSize(static_cast<int>(designW),
                                                          static_cast<int>(designH), 1920, 1080);
        FUZZ_CHECK(fit.width <= 1536 && fit.height <= 864);
    }
    for (const std::string& name : doc->getMemberNames()) {
        for (int i = 0; i < 4; ++i) {
            (void)kova::SkinSectionText(name.c_str(), i);
        }
        WalkSection((*doc)[name], scaler, 0);
    }
    // Setting the font name must show at once in the document that SkinDocument returns.
    kova::SetSkinFontName("Fuzz Sans");
    FUZZ_CHECK((*kova::SkinDocument())["fontname"].asString() == "Fuzz Sans");
    return 0;
}
