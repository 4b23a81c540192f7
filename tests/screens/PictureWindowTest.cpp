/*
 * Tests the picture window: where it sits on the selected display, how ShowPicture shows a picture
 * and times its end, and how the rotation and stretch settings shape what it draws. Make binds a
 * locator for the chosen selection and runs OnInitDialog. The tests then read the window, its
 * picture item, its end timer and the messages the recording target got.
 */
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "ScreensTestSupport.h"
#include "terminal/model/Messages.h"
#include "terminal/screens/CPicDlg.h"
#include "terminal/screens/QtScreens.h"

namespace kova {
namespace {

class PictureWindowTest : public test::ScreenFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // 20 x 10: left half red, right half blue. The name is not ASCII, as
        // plan pictures often are not.
        QImage image(20, 10, QImage::Format_RGB32);
        // The image is filled blue and then columns 0 to 9 are painted red, so after drawing the
        // two halves show which way the picture was turned.
        image.fill(Qt::blue);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                image.setPixelColor(x, y, Qt::red);
            }
        }
        picture = appDir.str() + "图片.png";
        ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    }
    std::unique_ptr<CPicDlg> Make(int selected) {
        auto dlg = std::make_unique<CPicDlg>(*hub, Locator(selected), &target);
        dlg->OnInitDialog();
        return dlg;
    }
    // The settings go into the hub's terminal status, which the window reads when ShowPicture
    // runs, so each case sets them before showing.
    void SetVideo(const char* whirl, const char* displayType) {
        hub->UpdateStatus([&](TerminalStatus& st) {
            st.videoWhirl = whirl;
            st.videoDisplayType = displayType;
        });
    }

    std::string picture;
    test::RecordingTarget target;
};

TEST_F(PictureWindowTest, PlacedOnTheSelectedDisplayAndHidden) {
    const QRect primary(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    // An absent display or kNoScreen leaves the window at the primary display's size at the
    // origin, and the picture item fills the window from (0, 0).
    const std::pair<int, QRect> cases[] = {
        {116, ToQRect(test::kDisplay0)},
        {117, ToQRect(test::kDisplay1)},
        {kNoScreen, primary},
        {118, primary},  // absent: the primary display's size until it appears
    };
    for (const auto& [selected, want] : cases) {
        auto dlg = Make(selected);
        EXPECT_FALSE(dlg->isVisible()) << selected;
        EXPECT_EQ(dlg->geometry(), want) << selected;
        EXPECT_EQ(dlg->PictureItem().Rect(), QRect(QPoint(0, 0), want.size())) << selected;
        EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::Tool)) << selected;
    }
}

TEST_F(PictureWindowTest, ShowsPicturesAndTimesEachFromItsOwnCall) {
    auto dlg = Make(117);
    dlg->ShowPicture("/no/such/first.png", 0, &target);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->PictureItem().Image(), QStringLiteral("/no/such/first.png"));
    EXPECT_TRUE(dlg->EndTimerActive());
    // A time of 0 falls back to the 5 s default, and the next call replaces the interval rather
    // than adding to it.
    EXPECT_EQ(dlg->EndTimerIntervalMs(), 5000);

    dlg->ShowPicture(picture, 12, &target);
    EXPECT_EQ(dlg->PictureItem().Image(), QString::fromStdString(picture));
    EXPECT_EQ(dlg->EndTimerIntervalMs(), 12000);
    EXPECT_TRUE(target.WithId(msg::kPictureDone).empty());

    // A media item takes over before the time is over: no end message for it.
    dlg->Hide();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->EndTimerActive());
}

TEST_F(PictureWindowTest, SendsTheEndMessageWhenTheTimeIsOver) {
    auto dlg = Make(116);
    dlg->ShowPicture("/no/such/picture.png", 1);  // a missing file still ends
    // The single entry is sent with both parameters 0; the 20 s limit only bounds the wait for a 1
    // s timer.
    ASSERT_TRUE(WaitUntil([&] { return !target.WithId(msg::kPictureDone).empty(); }, 20000));
    const auto entries = target.Entries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_TRUE(entries[0].sent);
    EXPECT_EQ(entries[0].msg.wParam, 0);
    EXPECT_EQ(entries[0].msg.lParam, 0);
    EXPECT_FALSE(dlg->EndTimerActive());
    EXPECT_TRUE(dlg->isVisible());  // the last picture stays until the player hides it
}

TEST_F(PictureWindowTest, AudioOnlyShowsNothingButTheItemStillEnds) {
    auto dlg = Make(kNoScreen);
    // With no display the window stays hidden and loads nothing, yet the timer still ends the
    // item.
    dlg->ShowPicture(picture, 1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->PictureItem().Image().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !target.WithId(msg::kPictureDone).empty(); }, 20000));
}

TEST_F(PictureWindowTest, MovesOntoADisplayFoundAfterItsCreation) {
    displays = {test::kDisplay0};
    auto dlg = Make(117);
    // Made while display 1 was missing, the window looks again on ShowPicture and fills kDisplay1,
    // which is 320 x 240.
    displays = {test::kDisplay0, test::kDisplay1};
    dlg->ShowPicture(picture, 3);
    EXPECT_EQ(dlg->geometry(), ToQRect(test::kDisplay1));
    EXPECT_EQ(dlg->PictureItem().Rect(), QRect(0, 0, 320, 240));
}

TEST_F(PictureWindowTest, RotationAndStretchFollowTheSettings) {
    struct Probe {
        QPoint at;
        QColor colour;
    };
    struct Case {
        const char* whirl;
        const char* displayType;
        std::vector<Probe> probes;
    };
    // The window is 320 x 240; unstretched, a quarter turn gives 10 x 20 at (155, 110).
    const Case cases[] = {
        {"0", "1", {{{40, 120}, Qt::red}, {{280, 120}, Qt::blue}}},
        {"2", "1", {{{40, 120}, Qt::blue}, {{280, 120}, Qt::red}}},
        {"3", "1", {{{160, 40}, Qt::blue}, {{160, 200}, Qt::red}}},
        {"1", "0", {{{160, 113}, Qt::red}, {{160, 127}, Qt::blue}, {{150, 120}, Qt::black}}},
        {"9", "0", {{{152, 117}, Qt::red}, {{167, 117}, Qt::blue}, {{160, 110}, Qt::black}}},
    };
    // Unstretched, the 20 x 10 picture centred in 320 x 240 spans x 150 to 170 and y 115 to 125,
    // which is where whirl "9" is probed, so an unknown value draws it unturned. A quarter turn
    // gives 10 x 20 over x 155 to 165 and y 110 to 130, with the black probes just outside it.
    auto dlg = Make(117);
    for (const Case& c : cases) {
        SetVideo(c.whirl, c.displayType);
        dlg->ShowPicture(picture, 5, &target);
        const QImage shown = dlg->RenderToImage();
        for (const Probe& p : c.probes) {
            EXPECT_EQ(shown.pixelColor(p.at).rgb(), p.colour.rgb())
                << "whirl " << c.whirl << " stretch " << c.displayType << " at " << p.at.x() << ","
                << p.at.y();
        }
    }
}

}  // namespace
}  // namespace kova
