/*
 * Draws a scrolling grid of processing tiles and animates three kinds of change, each with its own
 * QVariantAnimation running from 0 to 1. setContent compares the ids of the new tiles with the
 * current ones. The same ids in the same order go through takeStates, which eases the changed
 * tiles' fill, outline and scale from how they are drawn now. Any other list goes through
 * takeList, which fades out leaving tiles, grows entering ones and slides moved ones.
 * watchJudgedRow may then scroll to centre the tile being judged. Motion runs only while the field
 * is visible and motion is not reduced; hiding the field or reducing motion snaps everything to
 * rest through finishMotion.
 */
#include "Corvale/ui/review/ReviewTileField.h"

#include "Corvale/review-ui/ReviewProcessingVocabulary.h"
#include "Corvale/review-ui/ReviewTileGrid.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/TransitionBlend.h"
#include "Corvale/ui/review/ReviewProcessingPalette.h"
#include "Corvale/ui/review/ReviewTileFieldAccessible.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <set>

namespace Corvale {

namespace {

constexpr qreal tileFieldCornerRadius = 12;
constexpr qreal tileFieldGroundOpacity = 0.38;
constexpr qreal tileCornerRadius = 4;
constexpr qreal tileOutlineWidth = 2;
// Room around a tile for its enlargement and outline.
constexpr qreal tileOverhang = 4;
constexpr qreal tileEnteringScale = 0.2;
constexpr int tileFieldScrollMilliseconds = 240;
constexpr int tileFieldListMilliseconds = 550;
constexpr int tileFieldStateMilliseconds = 350;

// Only the position is blended; the size is always that of `to`.
QRectF tileFieldMixRects(const QRectF& from, const QRectF& to, qreal progress)
{
    return QRectF(TransitionBlend::mix(from.x(), to.x(), progress), TransitionBlend::mix(from.y(), to.y(), progress),
        to.width(), to.height());
}

QVariantAnimation* tileFieldAnimation(QObject* parent, int milliseconds, const QEasingCurve& curve)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(milliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(curve);
    return animation;
}

QEasingCurve tileFieldSpringCurve()
{
    QEasingCurve curve;
    curve.setCustomType(TransitionBlend::spring);
    return curve;
}

// Both the order and the length must match: the four-iterator std::equal returns false for lists
// of different size.
bool tileFieldSameIDs(const QList<ReviewProcessingItem>& a, const QList<ReviewProcessingItem>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const ReviewProcessingItem& x, const ReviewProcessingItem& y) { return x.id == y.id; });
}

} // namespace

ReviewTileField::ReviewTileField(QWidget* parent)
    : QWidget(parent)
{
    // The widget is the grid's viewport plus an inset on each side, leaving room for the rounded
    // ground.
    setFixedSize(static_cast<int>(ReviewTileGrid::viewportWidth) + 2 * inset,
        static_cast<int>(ReviewTileGrid::viewportHeight) + 2 * inset);
    setFocusPolicy(Qt::NoFocus);
    ReviewTileFieldAccessible::install();

    scroll_ = tileFieldAnimation(this, tileFieldScrollMilliseconds, QEasingCurve(QEasingCurve::InOutQuad));
    scroll_->setObjectName(QStringLiteral("tileFieldScroll"));
    connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        offset_ = value.toDouble();
        // A scroll moves every tile, so the whole window is repainted on each frame.
        update(window().toAlignedRect());
    });

    stateTransition_ = tileFieldAnimation(this, tileFieldStateMilliseconds, tileFieldSpringCurve());
    connect(stateTransition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        stateProgress_ = value.toReal();
        // Only tiles with a start appearance are easing, so each frame repaints just their areas.
        for (const auto& [index, appearance] : stateFrom_) {
            updateTile(index);
        }
    });
    // Once the map is empty, shownAppearance returns each tile's resting look.
    connect(stateTransition_, &QVariantAnimation::finished, this, [this] { stateFrom_.clear(); });

    listTransition_ = tileFieldAnimation(this, tileFieldListMilliseconds, tileFieldSpringCurve());
    connect(listTransition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        listProgress_ = value.toReal();
        update(window().toAlignedRect());
    });
    connect(listTransition_, &QVariantAnimation::finished, this, [this] {
        movedFrom_.clear();
        entering_.clear();
        leaving_.clear();
    });
}

ReviewTileField::~ReviewTileField() = default;

