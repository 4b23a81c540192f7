/*
 * Tests the skin loader and the readers built on it, using ui.ini files written into each
 * fixture's own temporary folder. The fixture resets the loaded document before and after each
 * test and collects error messages in errors instead of showing them. A file is loaded at most
 * once per reset. The section readers turn design coordinates, colours, texts and font names into
 * widget state, scaled against the design canvas or the parent rectangle.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QScreen>
#include <filesystem>

#include "UiTestSupport.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

using test::SkinFixture;

TEST_F(SkinFixture, ByteOrderMarkAndCommentsAreAccepted) {
    // The bytes before the line comment are the UTF-8 byte order mark. The font name is stored and
    // compared as raw bytes.
    WriteSkin(
        "\xEF\xBB\xBF// shop skin\n{ /* sizes */ \"DesignW\": 1280, \"fontname\": \"\xE5\xAE\x8B\" "
        "}");
    EXPECT_EQ(LoadSkinFile(), SkinLoadResult::kLoaded);
    EXPECT_EQ((*SkinDocument())["DesignW"].asInt(), 1280);
    EXPECT_EQ((*SkinDocument())["fontname"].asString(), "\xE5\xAE\x8B");
    EXPECT_TRUE(errors.empty());
}

TEST_F(SkinFixture, MissingFileIsRetriedUntilItCanBeRead) {
    // With no ui.ini in the folder, loading fails without an error message and the document stays
    // null. Because nothing was loaded, the next call tries again.
    EXPECT_FALSE(EnsureSkinLoaded());
    EXPECT_FALSE(IsSkinLoaded());
    EXPECT_TRUE(SkinDocument()->isNull());
    EXPECT_TRUE(errors.empty());  // nothing shown for a missing file

    WriteSkin(R"({"Caption": "KOVA"})");
    EXPECT_TRUE(EnsureSkinLoaded());
    EXPECT_EQ((*SkinDocument())["Caption"].asString(), "KOVA");

    // Loaded once: a later change of the file is not seen.
    WriteSkin(R"({"Caption": "other"})");
    EXPECT_TRUE(EnsureSkinLoaded());
    EXPECT_EQ((*SkinDocument())["Caption"].asString(), "KOVA");
}

TEST_F(SkinFixture, InvalidJsonIsReportedOnceAndReadsAsNull) {
    // The trailing comma makes the JSON invalid. Two windows are skinned from it, yet errors must
    // hold a single message, so the parse failure is remembered rather than reported on every
    // lookup.
    WriteSkin(R"({"Caption": "KOVA",)");
    CMyDialogBase first;
    SkinWindow("MainDlg", &first, kPlaceDesign);
    CMyDialogBase second;
    SkinWindow("MainDlg", &second, kPlaceDesign);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0], "ui.ini json format error");
    EXPECT_TRUE(first.windowTitle().isEmpty());
    EXPECT_EQ(first.WindowRect(), QRect());
}

TEST_F(SkinFixture, SectionTextByIndex) {
    WriteSkin(R"({"AdvPlanDlg": {"text": ["T0", "T1", 5]}})");
    ASSERT_TRUE(EnsureSkinLoaded());
    EXPECT_EQ(SkinSectionText("AdvPlanDlg", 1), "T1");
    EXPECT_EQ(SkinSectionText("AdvPlanDlg", 2), "");  // not a string
    EXPECT_EQ(SkinSectionText("AdvPlanDlg", 6), "");
    EXPECT_EQ(SkinSectionText("AdvPlanDlg", -1), "");
    EXPECT_EQ(SkinSectionText("NoSuchDlg", 0), "");
}

// One colour form, with the answer each reader must give: exact3 for ReadRgbExact, exact4 for
// ReadArgbExact and loose for ReadRgbLoose.
struct ColourCase {
    const char* json;
    bool exact3;
    bool exact4;
    bool loose;
    Argb value;  // what the accepting readers give
};

