/*
 * Maps a fixed list of symbol names to SVG resources and turns them into tinted icons and pixmaps.
 * The SVG is rendered, then recoloured by keeping only its coverage, and each result is cached by
 * resource, colour, pixel size and ratio. Icons use an engine that renders at each size it is
 * asked for, while pixmap() renders once at one logical size. Names outside the list give a null
 * icon or pixmap.
 */
#include "Corvale/ui/kit/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace Corvale {

namespace {

const QStringList& mappedSymbolNames()
{
    // resourcePath builds the path from the name, so each listed name needs an SVG of the same
    // name; contains() scans this list.
    static const QStringList names {
        QStringLiteral("waveform"),
        QStringLiteral("clock.arrow.circlepath"),
        QStringLiteral("chart.line.uptrend.xyaxis"),
        QStringLiteral("star"),
        QStringLiteral("magnifyingglass"),
        QStringLiteral("person.crop.circle"),
        QStringLiteral("gearshape"),
        QStringLiteral("mic"),
        QStringLiteral("speaker.slash"),
        QStringLiteral("laptopcomputer"),
        QStringLiteral("pause.circle"),
        QStringLiteral("lock"),
        QStringLiteral("archivebox"),
        QStringLiteral("testtube.2"),
        QStringLiteral("checklist"),
        QStringLiteral("record.circle"),
        QStringLiteral("pause.fill"),
        QStringLiteral("play.fill"),
        QStringLiteral("hourglass"),
        QStringLiteral("rectangle.stack"),
        QStringLiteral("macwindow"),
        QStringLiteral("power"),
        QStringLiteral("waveform.circle.fill"),
        QStringLiteral("pause.circle.fill"),
        QStringLiteral("waveform.circle"),
        QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("wifi.slash"),
        QStringLiteral("sparkles"),
        QStringLiteral("arrow.down.right.circle.fill"),
        QStringLiteral("circle"),
        QStringLiteral("scope"),
        QStringLiteral("text.line.first.and.arrowtriangle.forward"),
        QStringLiteral("arrow.right"),
        QStringLiteral("cloud"),
        QStringLiteral("chevron.up"),
        QStringLiteral("chevron.down"),
        QStringLiteral("arrow.up.right"),
        QStringLiteral("calendar"),
        QStringLiteral("ellipsis.bubble"),
        QStringLiteral("questionmark.bubble"),
        QStringLiteral("text.alignleft"),
        QStringLiteral("arrow.up.right.circle.fill"),
        QStringLiteral("equal.circle.fill"),
        QStringLiteral("waveform.path.ecg"),
        QStringLiteral("arrow.down.right"),
        QStringLiteral("lock.doc"),
        QStringLiteral("square.stack.3d.up.fill"),
        QStringLiteral("cloud.fill"),
        QStringLiteral("pencil"),
        QStringLiteral("star.fill"),
        QStringLiteral("chevron.left"),
        QStringLiteral("chevron.right"),
        QStringLiteral("speaker.wave.2.fill"),
        QStringLiteral("speaker.wave.3.fill"),
    };
    return names;
}

// The drawing in `color`: only its coverage counts, as for a template image.
QImage tintedImage(const QString& resource, const QColor& color, const QSize& pixelSize)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // The image's memory starts uninitialised, and SourceIn later keeps only what the drawing
    // covered, so it must start transparent.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    // An unreadable resource gives a null image, which reaches callers as a null pixmap.
    if (!renderer.isValid()) {
        return {};
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    // SourceIn keeps the drawing's alpha and takes the colour from the fill, so the SVG's own
    // colours are dropped.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// The same as a pixmap for a device pixel ratio. Rendering parses the
// drawing's SVG: done at every paint, the symbols of a page of cards cost
// more than the rest of its painting, so each rendering is kept in the
// application's pixmap cache. GUI thread only.
QPixmap tintedPixmap(const QString& resource, const QColor& color, const QSize& pixelSize, qreal devicePixelRatio)
{
    // The colour is keyed as hex RGBA including alpha, so a faded disabled tint gets its own
    // entry. For example, a 16-px symbol at ratio 2 ends in ":32x32@2".
    const QString key = QStringLiteral("corvale.symbol:%1:%2:%3x%4@%5")
                            .arg(resource, QString::number(color.rgba(), 16))
                            .arg(pixelSize.width())
                            .arg(pixelSize.height())
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    // On a miss the pixmap is rendered and inserted. The cache may evict entries at any time, and
    // the next request then renders again.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(tintedImage(resource, color, pixelSize));
        pixmap.setDevicePixelRatio(devicePixelRatio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// Renders the drawing for each requested size (once: see tintedPixmap), so
// the lines stay sharp at any size and device pixel ratio.
class TintedSymbolIconEngine final : public QIconEngine {
public:
    TintedSymbolIconEngine(QString resource, QColor color)
        : resource_(std::move(resource))
        , color_(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Uses the target device's pixel ratio, so a 16×16 rect on a ratio-2 screen draws a 32×32
        // pixmap; with no device the ratio is 1.
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(rect.size(), ratio, mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return render(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return render(size, scale, mode, state);
    }

    QIconEngine* clone() const override { return new TintedSymbolIconEngine(resource_, color_); }

    QString key() const override { return QStringLiteral("CorvaleTintedSymbol"); }

private:
    // A non-square size uses its smaller side, at least 1. For example, 20×16 at ratio 1.5 gives
    // side 16 and 24×24 pixels.
    QPixmap render(const QSize& size, qreal ratio, QIcon::Mode mode, QIcon::State) const
    {
        // Symbols are square: the largest square that fits.
        const int side = qMax(1, qMin(size.width(), size.height()));
        QColor color = color_;
        // A disabled icon keeps 40% of the colour's alpha; the icon state does not change the
        // drawing.
        if (mode == QIcon::Disabled) {
            color.setAlphaF(color.alphaF() * 0.4f);
        }
        const QSize pixels(qCeil(side * ratio), qCeil(side * ratio));
        return tintedPixmap(resource_, color, pixels, ratio);
    }

    QString resource_;
    QColor color_;
};

} // namespace

QIcon Icons::icon(const QString& symbolName, const QColor& color)
{
    if (!contains(symbolName)) {
        return {};
    }
    return QIcon(new TintedSymbolIconEngine(resourcePath(symbolName), color));
}

QPixmap Icons::pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio)
{
    // A size of zero or less gives a null pixmap. The size is logical and rounded up in pixels: 10
    // at ratio 1.25 makes 13 pixels.
    if (!contains(symbolName) || size <= 0) {
        return {};
    }
    const int pixels = qCeil(size * devicePixelRatio);
    return tintedPixmap(resourcePath(symbolName), color, QSize(pixels, pixels), devicePixelRatio);
}

bool Icons::contains(const QString& symbolName)
{
    return mappedSymbolNames().contains(symbolName);
}

QStringList Icons::symbolNames()
{
    return mappedSymbolNames();
}

QString Icons::resourcePath(const QString& symbolName)
{
    // For example, "star" gives ":/ui/icons/star.svg".
    return QStringLiteral(":/ui/icons/%1.svg").arg(symbolName);
}

} // namespace Corvale
