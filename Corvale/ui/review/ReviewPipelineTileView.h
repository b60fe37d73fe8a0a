#pragma once

#include "Corvale/review-ui/ReviewPipelineTile.h"

#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace Corvale {

// One tile of the pipeline strip, drawn by itself: the symbol over the value
// over the title on a tinted rounded rectangle, enlarged a little while its
// step is active. A new tile on screen eases over from the old one in
// `transitionMilliseconds` without overshoot: marks blend, a changed symbol
// or value cross-fades. Off screen it changes at once. Its accessible name
// is the tile's accessibility label.
class ReviewPipelineTileView final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewPipelineTileView(ReviewPipelineTile tile, QWidget* parent = nullptr);

    // The tile's frame; the widget leaves `overhang` around it on every side
    // for the enlarged active tile and its outline.
    static constexpr int frameWidth = 82;
    static constexpr int frameHeight = 104;
    static constexpr int overhang = 3;
    static constexpr int transitionMilliseconds = 350;

    void setTile(ReviewPipelineTile tile);
    const ReviewPipelineTile& tile() const { return target_; }

    // The running transition's share done, 1 when at rest.
    qreal transitionProgress() const { return progress_; }
    QVariantAnimation* transition() const { return transition_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSymbol(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color) const;
    void paintValue(QPainter& painter, const QRectF& box, const QString& value) const;
    void paintTitle(QPainter& painter, const QRectF& box, const QColor& color) const;

    ReviewPipelineTile source_;
    ReviewPipelineTile target_;
    qreal progress_ = 1;
    QVariantAnimation* transition_ = nullptr;
};

} // namespace Corvale