// Three numbers fit the exact RGB reader and come out with alpha 0xFF. Four numbers fit the exact
// ARGB reader in a, r, g, b order. The loose reader takes either form and uses the first three
// numbers as r, g, b.
TEST(SkinColours, FormsPerReader) {
    const ColourCase cases[] = {
        {"[1, 2, 3]", true, false, true, 0xFF010203U},
        {"[4, 1, 2, 3]", false, true, true, 0x04010203U},  // loose: r=4, g=1, b=2
        {"[1, 2]", false, false, false, 0},
        {"\"red\"", false, false, false, 0},
        {"[1, \"x\", 3]", false, false, false, 0},
        {"[1, 1e20, 3]", false, false, false, 0},  // no int holds it: refused, not thrown
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value v;
        ASSERT_TRUE(ParseSkinText(c.json, v));
        // The output is preset to a marker value so that one left untouched can be told apart. A
        // refusal by the loose reader must leave it unchanged.
        Argb out = 0xDEADBEEFU;
        EXPECT_EQ(ReadRgbExact(v, out), c.exact3);
        EXPECT_EQ(ReadArgbExact(v, out), c.exact4);
        Argb loose = 0xDEADBEEFU;
        EXPECT_EQ(ReadRgbLoose(v, loose), c.loose);
        if (!c.loose) {
            EXPECT_EQ(loose, 0xDEADBEEFU);
        }
    }
    // Traced: [4, 1, 2, 3] through ReadRgbLoose gives r=4, g=1, b=2 with alpha 0xFF. That is
    // 0xFF040102, not the 0x04010203 the exact ARGB reader gives.
    Json::Value four;
    ASSERT_TRUE(ParseSkinText("[4, 1, 2, 3]", four));
    Argb loose = 0;
    ReadRgbLoose(four, loose);
    EXPECT_EQ(loose, 0xFF040102U);
}

TEST_F(SkinFixture, ReadersKeepDefaultsForWrongColourForms) {
    // Each colour is given in a form its reader refuses or reads only in part. There are four
    // numbers where exactly three are taken, three where exactly four are taken, and four where
    // only the first three are used.
    WriteSkin(R"({
        "DesignW": 400, "DesignH": 300,
        "Dlg": {
            "back": {"rt": [0, 0, 400, 300], "rgb": [10, 20, 30, 40]},
            "list": {"rt": [0, 0, 100, 100], "back": [1, 2, 3], "selrgb": [255, 1, 2, 3],
                     "textrgb": [7, 8, 9, 10]},
            "combo": {"rt": [0, 0, 100, 30], "edit": {"back": [9, 1, 2, 3]}}
        }})");
    CMyDialogBase wnd;
    SkinWindow("Dlg", &wnd, kPlaceDesign);
    EXPECT_EQ(wnd.BackgroundColour(), 0xFF000000U);  // four numbers: default black

    CMyListCtrl list(&wnd);
    SkinListCtrl("Dlg", "list", &wnd, &list);
    EXPECT_EQ(list.back, 0xFFFFFFFFU);        // argb key given three numbers
    EXPECT_EQ(list.selBack, 0xFF010203U);     // argb key given four
    EXPECT_EQ(list.textColour, 0xFF070809U);  // first three of four

    CMyComboBox combo(&wnd);
    SkinComboBox("Dlg", "combo", &wnd, &combo);
    EXPECT_EQ(combo.editBack, 0xFF090102U);  // [a,r,g,b] read as r=a, g=r, b=g
}

