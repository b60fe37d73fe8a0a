#include "Corvale/ui/tests/ScreenshotGallery.h"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace Corvale::testing {

namespace {

// Runs the layout and paint requests the show queued, down the whole tree.
void settleForGrab(QWidget& widget)
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (QLayout* layout = widget.layout()) {
            layout->activate();
        }
    }
}

} // namespace

QImage ScreenshotGallery::shoot(QWidget& widget, const QString& name)
{
    widget.ensurePolished();
    if (!widget.isVisible()) {
        widget.show();
    }
    settleForGrab(widget);
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(isBlank(image)) << name.toStdString() << " shows nothing but one colour";

    const QString directory = qEnvironmentVariable("CORVALE_SCREENSHOT_DIR");
    if (!directory.isEmpty()) {
        EXPECT_TRUE(QDir().mkpath(directory)) << directory.toStdString();
        const QString file = QDir(directory).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    return image;
}

bool ScreenshotGallery::isBlank(const QImage& image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return true;
    }
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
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
