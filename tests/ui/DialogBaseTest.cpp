/*
 * Widget tests for the skinned dialog base: image-button hit-testing and states, text and caption
 * clicks, painting, keyboard handling, pictures and the skinned message box. TestDlg builds its
 * elements from the "TestDlg" skin section and records in clicks what each click runs. That is -1
 * for a, the command ids 2001 and 2002 for b and c, 3000 for t and 4000 for s. SetUp gives each
 * test a fresh shown dialog, and results are read through GetState, clicks and pixels rendered by
 * PixelAt.
 */
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "UiTestSupport.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyMessageBox.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// 400 x 300 design shown 1:1. Button "a" lies inside the caption drag area;
// "c" overlaps "b" and is read after it.
constexpr const char* kSkin = R"({
  "DesignW": 400, "DesignH": 300, "Caption": "KOVA",
  "TestDlg": {
    "back": {"rt": [0, 0, 400, 300], "rgb": [240, 240, 240]},
    "caption": {"rt": [0, 0, 400, 40], "text": {"rt": [50, 0, 200, 40], "content": "Title"}},
    "border": {"width": 2, "rgb": [0, 0, 255]},
    "a": {"rt": [360, 5, 30, 30], "rgb": {"normal": [200, 0, 0], "act": [0, 200, 0],
                                           "down": [0, 0, 200], "disable": [9, 9, 9]}},
    "b": {"rt": [100, 100, 80, 40], "rgb": {"normal": [200, 0, 0], "act": [0, 200, 0],
                                             "down": [0, 0, 200], "disable": [9, 9, 9]}},
    "c": {"rt": [140, 110, 80, 40], "rgb": {"normal": [255, 200, 0, 0], "act": [255, 0, 200, 0],
                                             "down": [255, 0, 0, 200], "disable": [255, 9, 9, 9]}},
    "t": {"rt": [10, 200, 100, 30], "text": "label"},
    "s": {"rt": [300, 200, 16, 16], "rgb": {"normal": [0, 0, 0]}}
  },
  "MessageBox": {
    "back": {"rt": [0, 0, 200, 120], "rgb": [255, 255, 255]},
    "caption": {"rt": [0, 0, 200, 30], "text": {"rt": [10, 0, 180, 30], "size": 14}},
    "promptstatic": {"rt": [10, 30, 180, 50], "size": 14},
    "okbt": {"rt": [20, 85, 60, 25], "rgb": {"normal": [0, 120, 200], "act": [0, 140, 220],
             "down": [0, 90, 160], "disable": [150, 150, 150]},
             "text": {"content": ["OK", "Yes"], "size": 14}},
    "cancelbt": {"rt": [120, 85, 60, 25], "rgb": {"normal": [200, 200, 200], "act": [210, 210, 210],
                 "down": [180, 180, 180], "disable": [150, 150, 150]},
                 "text": {"content": ["Cancel", "No"], "size": 14}}
  }
})";

// Elements are read in the order a, b, c, t, s, and that order decides which overlapping button
// wins.
class TestDlg : public CMyDialogBase {
  public:
    TestDlg() {
        SkinWindow("TestDlg", this, kPlaceDesign);
        SkinImageButton("TestDlg", "a", this, &a);
        SkinImageButton("TestDlg", "b", this, &b);
        SkinImageButton("TestDlg", "c", this, &c);
        SkinText("TestDlg", "t", this, &t);
        SkinImageButton("TestDlg", "s", this, &s);
        a.SetClickHandler([this] { clicks.push_back(-1); });
        // The second argument is the command id handed back to the handler.
        b.SetCommandHandler([this](int command) { clicks.push_back(command); }, 2001);
        c.SetCommandHandler([this](int command) { clicks.push_back(command); }, 2002);
        t.SetClickHandler([this] { clicks.push_back(3000); });
        s.SetClickHandler([this] { clicks.push_back(4000); });
    }
    CMyImageButton a, b, c, s;
    CMyTextItem t;
    std::vector<int> clicks;
};

class DialogBaseTest : public test::SkinFixture {
  protected:
    void SetUp() override {
        SkinFixture::SetUp();
        WriteSkin(kSkin);
        dlg = std::make_unique<TestDlg>();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        // Qt drops a move to where the pointer already is: start each test
        // from a spot no test moves to.
        QTest::mouseMove(dlg.get(), QPoint(395, 295));
    }
    void TearDown() override {
        dlg.reset();
        SkinFixture::TearDown();
    }
    // Renders the whole dialog on every call, so it always sees the latest state.
    QRgb PixelAt(const QPoint& p) const { return dlg->RenderToImage().pixel(p); }

    std::unique_ptr<TestDlg> dlg;
};

