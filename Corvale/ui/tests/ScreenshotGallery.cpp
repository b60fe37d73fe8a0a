/*
 * Shared fixture and helpers for the gallery suites. SetUpTestSuite saves the application's font
 * and palette and applies the application look, and TearDownTestSuite puts the saved ones back.
 * shoot polishes, shows and settles a widget, then grabs it as ARGB32 and fails the test when the
 * grab is one colour. When CORVALE_SCREENSHOT_DIR is set, it also writes "<name>.png" there.
 * showMainWindow builds a main window with do-nothing actions and shows it.
 */
#include "Corvale/ui/tests/ScreenshotGallery.h"

#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/shell/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace Corvale::testing {

namespace {

// The application's own font and palette while a gallery suite runs.
std::optional<QFont> fontBeforeGallery;
std::optional<QPalette> paletteBeforeGallery;

// Runs the layout and paint requests the show queued, down the whole tree.
void settleForGrab(QWidget& widget)
{
    // Three rounds, because running posted events and activating the layout can queue further
    // layout and resize work for the next round.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (QLayout* layout = widget.layout()) {
            layout->activate();
        }
    }
}

} // namespace

void ScreenshotGallery::SetUpTestSuite()
{
    // Saved before the look is applied; TearDownTestSuite dereferences both values, so it relies
    // on this having run.
    fontBeforeGallery = QApplication::font();
    paletteBeforeGallery = QApplication::palette();
    Look::applyApplicationLook(*qApp);
}

void ScreenshotGallery::TearDownTestSuite()
{
    QApplication::setFont(*fontBeforeGallery);
    QApplication::setPalette(*paletteBeforeGallery);
    fontBeforeGallery.reset();
    paletteBeforeGallery.reset();
}

const QSize ScreenshotGallery::windowSizes[2] = { MainWindow::defaultSize, MainWindow::minimumContentSize };

QString ScreenshotGallery::sized(const QString& name, QSize size)
{
    // For example, "library" with QSize(800, 600) gives "library-800x600".
    return QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height());
}

std::unique_ptr<MainWindow> ScreenshotGallery::showMainWindow(shell_testing::ShellEnvironment& shell, QSize size)
{
    auto window = std::make_unique<MainWindow>(shell.services(),
        MainWindow::Actions { .openSettings = [] {}, .quit = [] {}, .canReopen = [] { return true; } });
    // The default QSize() is empty, so the window then keeps the size it gives itself.
    if (!size.isEmpty()) {
        window->resize(size);
    }
    window->show();
    settle();
    return window;
}

QImage ScreenshotGallery::shoot(QWidget& widget, const QString& name)
{
    widget.ensurePolished();
    // Shows only a hidden widget, so a window already on screen is not shown again.
    if (!widget.isVisible()) {
        widget.show();
    }
    settleForGrab(widget);
    // Converted, so that the blank check and the saved file both use one 32-bit pixel format.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(isBlank(image)) << name.toStdString() << " shows nothing but one colour";

    const QString directory = qEnvironmentVariable("CORVALE_SCREENSHOT_DIR");
    if (!directory.isEmpty()) {
        // A directory or file that cannot be written fails the test, but the grab is still
        // returned.
        EXPECT_TRUE(QDir().mkpath(directory)) << directory.toStdString();
        const QString file = QDir(directory).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    return image;
}

bool ScreenshotGallery::isBlank(const QImage& image)
{
    // A null or zero-sized grab counts as blank.
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return true;
    }
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // Every pixel is compared with the top-left one; the first that differs proves the image is
    // not blank.
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first) {
                return false;
            }
        }
    }
    return true;
}

} // namespace Corvale::testing
