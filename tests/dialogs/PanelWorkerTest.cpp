/*
 * Checks that PanelWorker runs a job and passes its result to a callback on the GUI thread, and
 * only while the panel is still shown, valid and alive. Each test waits on the Qt event loop for
 * delivery, or holds the job in a spin until the panel has been hidden, invalidated or destroyed.
 */
#include "terminal/dialogs/PanelWorker.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

namespace kova {
namespace {

TEST(PanelWorker, ResultReachesAVisiblePanelOnTheGuiThreadOnly) {
    QWidget panel;
    panel.show();
    PanelWorker worker(&panel);
    std::string got;
    bool onGuiThread = false;
    worker.Run<std::string>([] { return std::string("reply"); },
                            [&](std::string r) {
                                got = std::move(r);
                                onGuiThread = QThread::currentThread() == qApp->thread();
                            });
    // qWaitFor runs the event loop, which a result queued to the GUI thread needs, for up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 5000));
    EXPECT_EQ(got, "reply");
    EXPECT_TRUE(onGuiThread);
}

TEST(PanelWorker, LateResultsChangeNothing) {
    // Hidden, invalidated and destroyed panels each drop the result.
    enum class After { Hide, Invalidate, Destroy };
    for (const After after : {After::Hide, After::Invalidate, After::Destroy}) {
        auto panel = std::make_unique<QWidget>();
        panel->show();
        auto worker = std::make_unique<PanelWorker>(panel.get());
        // The job spins until release is set, so the panel changes before any result exists.
        std::atomic<bool> release{false};
        bool delivered = false;
        worker->Run<int>(
            [&] {
                while (!release) {
                    QThread::msleep(1);
                }
                return 1;
            },
            [&](int) { delivered = true; });
        switch (after) {
            case After::Hide:
                panel->hide();
                break;
            case After::Invalidate:
                worker->Invalidate();
                break;
            case After::Destroy:
                panel.reset();
                break;
        }
        release = true;
        // After the worker joins the job, the short wait drains anything already queued, so a
        // dropped result cannot arrive late.
        worker.reset();  // joins the work
        QTest::qWait(50);
        EXPECT_FALSE(delivered) << static_cast<int>(after);
    }
}

}  // namespace
}  // namespace kova
