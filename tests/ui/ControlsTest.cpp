/*
 * Widget tests for the skinned controls (list control with header and scroll bar, single- and
 * multi-line edits with cues, combo box, list box and slider), plus the pure cell-colour rule
 * function. Each fixture test writes one skin document and builds a dialog from its "Dlg" section.
 * It then skins a fresh control from a named entry. The checks cover first the values read from
 * the skin, then behaviour under real key, mouse and wheel events.
 */
#include <QFontMetrics>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "UiTestSupport.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyEdit.h"
#include "terminal/ui/MyListBox.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/MyScrollBar.h"
#include "terminal/ui/MySliderCtrl.h"
#include "terminal/ui/MyTextEdit.h"
#include "terminal/ui/Skin.h"
#include "terminal/ui/SkinPaint.h"

namespace kova {
namespace {

// Colours are ARGB with alpha in the top byte, matching how skin values are read below, e.g. [50,
// 50, 50] becomes 0xFF323232.
constexpr Argb kRed = 0xFFFF0000U;
constexpr Argb kGreen = 0xFF00FF00U;
constexpr Argb kBlue = 0xFF0000FFU;
constexpr Argb kNormal = 0xFF6E6E6EU;
constexpr Argb kSelected = 0xFFFFFFFFU;

// A row or column of -1 matches every row or column. Case (3, 1) fits both rules and takes red,
// the first listed. Case (0, 1) is selected yet still red. Only a cell that no rule covers falls
// back to the normal or selected colour.
TEST(CellColourRules, FirstMatchInInsertionOrder) {
    const std::vector<CellColourRule> rules = {{-1, 1, kRed}, {3, -1, kGreen}};
    struct Case {
        int row, column;
        bool selected;
        Argb expected;
    };
    const Case cases[] = {
        {3, 1, false, kRed},    // both match: the first added wins
        {3, 0, false, kGreen},  // only the row rule
        {0, 1, true, kRed},     // a rule beats the selected colour
        {2, 0, false, kNormal}, {2, 0, true, kSelected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(CellTextColour(rules, c.row, c.column, c.selected, kNormal, kSelected),
                  c.expected);
    }
}

class ControlsTest : public test::SkinFixture {
  protected:
    // The list names its scroll-bar palette ("GreyBar"), while the edits and list box fall back to
    // the root "ScrollBar" palette. "limit" and "number" make the edit accept at most three
    // digits.
    void SetUp() override {
        SkinFixture::SetUp();
        WriteSkin(R"({
          "DesignW": 400, "DesignH": 300, "fontname": "",
          "ScrollBar": {"back": [1, 2, 3], "arrow": [4, 5, 6], "thumbback": [7, 8, 9],
                        "thumb": [10, 11, 12]},
          "GreyBar": {"back": [50, 50, 50]},
          "Dlg": {
            "back": {"rt": [0, 0, 400, 300], "rgb": [255, 255, 255]},
            "listctrl": {"rt": [0, 0, 300, 200], "itemheight": 30, "size": 14,
                         "back": [255, 250, 250, 250], "ScrollBar": "GreyBar",
                         "header": {"gradientrgb1": [255, 255, 255], "gradientrgb2": [200, 200, 200],
                                    "heighmultiple": 1.5},
                         "columntext": ["Name", "Time"], "columnwidth": [200, 100]},
            "edit": {"rt": [10, 210, 200, 30], "border": [1, 1, 1], "border_act": [0, 0, 255],
                     "rgb": [20, 20, 20], "size": 12, "limit": 3, "number": true},
            "cue": {"rt": [10, 250, 200, 30], "default": {"content": "Type here", "rgb": [150, 150, 150]}},
            "combo": {"rt": [220, 210, 150, 30],
                      "listbox": {"itemheight": 28, "itemtext": ["One", "Two", "Three"]}},
            "listbox": {"rt": [310, 0, 90, 200], "itemheight": 20}
          },
          "PlayDlg": {"silderv": {"rt": [0, 0, 200, 20], "ThumbLength": 16}}
        })");
        dlg = std::make_unique<CMyDialogBase>();
        SkinWindow("Dlg", dlg.get(), kPlaceDesign);
    }
    void TearDown() override {
        // The dialog, and the controls created on it, go before the fixture's own teardown runs.
        dlg.reset();
        SkinFixture::TearDown();
    }
    std::unique_ptr<CMyDialogBase> dlg;
};

TEST_F(ControlsTest, ListControlReadsSkinAndKeepsColumnRules) {
    auto* list = new CMyListCtrl(dlg.get());
    SkinListCtrl("Dlg", "listctrl", dlg.get(), list);
    EXPECT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->columnWidth(0), 200);
    EXPECT_EQ(list->rowHeight, 30);
    // Four colour values read as alpha then RGB: [255, 250, 250, 250] gives 0xFFFAFAFA.
    EXPECT_EQ(list->back, 0xFFFAFAFAU);
    EXPECT_EQ(list->VerticalBar()->Palette().back, 0xFF323232U);  // the named palette
    EXPECT_DOUBLE_EQ(list->Header()->heightFactor, 1.5);

