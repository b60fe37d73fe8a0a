#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace Corvale::testing {

// The screenshot gallery: every screen grabbed as a person would see it.
// Offscreen (in CI) it only checks that a grab shows something; with
// $CORVALE_SCREENSHOT_DIR set (scripts/screenshots) it also writes the PNGs.
class ScreenshotGallery {
public:
    // Shows and lays out `widget`, grabs it, fails the running test when the
    // grab is blank (one colour all over) and writes "<name>.png" into
    // $CORVALE_SCREENSHOT_DIR when that is set. Returns the grab.
    static QImage shoot(QWidget& widget, const QString& name);

    // True when every pixel of `image` has the same colour (or it is empty).
    static bool isBlank(const QImage& image);
};

} // namespace Corvale::testing
