/*
 * Checks that SkinImage reads a picture again when it is overwritten under the same path, instead
 * of keeping the first one it decoded, and that an empty path gives a null image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <thread>

#include "UiTestSupport.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

TEST(SkinImage, AFileRewrittenInPlaceIsReadAgain) {
    test::EnsureApp();
    test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "pic.png").string());
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    EXPECT_EQ(SkinImage(path).pixelColor(0, 0), QColor(Qt::red));

    // A picture downloaded again under the same name: bigger and newer.
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // The pause puts the second save's modification time clearly after the first one's, and the
    // size changes as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(blue.save(path));
    EXPECT_EQ(SkinImage(path).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(SkinImage(QString()).isNull());
}

}  // namespace
}  // namespace kova