    list->setRowCount(5);
    list->AddColourRule(-1, 1, kRed);
    list->AddColourRule(3, -1, kGreen);
    // Cell (3, 1) fits both rules, and the column rule, added first, wins.
    EXPECT_EQ(list->CellColour(3, 1), kRed);
    EXPECT_EQ(list->CellColour(3, 0), kGreen);

    // Setting a column colour twice keeps only the latest rule for it.
    list->SetColumnTextColour(1, kBlue);
    list->SetColumnTextColour(1, kGreen);
    ASSERT_EQ(list->ColourRules().size(), 2U);
    EXPECT_EQ(list->ColourRules().back().colour, kGreen);
    EXPECT_EQ(list->CellColour(0, 1), kGreen);

    list->setItem(0, 0, new QTableWidgetItem("row"));
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Rows are itemheight apart, so row 1 starts at 30.
    EXPECT_EQ(list->rowViewportPosition(1), 30);
    // The row background is the skin's, not the platform's.
    const QImage shot = list->viewport()->grab().toImage();
    // Point (250, 45) lies in row 1 (30 to 59) and column 1 (200 to 299), a cell with no item, so
    // only the row background shows there.
    EXPECT_EQ(shot.pixel(250, 45), qRgb(250, 250, 250));
}

TEST_F(ControlsTest, ListHeaderHoldsItsTitlesAtAnySize) {
    // On a large screen the titles' font grows with the window; the
    // platform's header font does not.
    auto* list = new CMyListCtrl(dlg.get());
    SkinListCtrl("Dlg", "listctrl", dlg.get(), list);
    // From small to large, each size must leave the header at least as tall as the title font's
    // line height and as its own HeaderHeight.
    for (const int size : {8, 16, 40, 64}) {
        list->Header()->textSize = size;
        list->Header()->ApplyHeight();
        const QFontMetrics titles(SkinFont(list->Header()->fontName, size, 0));
        EXPECT_GE(list->Header()->height(), titles.height()) << "title size " << size;
        EXPECT_GE(list->Header()->height(), list->Header()->HeaderHeight()) << size;
    }
}

TEST_F(ControlsTest, ScrollThumbIsAtLeast20PixelsAndDrags) {
    auto* list = new CMyListCtrl(dlg.get());
    SkinListCtrl("Dlg", "listctrl", dlg.get(), list);
    // With 2000 rows the proportional thumb would be far below the floor, so this size exercises
    // kMinThumbLength.
    list->setRowCount(2000);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CMyScrollBar* bar = list->VerticalBar();
    ASSERT_TRUE(bar->isVisible());
    const QRect thumb = bar->ThumbRect();
    EXPECT_GE(thumb.height(), kMinThumbLength);
    EXPECT_GE(bar->PaintedThumbRect().height(), kMinThumbLength);

    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    // Built by hand so that the left button counts as held while the pointer goes 60 pixels down
    // the bar.
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb.center() + QPoint(0, 60)),
                     bar->mapToGlobal(QPointF(thumb.center() + QPoint(0, 60))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb.center() + QPoint(0, 60));
    EXPECT_GT(bar->value(), 0);
}