TEST_F(SkinFixture, ScalingTruncatesAgainstTheParent) {
    // The back element fills a 1000 x 1000 canvas, so the window takes the whole 500 x 800 parent.
    // Children therefore scale by 500/1000 horizontally and 800/1000 vertically.
    WriteSkin(R"({
        "DesignW": 1000, "DesignH": 1000,
        "Child": {"back": {"rt": [0, 0, 1000, 1000]},
                  "label": {"rt": [15, 15, 101, 101], "size": 20},
                  "square": {"rt": [10, 20, 30, 30]},
                  "wide": {"rt": [10, 20, 30, 31]}}})");
    CMyDialogBase wnd;
    // The parent is 500 x 800 pixels: horizontal factor 0.5, vertical 0.8.
    SkinWindow("Child", &wnd, kPlaceDesign, QRect(300, 100, 500, 800));
    EXPECT_EQ(wnd.WindowRect(), QRect(0, 0, 500, 800));

    CMyTextItem label;
    SkinText("Child", "label", &wnd, &label);
    // Traced: size 20 becomes 10, which matches the horizontal factor 0.5. Left is 15 * 0.5 = 7.5,
    // truncated to 7, and top is 15 * 0.8 = 12.
    EXPECT_EQ(label.Size(), 10);
    EXPECT_EQ(label.Rect().left(), 7);
    EXPECT_EQ(label.Rect().top(), 12);
    EXPECT_EQ(label.Rect().width(), 50);   // trunc(50.5)
    EXPECT_EQ(label.Rect().height(), 80);  // trunc(80.8)

    CMyImageButton square;
    SkinImageButton("Child", "square", &wnd, &square);
    // Here rt is x, y, width, height. The values give 10 * 0.5 = 5, 20 * 0.8 = 16, width 15 and
    // height 24. The design element is square (30 by 30), so the scaled button is cut to its
    // smaller side.
    EXPECT_EQ(square.Rect(), QRect(5, 16, 15, 15));  // 15 x 24 cut to 15 x 15
    CMyImageButton wide;
    SkinImageButton("Child", "wide", &wnd, &wide);
    // At 30 by 31 the design is not square, so 15 x 24.8 truncates to 15 x 24 and stays that
    // shape.
    EXPECT_EQ(wide.Rect().size(), QSize(15, 24));
}

// The expected sizes fit the design inside four fifths of the area while keeping its aspect. At
// 1920 x 1200 the width limit 1536 gives 1536 x 864. At height 1040 the limit is 832 high, and
// 1280 * 832 / 720 = 1479.1 truncates to 1479. A zero design width gives an empty size.
TEST(SkinScaling, FitPlacementSizes) {
    EXPECT_EQ(FitPlacementSize(1280, 720, 1920, 1200), (SkinSize{1536, 864}));
    EXPECT_EQ(FitPlacementSize(1280, 720, 1920, 1040), (SkinSize{1479, 832}));
    EXPECT_EQ(FitPlacementSize(1000, 1000, 1920, 1040), (SkinSize{832, 832}));
    EXPECT_EQ(FitPlacementSize(0, 720, 1920, 1040), (SkinSize{}));
}

TEST(SkinScaling, MissingDesignSizeScalesOneToOne) {
    const SkinScaler scaler({0, 0, 500, 500}, 0, 0);
    EXPECT_EQ(scaler.H(37), 37);
    EXPECT_EQ(scaler.V(41), 41);
}

