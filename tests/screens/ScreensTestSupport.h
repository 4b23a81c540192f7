#pragma once
// Shared set-up of the window tests: a small skin, a data hub in a temp
// folder and a display list the test can change.
#include <QDeadlineTimer>
#include <QTest>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/ScreenSelection.h"

namespace kova::test {

inline constexpr ScreenRect kDisplay0{0, 0, 640, 480};
inline constexpr ScreenRect kDisplay1{640, 0, 960, 240};

class ScreenFixture : public SkinFixture {
  protected:
    void SetUp() override {
        SkinFixture::SetUp();
        WriteSkin(R"({"DesignW": 1280, "DesignH": 720,
                      "Monitorslg": {"back": {"rt": [0, 0, 1280, 720], "rgb": [0, 0, 0]}}})");
        HubEnvironment env;
        env.appDir = appDir.str();
        hub = std::make_unique<CKOVAData>(env);
        displays = {kDisplay0, kDisplay1};
    }
    void TearDown() override {
        locator.reset();
        hub.reset();
        SkinFixture::TearDown();
    }
    ScreenLocator& Locator(int selected) {
        hub->SetSelectedScreen(selected);
        locator = std::make_unique<ScreenLocator>([this] { return hub->SelectedScreen(); },
                                                  [this] { return displays; });
        return *locator;
    }

    // Runs the event loop until pred holds; false after ms.
    template <typename Pred>
    static bool WaitUntil(Pred pred, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!pred()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }

    TempDir appDir;
    std::unique_ptr<CKOVAData> hub;
    std::vector<ScreenRect> displays;
    std::unique_ptr<ScreenLocator> locator;
};

}  // namespace kova::test