QRectF ReviewTileField::window()
{
    return QRectF(inset, inset, ReviewTileGrid::viewportWidth, ReviewTileGrid::viewportHeight);
}

void ReviewTileField::setContent(const ReviewProcessingContent& content)
{
    // A new stage changes the tiles' words, not the picture.
    stage_ = content.stage;
    // Tiles whose states change but whose ids and order stay the same go to takeStates. Adding,
    // removing or reordering any tile goes to takeList.
    if (tileFieldSameIDs(items_, content.tiles)) {
        takeStates(content.tiles);
    } else {
        takeList(content.tiles);
    }
    watchJudgedRow(content);
}

void ReviewTileField::setReduceMotion(bool reduceMotion)
{
    reduceMotion_ = reduceMotion;
    if (reduceMotion_) {
        finishMotion();
    }
}

bool ReviewTileField::moves() const
{
    return !reduceMotion_ && isVisible();
}

void ReviewTileField::takeStates(const QList<ReviewProcessingItem>& items)
{
    std::vector<int> changed;
    for (qsizetype index = 0; index < items.size(); ++index) {
        // takeStates is reached only when both lists have the same ids, so both lists have the
        // same length and indexing both is in range.
        if (items_[index].state != items[index].state) {
            changed.push_back(static_cast<int>(index));
        }
    }
    if (changed.empty()) {
        items_ = items;
        return;
    }
    if (moves()) {
        // Every tile on its way eases on from where it is drawn now.
        std::map<int, Appearance> from;
        for (const auto& [index, appearance] : stateFrom_) {
            // These are read before items_ is replaced, so they reflect the old states blended at
            // the current progress.
            from[index] = shownAppearance(index);
        }
        for (const int index : changed) {
            from[index] = shownAppearance(index);
        }
        // Stopping first keeps the old run from finishing and clearing the new stateFrom_.
        stateTransition_->stop();
        stateFrom_ = std::move(from);
        stateProgress_ = 0;
        stateTransition_->start();
    }
    // Without motion, no start appearances are recorded, and the changed tiles simply repaint in
    // their new look.
    items_ = items;
    for (const int index : changed) {
        updateTile(index);
        // A tile's accessible name comes from its state, so each changed tile sends its own
        // NameChanged event with its index as the child.
        if (QAccessible::isActive()) {
            QAccessibleEvent renamed(this, QAccessible::NameChanged);
            renamed.setChild(index);
            QAccessible::updateAccessibility(&renamed);
        }
    }
}

void ReviewTileField::takeList(const QList<ReviewProcessingItem>& items)
{
    // A change still running is cut to rest first, because its old and new positions were measured
    // against the previous list.
    stopTransitions();
    if (moves()) {
        std::map<Platform::Uuid, int> before;
        for (qsizetype index = 0; index < items_.size(); ++index) {
            // emplace keeps the first index if an id appears twice in the old list.
            before.emplace(items_[index].id, static_cast<int>(index));
        }
        std::set<Platform::Uuid> after;
        entering_.assign(static_cast<std::size_t>(items.size()), false);
        for (qsizetype index = 0; index < items.size(); ++index) {
            after.insert(items[index].id);
            const auto found = before.find(items[index].id);
            if (found == before.end()) {
                entering_[static_cast<std::size_t>(index)] = true;
            } else if (found->second != index) {
                // Keyed by the new index, this holds the tile's old grid square, which
                // paintListChange slides from.
                movedFrom_[static_cast<int>(index)] = ReviewTileGrid::tileRect(found->second);
            }
        }
        for (qsizetype index = 0; index < items_.size(); ++index) {
            if (!after.contains(items_[index].id)) {
                // The old square and resting look are captured now, because once items_ is
                // replaced the index refers to the new list.
                leaving_.push_back(
                    { ReviewTileGrid::tileRect(static_cast<int>(index)), restingAppearance(static_cast<int>(index)) });
            }
        }
        listProgress_ = 0;
        listTransition_->start();
    }
    items_ = items;
    // A shorter list may leave the window past its end.
    const double furthest = ReviewTileGrid::maximumOffset(items_.size());
    // For example, with both the destination and the offset at 300 and a new furthest offset of
    // 120, the scroll stops and both snap to 120.
    if (destination_ > furthest) {
        scroll_->stop();
        destination_ = furthest;
        offset_ = furthest;
    }
    // A scroll still moving toward a valid destination also has its current offset kept within
    // range.
    offset_ = std::min(offset_, furthest);
    update();
}