TEST_F(SkinFixture, WindowPlacements) {
    WriteSkin(R"({"DesignW": 1280, "DesignH": 720, "Caption": "KOVA",
                  "Main": {"back": {"rt": [0, 0, 1280, 720], "rgb": [1, 2, 3]},
                           "caption": {"rt": [0, 0, 1280, 60]}},
                  "Panel": {"back": {"rt": [100, 50, 200, 100]}},
                  "NoRect": {"back": {"rgb": [1, 2, 3]}}})");
    // FitPlacementSize receives the right and bottom edges of the available geometry, not its
    // width and height, so an offset work area is measured from the screen origin.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const SkinSize fit =
        FitPlacementSize(1280, 720, work.x() + work.width(), work.y() + work.height());

    CMyDialogBase main;
    SkinWindow("Main", &main, kPlaceFit);
    EXPECT_EQ(main.WindowRect(), QRect(0, 0, fit.width, fit.height));
    EXPECT_EQ(main.windowTitle(), "KOVA");
    EXPECT_EQ(main.BackgroundColour(), 0xFF010203U);
    // Elements scale with the window itself.
    EXPECT_EQ(main.CaptionRect().height(), 60 * fit.height / 720);

    CMyDialogBase full;
    SkinWindow("Main", &full, kPlaceFullScreen);
    EXPECT_EQ(full.WindowRect().size(), QGuiApplication::primaryScreen()->size());

    CMyDialogBase design;
    SkinWindow("Panel", &design, kPlaceDesign);
    EXPECT_EQ(design.WindowRect(), QRect(100, 50, 200, 100));
    // Placed one to one, its elements are one to one too (not shrunk by the
    // window's width over the canvas width).
    Json::Value rt(Json::arrayValue);
    for (const int v : {10, 20, 50, 40}) {
        rt.append(v);
    }
    EXPECT_EQ(design.ScaleRect(rt), QRect(10, 20, 50, 40));

    CMyDialogBase none;
    SkinWindow("NoRect", &none, kPlaceDesign);
    EXPECT_TRUE(none.WindowRect().isEmpty());
}

// The font check: an installed face is kept and nothing is copied; a missing
// file falls back; a present file is installed into the given folder.
TEST_F(SkinFixture, FontCheckAndInstall) {
    test::TempDir fonts;
    // The fonts subfolder is not created in advance, so its absence after a call shows that
    // nothing was copied.
    const QString folder = QString::fromStdString(fonts.str()) + QStringLiteral("fonts");
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const QString& installed = families.front();

    EXPECT_EQ(EnsureSkinFont(installed, folder, "Fallback"), installed);
    EXPECT_FALSE(QFileInfo::exists(folder));

    EXPECT_EQ(EnsureSkinFont("KovaNoSuchFace", folder, "Fallback"), "Fallback");
    EXPECT_FALSE(QFileInfo::exists(folder));

    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (!std::filesystem::exists(dejavu)) {
        GTEST_SKIP() << "no TrueType font file to install";
    }
    // The file goes into the skin folder, named after the face and with an upper-case extension.
    // EnsureSkinFont copies it from there into the given folder.
    std::filesystem::copy_file(dejavu, Dir().path() / "KovaShopFace.TTF");
    const QString face = EnsureSkinFont("KovaShopFace", folder, "Fallback");
    EXPECT_TRUE(QFileInfo::exists(folder + "/KovaShopFace.TTF"));
    // The file's own family, so texts draw with what was installed.
    EXPECT_EQ(face, "DejaVu Sans Mono");
}

TEST_F(SkinFixture, MissingFontFileMakesTextsUseTheDialogFont) {
    test::TempDir fonts;
    // Pointing the font folder at an empty temporary folder leaves the skin's face without a file,
    // so the fallback is taken.
    SetFontFolderForTest(QString::fromStdString(fonts.str()));
    WriteSkin(R"({"fontname": "KovaNoSuchFace", "DesignW": 100, "DesignH": 100,
                  "Dlg": {"back": {"rt": [0, 0, 100, 100]}, "t": {"rt": [0, 0, 10, 10]}}})");
    CMyDialogBase wnd;
    SkinWindow("Dlg", &wnd, kPlaceDesign);
    CMyTextItem t;
    SkinText("Dlg", "t", &wnd, &t);
    SetFontFolderForTest(QString());
    EXPECT_EQ(t.FontName(), wnd.font().family());
    // The loaded document's fontname is replaced by the dialog's family, so later readers of the
    // key get the face that is actually in use.
    EXPECT_EQ((*SkinDocument())["fontname"].asString(), wnd.font().family().toStdString());
}

}  // namespace
}  // namespace kova
