/*
 * Tests the screen selection helpers without any window. PickScreen maps a selection value to a
 * display rect, and PictureIntervalMs turns a plan's picture seconds into a timer interval.
 * ScreenLocator looks up the selected display through an enumerator the test supplies and keeps it
 * once found. FakeDisplays counts enumerations so the tests can see when the locator looks again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "terminal/model/ScreenSelection.h"

namespace kova {
namespace {

constexpr ScreenRect kFirst{0, 0, 1920, 1080};
constexpr ScreenRect kSecond{1920, 0, 3200, 720};

std::vector<ScreenRect> TwoScreens() {
    return {kFirst, kSecond};
}

TEST(ScreenSelection, PicksTheDisplayAtItsEnumerationIndex) {
    struct Case {
        int selected;
        std::optional<ScreenRect> want;
        std::vector<ScreenRect> screens;
    };
    // As the cases show, 116 picks the first display and 117 the second. Every other value,
    // including the extremes of int, and any index past the list gives nullopt.
    const Case cases[] = {
        {116, kFirst, TwoScreens()},
        {117, kSecond, TwoScreens()},
        {118, std::nullopt, TwoScreens()},  // beyond the displays present
        {116, std::nullopt, {}},
        {125, std::nullopt, TwoScreens()},  // audio only
        {115, std::nullopt, TwoScreens()},  // garbage from "selscreen.ini"
        {0, std::nullopt, TwoScreens()},
        {-1, std::nullopt, TwoScreens()},
        {INT_MIN, std::nullopt, TwoScreens()},
        {INT_MAX, std::nullopt, TwoScreens()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickScreen(c.selected, c.screens), c.want) << "selected " << c.selected;
    }
}

TEST(ScreenSelection, PictureTimeIsSecondsWithFiveForNoneAndACap) {
    // Seconds become milliseconds, and zero or negative gives the 5000 ms default. 2147483 s is
    // the last value that fits, since 2147484 × 1000 exceeds INT_MAX of 2147483647, so larger
    // values are capped there.
    const std::pair<int64_t, int> cases[] = {
        {0, 5000},
        {12, 12000},
        {1, 1000},
        {-3, 5000},  // a broken plan value
        {2147483, 2147483000},
        {2147484, INT_MAX},  // the product no longer fits a timer
        {int64_t{1} << 32, INT_MAX},
        {INT64_MAX, INT_MAX},
    };
    for (const auto& [seconds, ms] : cases) {
        EXPECT_EQ(PictureIntervalMs(seconds), ms) << seconds << " s";
    }
}

// A display list that the test changes, counting the enumerations.
struct FakeDisplays {
    std::vector<ScreenRect> screens;
    int enumerations = 0;
    ScreenLocator::Enumerator Enumerator() {
        return [this] {
            ++enumerations;
            return screens;
        };
    }
};

TEST(ScreenLocator, FindsTheDisplayOnceItAppearsAndKeepsIt) {
    std::atomic<int> selected{117};
    FakeDisplays displays;
    displays.screens = {kFirst};
    ScreenLocator locator([&selected] { return selected.load(); }, displays.Enumerator());

    // While the display is absent, each call enumerates afresh and returns an empty rect.
    EXPECT_EQ(locator.GetScreenRect(), ScreenRect{});
    EXPECT_EQ(locator.GetScreenRect(), ScreenRect{});
    EXPECT_EQ(displays.enumerations, 2);  // looked again while not found

    displays.screens = TwoScreens();  // the second display is switched on
    EXPECT_EQ(locator.GetScreenRect(), kSecond);

    // Once found, the rect is kept without enumerating again, so the count stays at 3.
    displays.screens = {{0, 0, 800, 600}, {800, 0, 1600, 600}};  // rearranged: not followed
    EXPECT_EQ(locator.GetScreenRect(), kSecond);
    EXPECT_EQ(displays.enumerations, 3);
}

TEST(ScreenLocator, NoScreenNeverEnumerates) {
    std::atomic<int> selected{kNoScreen};
    FakeDisplays displays;
    displays.screens = TwoScreens();
    ScreenLocator locator([&selected] { return selected.load(); }, displays.Enumerator());
    // kNoScreen drives no screen, so the locator never calls the enumerator.
    EXPECT_FALSE(locator.DrivesScreen());
    EXPECT_EQ(locator.GetScreenRect(), ScreenRect{});
    EXPECT_EQ(displays.enumerations, 0);
}

TEST(ScreenLocator, TwoThreadsAskingAtOnceAgree) {
    std::atomic<int> selected{116};
    std::atomic<int> calls{0};
    // The enumerator gives nothing for its first 50 calls, so the threads race both while the
    // display is missing and while it is being kept. The 200 calls each thread makes reach past
    // that point, and both must end on kFirst.
    ScreenLocator locator([&selected] { return selected.load(); },
                          [&calls] {
                              // The display shows up only after a few looks.
                              return ++calls > 50 ? TwoScreens() : std::vector<ScreenRect>{};
                          });
    auto ask = [&locator] {
        ScreenRect last;
        for (int i = 0; i < 200; ++i) {
            last = locator.GetScreenRect();
        }
        return last;
    };
    ScreenRect other;
    std::thread worker([&] { other = ask(); });
    const ScreenRect mine = ask();
    worker.join();
    EXPECT_EQ(mine, kFirst);
    EXPECT_EQ(other, kFirst);
}

}  // namespace
}  // namespace kova