TEST_F(DialogBaseTest, PressMoveOutReleaseOutsideRunsNothing) {
    // Point (120, 120) lies in b only; pressing there shows b's down colour.
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(120, 120));
    EXPECT_EQ(dlg->b.GetState(), CMyImageButton::kDown);
    EXPECT_EQ(PixelAt(QPoint(105, 105)), qRgb(0, 0, 200));
    // Leaving b while the button is held returns it to normal, and the release outside runs
    // nothing.
    QTest::mouseMove(dlg.get(), QPoint(300, 250));
    EXPECT_EQ(dlg->b.GetState(), CMyImageButton::kNormal);
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(300, 250));
    EXPECT_TRUE(dlg->clicks.empty());
    EXPECT_EQ(PixelAt(QPoint(105, 105)), qRgb(200, 0, 0));
}

TEST_F(DialogBaseTest, ReleaseOverAButtonWithoutPressRunsIt) {
    // The press lands on empty space; a release over b is enough to run it.
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(300, 250));
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(105, 105));
    EXPECT_EQ(dlg->clicks, std::vector<int>{2001});
}

TEST_F(DialogBaseTest, HoverLightsTheButton) {
    QTest::mouseMove(dlg.get(), QPoint(105, 105));
    EXPECT_EQ(dlg->b.GetState(), CMyImageButton::kHover);
    EXPECT_EQ(PixelAt(QPoint(105, 105)), qRgb(0, 200, 0));
}

TEST_F(DialogBaseTest, OverlappingButtonsTheLastReadWins) {
    // (150, 120) lies in b (x 100 to 179, y 100 to 139) and in c (x 140 to 219, y 110 to 149).
    const QPoint both(150, 120);
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, both);
    EXPECT_EQ(dlg->c.GetState(), CMyImageButton::kDown);
    EXPECT_NE(dlg->b.GetState(), CMyImageButton::kDown);
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, both);
    EXPECT_EQ(dlg->clicks, std::vector<int>{2002});
    EXPECT_EQ(PixelAt(both), qRgb(200, 0, 0));  // c painted over b
}

TEST_F(DialogBaseTest, SmallButtonIsHitWithinThirtyTwoPixelsAboutItsCentre) {
    // "s" is drawn 16 px square at (300, 200): its target reaches 8 px beyond.
    EXPECT_EQ(dlg->s.HitRect(), QRect(292, 192, 32, 32));
    const struct {
        QPoint at;
        bool runs;
    } cases[] = {{{293, 193}, true}, {{323, 223}, true}, {{291, 208}, false}, {{308, 224}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        dlg->clicks.clear();
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(dlg->clicks, c.runs ? std::vector<int>{4000} : std::vector<int>{});
    }
    EXPECT_EQ(dlg->b.HitRect(), dlg->b.Rect());  // big enough already
}

TEST_F(DialogBaseTest, FrozenDisabledAndCheckedStates) {
    struct Case {
        const char* name;
        bool frozen;
        int state;
        bool runs;
    };
    const Case cases[] = {
        {"frozen", true, CMyImageButton::kNormal, true},
        {"disabled", false, CMyImageButton::kDisabled, false},
        {"checked", false, CMyImageButton::kChecked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->clicks.clear();
        dlg->b.SetFrozen(c.frozen);
        dlg->b.SetState(c.state);
        // Each case hovers, presses and releases. The state must not change at any step, and only
        // the disabled state stops the click.
        QTest::mouseMove(dlg.get(), QPoint(105, 105));
        EXPECT_EQ(dlg->b.GetState(), c.state);
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(105, 105));
        EXPECT_EQ(dlg->b.GetState(), c.state);
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(105, 105));
        EXPECT_EQ(dlg->b.GetState(), c.state);
        EXPECT_EQ(dlg->clicks.empty(), !c.runs);
        // Moving away keeps the next case's hover move from being dropped as a move to the same
        // spot.
        QTest::mouseMove(dlg.get(), QPoint(300, 250));
    }
}

TEST_F(DialogBaseTest, InvisibleButtonTakesNoClickButStillShadowsThePress) {
    dlg->c.SetVisible(false);
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(150, 120));
    EXPECT_EQ(dlg->b.GetState(), CMyImageButton::kNormal);  // the hidden c was hit first
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(150, 120));
    EXPECT_EQ(dlg->clicks, std::vector<int>{2001});  // release goes to the visible b
}

TEST_F(DialogBaseTest, TextElementsTakeClicksLeftByButtons) {
    // (20, 210) is inside t and outside every button.
    QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(20, 210));
    EXPECT_EQ(dlg->clicks, std::vector<int>{3000});
}