void ReviewTileField::watchJudgedRow(const ReviewProcessingContent& content)
{
    // scrollTarget compares against the row recorded by the previous call, so the first content
    // only records a row and never scrolls.
    if (watchedRow_ && content.scrollTarget(*watchedRow_)) {
        scrollTo(ReviewTileGrid::centringOffset(content.processingTileIndex, items_.size()));
    }
    watchedRow_ = content.processingTileRow();
}

void ReviewTileField::scrollTo(double offset)
{
    destination_ = offset;
    scroll_->stop();
    // Without motion, or when the field is already there, it jumps straight to the offset.
    // destination_ is still set, so finishMotion and takeList know where it was headed.
    if (!moves() || offset_ == offset) {
        offset_ = offset;
        update(window().toAlignedRect());
        return;
    }
    // The scroll starts from the current offset, so changing direction mid-scroll continues from
    // where the tiles are drawn.
    scroll_->setStartValue(offset_);
    scroll_->setEndValue(offset);
    scroll_->start();
}

// Every tile at rest where the last values put it.
void ReviewTileField::stopTransitions()
{
    stateTransition_->stop();
    stateFrom_.clear();
    // A progress of 1 makes shownAppearance and paintEvent treat every tile as at rest.
    stateProgress_ = 1;
    listTransition_->stop();
    movedFrom_.clear();
    entering_.clear();
    leaving_.clear();
    listProgress_ = 1;
}

void ReviewTileField::finishMotion()
{
    // This has to be read before anything is stopped, since afterwards nothing is running.
    const bool moving = isAnimating();
    scroll_->stop();
    // An interrupted scroll ends where it was headed, not where it stopped.
    offset_ = destination_;
    stopTransitions();
    if (moving) {
        update();
    }
}

bool ReviewTileField::isScrolling() const
{
    return scroll_->state() == QAbstractAnimation::Running;
}

bool ReviewTileField::isAnimating() const
{
    return isScrolling() || stateTransition_->state() == QAbstractAnimation::Running
        || listTransition_->state() == QAbstractAnimation::Running;
}

void ReviewTileField::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding the field lands every animation at its end, so it reappears at rest.
    finishMotion();
}

ReviewTileLook ReviewTileField::tileLook(int index) const
{
    return ReviewTileLook::of(items_[index].state, reduceMotion_);
}

QString ReviewTileField::tileAccessibleName(int index) const
{
    return ReviewProcessingVocabulary::label(items_[index].state, stage_);
}

QRectF ReviewTileField::tileBounds(int index) const
{
    return toWidget(ReviewTileGrid::tileRect(index));
}

QRectF ReviewTileField::toWidget(const QRectF& content) const
{
    // Content coordinates move right and down by the inset and up by the scroll offset.
    return content.translated(inset, inset - offset_);
}

void ReviewTileField::updateTile(int index)
{
    // The area is widened by the overhang to cover enlargement and outline, and clipped to the
    // window, since nothing outside it is drawn.
    const QRectF around
        = tileBounds(index).adjusted(-tileOverhang, -tileOverhang, tileOverhang, tileOverhang).intersected(window());
    if (!around.isEmpty()) {
        update(around.toAlignedRect());
    }
}

ReviewTileField::Appearance ReviewTileField::restingAppearance(int index) const
{
    const ReviewTileLook look = tileLook(index);
    return Appearance {
        .fill = ReviewProcessingPalette::color(look.color, look.fillOpacity),
        .outline = look.outlined ? Look::blue() : QColor(Qt::transparent),
        .scale = look.scale,
    };
}

ReviewTileField::Appearance ReviewTileField::shownAppearance(int index) const
{
    const Appearance resting = restingAppearance(index);
    const auto from = stateFrom_.find(index);
    if (from == stateFrom_.end() || stateProgress_ >= 1) {
        return resting;
    }
    const Appearance& start = from->second;
    // A missing outline is replaced by a fully transparent colour with fixed channels, so a fade
    // in or out changes mostly alpha rather than blending from Qt::transparent's black.
    QColor outline = TransitionBlend::mix(start.outline.alpha() > 0 ? start.outline : QColor(0, 122, 255, 0),
        resting.outline.alpha() > 0 ? resting.outline : QColor(0, 122, 255, 0), stateProgress_);
    return Appearance {
        .fill = TransitionBlend::mix(start.fill, resting.fill, stateProgress_),
        .outline = outline,
        .scale = TransitionBlend::mix(start.scale, resting.scale, stateProgress_),
    };
}

