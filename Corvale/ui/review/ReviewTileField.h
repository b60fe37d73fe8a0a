#pragma once

#include "Corvale/review-ui/ReviewProcessingContent.h"
#include "Corvale/review-ui/ReviewTileLook.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <map>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace Corvale {

// The processing page's field of tiles: one small square per excerpt of the
// running review, 25 to a row, coloured by its verdict, seen through a
// window four rows high on a faint rounded ground. The user cannot scroll
// it; it moves only to centre the judged tile when that tile's row changes
// (never when first shown). A tile whose state changes is repainted alone.
//
// Motion (tiles easing into a new state, growing in and fading out as the
// list changes, the eased scroll) runs only while the field is visible and
// motion is not reduced; on hiding every running motion jumps to its end.
class ReviewTileField final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewTileField(QWidget* parent = nullptr);
    ~ReviewTileField() override;

    // The inset of the window from the ground's edge.
    static constexpr int inset = 10;

    void setContent(const ReviewProcessingContent& content);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduceMotion);

    qsizetype tileCount() const { return items_.size(); }
    // The look the tile at `index` rests at.
    ReviewTileLook tileLook(int index) const;
    // What the tile at `index` says to assistive technology: its state in
    // the running stage's words.
    QString tileAccessibleName(int index) const;
    // The tile's square at scale 1, in widget coordinates.
    QRectF tileBounds(int index) const;
    // How far the content is scrolled up now, and where the scroll ends.
    double scrollOffset() const { return offset_; }
    double scrollDestination() const { return destination_; }
    bool isScrolling() const;
    bool isAnimating() const;
    // The window onto the content, in widget coordinates.
    static QRectF window();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // How a tile is drawn: its fill, its outline (transparent for none) and
    // its scale about its centre.
    struct Appearance {
        QColor fill {};
        QColor outline {};
        qreal scale = 1;
    };
    // A tile that left the list, fading out where it was.
    struct Leaving {
        QRectF square {};
        Appearance appearance {};
    };

    bool moves() const;
    void takeStates(const QList<ReviewProcessingItem>& items);
    void takeList(const QList<ReviewProcessingItem>& items);
    void watchJudgedRow(const ReviewProcessingContent& content);
    void scrollTo(double offset);
    void stopTransitions();
    void finishMotion();
    void updateTile(int index);
    QRectF toWidget(const QRectF& content) const;
    Appearance restingAppearance(int index) const;
    Appearance shownAppearance(int index) const;
    static void paintTile(
        QPainter& painter, const QRectF& square, const Appearance& appearance, qreal scale = 1, qreal opacity = 1);
    void paintTiles(QPainter& painter, const QRectF& dirty) const;
    void paintListChange(QPainter& painter) const;

    QList<ReviewProcessingItem> items_;
    ReviewProcessingStage stage_ = ReviewProcessingStage::finalizingTranscript;
    bool reduceMotion_ = false;
    std::optional<int> watchedRow_;

    double offset_ = 0;
    double destination_ = 0;
    QVariantAnimation* scroll_ = nullptr;

    // Tiles easing from an earlier look into their state's, by index.
    std::map<int, Appearance> stateFrom_;
    qreal stateProgress_ = 1;
    QVariantAnimation* stateTransition_ = nullptr;

    // A change of the list: where the kept tiles were, by their new index,
    // which tiles joined (growing in) and those that left (fading out).
    std::map<int, QRectF> movedFrom_;
    std::vector<bool> entering_;
    std::vector<Leaving> leaving_;
    qreal listProgress_ = 1;
    QVariantAnimation* listTransition_ = nullptr;
};

} // namespace Corvale