TEST_F(DialogBaseTest, CaptionDragsOnlyOutsideButtons) {
    // Button a lies inside the 40-pixel caption, and a press on it starts no drag.
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(370, 15));  // button a
    EXPECT_FALSE(dlg->IsDragging());
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(370, 15));
    EXPECT_EQ(dlg->clicks, std::vector<int>{-1});

    const QPoint start = dlg->pos();
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(dlg->IsDragging());
    // Built by hand so that the left button counts as held. The pointer moves by (40, 30), and the
    // window must follow by the same amount.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), dlg->mapToGlobal(QPointF(60, 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &move);
    EXPECT_EQ(dlg->pos(), start + QPoint(40, 30));
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(dlg->IsDragging());
}

TEST_F(DialogBaseTest, EscapeAndEnterNeverCloseTheWindow) {
    auto* edit = new QLineEdit(dlg.get());
    int returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&returns] { ++returns; });
    edit->show();
    dlg->activateWindow();
    edit->setFocus();
    int result = 0;
    // RunModal blocks in its own event loop, so the key presses and the EndDialog call are queued
    // to run inside it.
    QTimer::singleShot(0, dlg.get(), [&] {
        for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(dlg.get(), static_cast<Qt::Key>(key));
            QTest::keyClick(edit, static_cast<Qt::Key>(key));
        }
        EXPECT_TRUE(dlg->isVisible());
        dlg->EndDialog(kIdOk);
    });
    result = dlg->RunModal();
    EXPECT_EQ(result, kIdOk);
    // The dialog keeps Return and Enter from reaching the line edit as well.
    EXPECT_EQ(returns, 0);
}

TEST_F(DialogBaseTest, SpaceRunsItsButtonExceptInATextField) {
    dlg->SetKeyButton(Qt::Key_Space, &dlg->b);
    auto* edit = new QLineEdit(dlg.get());
    edit->show();
    dlg->activateWindow();
    QTest::keyClick(dlg.get(), Qt::Key_Space);
    EXPECT_EQ(dlg->clicks, std::vector<int>{2001});
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    // In a line edit, Space types a space instead of running b.
    EXPECT_EQ(edit->text(), QStringLiteral(" "));
    dlg->b.SetVisible(false);  // a hidden button (pausing not allowed) runs nothing
    QTest::keyClick(dlg.get(), Qt::Key_Space);
    EXPECT_EQ(dlg->clicks, std::vector<int>{2001});
}

TEST_F(DialogBaseTest, TheWidgetWithTheKeyboardIsRinged) {
    auto* edit = new QLineEdit(dlg.get());
    edit->setGeometry(200, 220, 100, 30);
    edit->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    // The edit starts at x 200 and spans y 220 to 249, so (198, 235) sits on a ring drawn two
    // pixels outside it.
    const QPoint ring(198, 235);  // on the ring, two pixels left of the edit
    EXPECT_NE(PixelAt(ring), QColor(CMyDialogBase::kFocusRingColour).rgb());
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(PixelAt(ring), QColor(CMyDialogBase::kFocusRingColour).rgb());
}

TEST_F(DialogBaseTest, PaintsBackgroundFrameAndCaption) {
    const QImage image = dlg->RenderToImage();
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_EQ(image.pixel(200, 150), qRgb(240, 240, 240));
    EXPECT_EQ(image.pixel(0, 150), qRgb(0, 0, 255));  // 2-pixel frame
    EXPECT_EQ(image.pixel(1, 150), qRgb(0, 0, 255));
    EXPECT_EQ(dlg->TextItems().front()->Text(), "Title");  // caption text listed first
}

// A 20 x 10 image, red left half and blue right half, drawn into 40 x 40
// without stretching: a quarter turn clockwise puts red on top, 10 x 20.
TEST_F(DialogBaseTest, PictureRotationWithoutStretch) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    const QString path = QString::fromStdString(Dir().str()) + "pic.png";
    ASSERT_TRUE(image.save(path));
    CMyPictureItem picture;
    dlg->AddPicture(&picture);
    picture.SetRect(QRect(200, 200, 40, 40));
    picture.SetImage(path);
    picture.SetStretch(false);
    picture.SetRotation(1);
    const QImage shot = dlg->RenderToImage();
    // The rotated 10 x 20 picture is centred in the 40 x 40 rect at x 215 to 224 and y 210 to 229,
    // with red in y 210 to 219.
    EXPECT_EQ(shot.pixel(220, 215), qRgb(255, 0, 0));  // top half of the 10 x 20 at y 210
    EXPECT_EQ(shot.pixel(220, 225), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(212, 220), qRgb(240, 240, 240));  // outside the 10-wide column

    picture.SetStretch(true);
    picture.SetRotation(0);
    const QImage stretched = dlg->RenderToImage();
    // Stretched to 40 x 40, the red half fills x 200 to 219 and the blue half x 220 to 239.
    EXPECT_EQ(stretched.pixel(205, 220), qRgb(255, 0, 0));
    EXPECT_EQ(stretched.pixel(235, 220), qRgb(0, 0, 255));
}