TEST_F(ControlsTest, EditDigitsLimitAndFrame) {
    auto* edit = new CMyEdit(dlg.get());
    SkinEdit("Dlg", "edit", dlg.get(), edit);
    EXPECT_EQ(edit->geometry(), QRect(10, 210, 200, 30));
    EXPECT_EQ(edit->FrameColour(), 0xFF010101U);
    EXPECT_EQ(edit->FrameColourPointerOver(), 0xFF0000FFU);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    edit->setFocus();
    // Letters are refused and the limit stops at three digits: "a1b2c34" leaves "123".
    QTest::keyClicks(edit, "a1b2c34");
    EXPECT_EQ(edit->text(), "123");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "12");
}

TEST_F(ControlsTest, EditFrameDefaultsToBlackWhenReadWithoutKeys) {
    auto* edit = new CMyEdit(dlg.get());
    // Before skinning, the edit has its constructor's frame colour. An entry with no border keys
    // then sets both frame colours to opaque black.
    EXPECT_EQ(edit->FrameColour(), 0xFFC8D7C7U);
    SkinEdit("Dlg", "cue", dlg.get(), edit);
    EXPECT_EQ(edit->FrameColour(), 0xFF000000U);
    EXPECT_EQ(edit->FrameColourPointerOver(), 0xFF000000U);
}

TEST_F(ControlsTest, CueEditShowsCueOnlyWhileEmptyAndUnfocused) {
    auto* edit = new CMyEdit(dlg.get());
    auto* other = new CMyEdit(dlg.get());
    other->move(0, 0);
    SkinEdit("Dlg", "cue", dlg.get(), edit, true);
    EXPECT_EQ(edit->CueMode(), CMyEdit::kCue);
    EXPECT_TRUE(edit->IsCueShown());
    EXPECT_EQ(edit->placeholderText(), "Type here");
    EXPECT_EQ(edit->CueColour(), 0xFF969696U);
    EXPECT_TRUE(edit->text().isEmpty());  // the cue is never the edit's text

    dlg->show();
    // Focus only moves inside an active window, so this waits for activation, not just exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    edit->setFocus();
    EXPECT_FALSE(edit->IsCueShown());
    EXPECT_TRUE(edit->placeholderText().isEmpty());
    other->setFocus();  // leaving it empty brings the cue back
    EXPECT_TRUE(edit->IsCueShown());
    EXPECT_EQ(edit->placeholderText(), "Type here");

    // Text set by program that holds the cue shows as the cue.
    edit->SetEditText("Type here");
    EXPECT_TRUE(edit->IsCueShown());
    edit->SetEditText("hello");
    EXPECT_FALSE(edit->IsCueShown());
    EXPECT_EQ(edit->text(), "hello");
}

TEST_F(ControlsTest, PasswordCueEditShowsCueInClearAndTypedTextAsDots) {
    auto* edit = new CMyEdit(dlg.get());
    auto* other = new CMyEdit(dlg.get());
    SkinEdit("Dlg", "cue", dlg.get(), edit, true);
    edit->SetCueMode(CMyEdit::kCuePassword);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    other->setFocus();
    EXPECT_TRUE(edit->IsCueShown());
    EXPECT_EQ(edit->placeholderText(), "Type here");  // placeholders are never masked

    edit->setFocus();
    QTest::keyClicks(edit, "ab1");
    EXPECT_EQ(edit->text(), "ab1");
    // text() keeps the typed characters in clear, while displayText() shows one mask character per
    // typed character.
    EXPECT_EQ(edit->displayText(), QString(3, QChar(0x25CF)));
}