void ReviewTileField::paintTile(
    QPainter& painter, const QRectF& square, const Appearance& appearance, qreal scale, qreal opacity)
{
    // The state's scale and the entering or leaving scale multiply, and the corner radius and
    // outline width shrink with the tile. For example, a 20-point square at factor 0.5 is drawn 10
    // points wide around the same centre.
    const qreal factor = appearance.scale * scale;
    const qreal side = square.width() * factor;
    const QRectF drawn(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    const qreal radius = tileCornerRadius * factor;
    if (opacity < 1) {
        painter.setOpacity(opacity);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(appearance.fill);
    painter.drawRoundedRect(drawn, radius, radius);
    if (appearance.outline.alpha() > 0) {
        painter.setPen(QPen(appearance.outline, tileOutlineWidth * factor));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(drawn, radius, radius);
    }
    // The opacity is restored, so the next tile is drawn opaque.
    if (opacity < 1) {
        painter.setOpacity(1);
    }
}

void ReviewTileField::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(event->rect());
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), tileFieldCornerRadius, tileFieldCornerRadius);
    painter.fillPath(ground, Look::color(NamedColor::quaternary, tileFieldGroundOpacity));

    const QRectF dirty = QRectF(event->rect()).intersected(window());
    // With no tiles to draw, only the ground is painted.
    if (dirty.isEmpty() || (items_.isEmpty() && leaving_.empty())) {
        return;
    }
    painter.setClipRect(dirty);
    // From here on, the painter works in content coordinates.
    painter.translate(inset, inset - offset_);
    // During a list change, tiles are moving, so every tile in the visible band is drawn instead
    // of only the dirty ones.
    if (listProgress_ < 1) {
        paintListChange(painter);
    } else {
        // The dirty rectangle is moved into the same content coordinates as the painter.
        paintTiles(painter, dirty.translated(-inset, offset_ - inset));
    }
}

void ReviewTileField::paintTiles(QPainter& painter, const QRectF& dirty) const
{
    // Only rows that touch the dirty band, widened by the overhang, are visited.
    const auto [first, end]
        = ReviewTileGrid::indexRange(dirty.top() - tileOverhang, dirty.bottom() + tileOverhang, items_.size());
    for (int index = first; index < end; ++index) {
        const QRectF square = ReviewTileGrid::tileRect(index);
        if (square.right() + tileOverhang < dirty.left() || square.left() - tileOverhang > dirty.right()) {
            continue;
        }
        paintTile(painter, square, shownAppearance(index), 1, 1);
    }
}

void ReviewTileField::paintListChange(QPainter& painter) const
{
    const qreal top = offset_ - tileOverhang;
    const qreal bottom = offset_ + ReviewTileGrid::viewportHeight + tileOverhang;
    const auto seen = [top, bottom](const QRectF& square) { return square.bottom() >= top && square.top() <= bottom; };
    // Leaving tiles are drawn first, so the current tiles cover them. They shrink from full size
    // to 0.2 as they fade.
    for (const Leaving& tile : leaving_) {
        if (seen(tile.square)) {
            paintTile(painter, tile.square, tile.appearance, TransitionBlend::mix(1, tileEnteringScale, listProgress_),
                1 - listProgress_);
        }
    }
    for (qsizetype index = 0; index < items_.size(); ++index) {
        const int tile = static_cast<int>(index);
        QRectF square = ReviewTileGrid::tileRect(tile);
        if (const auto moved = movedFrom_.find(tile); moved != movedFrom_.end()) {
            square = tileFieldMixRects(moved->second, square, listProgress_);
        }
        if (!seen(square)) {
            continue;
        }
        // The bounds check covers an entering_ list that has been cleared or is shorter than
        // items_.
        const bool entering
            = static_cast<std::size_t>(index) < entering_.size() && entering_[static_cast<std::size_t>(index)];
        if (entering) {
            // Entering tiles grow from 0.2 to full size as they fade in. During a list change
            // every tile uses its resting look, with no state easing.
            paintTile(painter, square, restingAppearance(tile),
                TransitionBlend::mix(tileEnteringScale, 1, listProgress_), listProgress_);
        } else {
            paintTile(painter, square, restingAppearance(tile), 1, 1);
        }
    }
}

} // namespace Corvale