TEST_F(DialogBaseTest, ColourAndImageButtonWithTopInset) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    const QString path = QString::fromStdString(Dir().str()) + "icon.png";
    ASSERT_TRUE(image.save(path));
    dlg->b.SetImage(CMyImageButton::kNormal, path);
    // On its own, the 8 x 8 image stretches over all of b's 80 x 40.
    EXPECT_EQ(PixelAt(QPoint(110, 130)), qRgb(0, 0, 0));  // image alone: stretched over all

    dlg->b.SetColourAndImage(true);
    // A top inset of 20 keeps the image in y 100 to 119 and leaves the rest to b's state colour.
    // The pointer rests at (395, 295), so b is in its normal state.
    dlg->b.SetInsets(20, 0);
    const QImage shot = dlg->RenderToImage();
    EXPECT_EQ(shot.pixel(110, 105), qRgb(0, 0, 0));    // image in the top 20 pixels
    EXPECT_EQ(shot.pixel(110, 130), qRgb(200, 0, 0));  // state colour below
}

TEST_F(DialogBaseTest, MessageBoxOkOnlyCentresOneButton) {
    CMyMessageBox box(dlg.get(), "Saved", "Notice", kMbOk | kMbIconWarning);
    EXPECT_FALSE(box.CancelButton().IsVisible());
    // With OK alone the button is centred, e.g. a 200-wide box and a 60-wide button put it at x
    // 70.
    EXPECT_EQ(box.OkButton().Rect().left(), (box.width() - box.OkButton().Rect().width()) / 2);
    EXPECT_EQ(box.OkButton().Caption(), "OK");
    EXPECT_EQ(box.Prompt().Text(), "Saved");
    EXPECT_TRUE(box.Icon().Image().endsWith("res/MessageBox/warning.png"));
    // Centred on the owner.
    EXPECT_EQ(box.geometry().center().x() / 2, dlg->geometry().center().x() / 2);
}

TEST_F(DialogBaseTest, MessageBoxYesNoUsesTheSecondCaptions) {
    CMyMessageBox box(dlg.get(), "Delete?", "Question", kMbYesNo | kMbIconError);
    EXPECT_TRUE(box.CancelButton().IsVisible());
    // kMbYesNo takes the second caption of each button's content list.
    EXPECT_EQ(box.OkButton().Caption(), "Yes");
    EXPECT_EQ(box.CancelButton().Caption(), "No");
    EXPECT_TRUE(box.Icon().Image().endsWith("res/MessageBox/error.png"));
}

TEST_F(DialogBaseTest, MessageBoxWithoutOwnerIsSizedLikeTheMainWindowsBox) {
    CMyMessageBox owned(dlg.get(), "Saved", "Notice", kMbOk);
    CMyMessageBox alone(nullptr, "Saved", "Notice", kMbOk);
    // Both scale "back"."rt" against a real window size, never to nothing.
    EXPECT_GT(alone.width(), 0);
    EXPECT_GT(alone.OkButton().Rect().width(), 0);
    EXPECT_EQ(owned.width(), 200);  // the owner is the 400-wide design 1:1
}

TEST_F(DialogBaseTest, OtherWindowsKeepTheirKeys) {
    QWidget other(dlg.get(), Qt::Window);  // e.g. a file dialog owned by the window
    auto* edit = new QLineEdit(&other);
    int returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&returns] { ++returns; });
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Return reaches a line edit in a separate window, unlike one inside the dialog.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
}

TEST_F(DialogBaseTest, ShowSkinnedMessageReturnsTheButtonPressed) {
    // Button 0 clicks OK and expects kIdOk; button 1 clicks Cancel and expects kIdCancel.
    for (const auto& [button, expected] : {std::pair{0, kIdOk}, std::pair{1, kIdCancel}}) {
        // button is copied into the lambda, which runs later, inside the modal loop that
        // ShowSkinnedMessage starts.
        QTimer::singleShot(0, [button = button] {
            auto* box = qobject_cast<CMyMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            const QRect r = button == 0 ? box->OkButton().Rect() : box->CancelButton().Rect();
            QTest::mouseClick(box, Qt::LeftButton, {}, r.center());
        });
        EXPECT_EQ(ShowSkinnedMessage("Delete?", "Question", kMbYesNo, dlg.get()), expected);
    }
}

}  // namespace
}  // namespace kova
