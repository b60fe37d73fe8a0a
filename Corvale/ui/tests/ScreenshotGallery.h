#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include <gtest/gtest.h>

class QWidget;

namespace Corvale {
class MainWindow;
namespace shell_testing {
class ShellEnvironment;
}
} // namespace Corvale

namespace Corvale::testing {

// The screenshot gallery: every screen grabbed as a person would see it.
// Offscreen (in CI) it only checks that a grab shows something; with
// $CORVALE_SCREENSHOT_DIR set (scripts/screenshots) it also writes the PNGs.
//
// The fixture of every gallery suite: the suite runs in the application's
// look (the other tests keep the plain one), and the application's font and
// palette are put back after it. scripts/screenshots runs the suites whose
// names start with "ScreenshotGallery".
class ScreenshotGallery : public ::testing::Test {
public:
    // Shows and lays out `widget`, grabs it, fails the running test when the
    // grab is blank (one colour all over) and writes "<name>.png" into
    // $CORVALE_SCREENSHOT_DIR when that is set. Returns the grab.
    static QImage shoot(QWidget& widget, const QString& name);

    // True when every pixel of `image` has the same colour (or it is empty).
    static bool isBlank(const QImage& image);

    // The main window's size when first opened and its smallest, where a
    // newcomer meets every page; and `name` marked with one of them.
    static const QSize windowSizes[2];
    static QString sized(const QString& name, QSize size);

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // A main window over `shell`'s services as the application opens it,
    // resized to `size` unless that is empty, shown, its queued work run.
    static std::unique_ptr<MainWindow> showMainWindow(shell_testing::ShellEnvironment& shell, QSize size = {});
};

} // namespace Corvale::testing