TEST_F(ControlsTest, MultiLineEditLimitAndCue) {
    auto* edit = new CMyTextEdit(dlg.get());
    auto* other = new CMyEdit(dlg.get());
    SkinEdit("Dlg", "edit", dlg.get(), edit);  // limit 3, digits only
    // The multi-line edit's bar takes the root palette, reading [1, 2, 3] as 0xFF010203.
    EXPECT_EQ(edit->VerticalBar()->Palette().back, 0xFF010203U);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    edit->setFocus();
    QTest::keyClicks(edit, "9x8765");
    // Only digits count and the third one ends input: "9x8765" leaves "987".
    EXPECT_EQ(edit->Text(), "987");
    edit->SetEditText(QString());
    other->setFocus();
    edit->SetCueText("Say this", 0xFF969696U);
    edit->SetCueMode(CMyEdit::kCue);
    // The cue shows because the edit is empty and another widget holds the focus.
    EXPECT_TRUE(edit->IsCueShown());
    EXPECT_EQ(edit->placeholderText(), "Say this");
    EXPECT_TRUE(edit->Text().isEmpty());
}

TEST_F(ControlsTest, ComboAndListBoxReadItemsAndIcons) {
    auto* combo = new CMyComboBox(dlg.get());
    SkinComboBox("Dlg", "combo", dlg.get(), combo);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "Three");
    EXPECT_EQ(combo->itemHeight, 28);
    // Icons are kept per item; an item never given one returns an empty path.
    combo->SetItemIcon(1, "/x/icon.png");
    EXPECT_EQ(combo->ItemIcon(1), "/x/icon.png");
    EXPECT_TRUE(combo->ItemIcon(0).isEmpty());

    auto* list = new CMyListBox(dlg.get());
    SkinListBox("Dlg", dlg.get(), list);
    EXPECT_EQ(list->geometry(), QRect(310, 0, 90, 200));
    EXPECT_EQ(list->itemHeight, 20);
    EXPECT_EQ(list->VerticalBar()->Palette().thumb, 0xFF0A0B0CU);  // root palette
    list->addItem("first");
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // The shown row height follows the skin's itemheight of 20.
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 20);
}

TEST_F(ControlsTest, SliderWheelMovesOneStepAndClampsQuietly) {
    auto* slider = new CMySliderCtrl(dlg.get());
    SkinSlider("silderv", dlg.get(), slider);
    EXPECT_EQ(slider->ThumbLength(), 16);
    slider->setRange(0, 10);
    slider->setValue(10);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QSignalSpy changed(slider, &QSlider::valueChanged);

    // A delta of 120 is one standard wheel notch. A positive notch lowers the value by one step
    // and a negative one raises it.
    auto wheel = [slider](int delta) {
        QWheelEvent event(QPointF(50, 10), slider->mapToGlobal(QPointF(50, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    // At the maximum of 10, a further step up is clamped and the value stays 10.
    wheel(-120);  // toward the operator, at the maximum
    EXPECT_EQ(slider->value(), 10);
    wheel(120);
    EXPECT_EQ(slider->value(), 9);
    wheel(-120);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(changed.count(), 0);  // the owner reads the position itself
}

TEST_F(ControlsTest, ThinSliderIsATallTargetDrawnInItsOwnBand) {
    auto* slider = new CMySliderCtrl(dlg.get());
    SkinSlider("silderv", dlg.get(), slider);  // 20 px high in the skin
    // The 20-pixel band grows by 6 pixels above and below into a 32-pixel target. The widget
    // therefore starts at y -6, with the band at y 6 inside it.
    EXPECT_EQ(slider->geometry(), QRect(0, -6, 200, 32));
    EXPECT_EQ(slider->Band(), QRect(0, 6, 200, 20));
}

}  // namespace
}  // namespace kova
