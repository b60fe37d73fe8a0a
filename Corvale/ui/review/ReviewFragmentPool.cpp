/*
 * Builds the processing page's excerpt pool as a centred column: the tile field, a legend row of
 * three swatch-and-text items, and a fixed-width list of three recent slots over a footnote. The
 * widgets are made once in the constructor. setContent then hands the content to the tile field,
 * gives each legend item and recent slot the entry at its own index, and sets the footnote.
 * setReduceMotion only reaches the tile field.
 */
#include "Corvale/ui/review/ReviewFragmentPool.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/ReviewProcessingPalette.h"
#include "Corvale/ui/review/ReviewRecentSlot.h"
#include "Corvale/ui/review/ReviewTileField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int fragmentPoolSpacing = 9;
constexpr int fragmentPoolHeight = 255;
constexpr int poolLegendHeight = 20;
constexpr int poolLegendSpacing = 18;
constexpr int poolLegendItemSpacing = 5;
constexpr int poolLegendSwatchSide = 12;
constexpr qreal poolLegendSwatchCornerRadius = 3;
constexpr qreal poolLegendSwatchOpacity = 0.78;
constexpr int poolRecentListSpacing = 5;
constexpr int poolRecentListHeight = 118;

QPixmap poolLegendSwatch(ReviewProcessingColor color, qreal devicePixelRatio)
{
    // Drawn at the screen's pixel ratio: a ratio of 2 gives a 24 by 24 pixel pixmap that still
    // covers 12 by 12 logical pixels, as a rounded square at 78 % opacity.
    QPixmap pixmap(QSize(poolLegendSwatchSide, poolLegendSwatchSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ReviewProcessingPalette::color(color, poolLegendSwatchOpacity));
    painter.drawRoundedRect(QRectF(0, 0, poolLegendSwatchSide, poolLegendSwatchSide), poolLegendSwatchCornerRadius,
        poolLegendSwatchCornerRadius);
    return pixmap;
}

} // namespace

ReviewFragmentPool::ReviewFragmentPool(QWidget* parent)
    : QWidget(parent)
{
    // The slots and the footnote need a little more than the pool's
    // nominal height; the pool grows rather than crowd what follows.
    setMinimumHeight(fragmentPoolHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(fragmentPoolSpacing);
    field_ = new ReviewTileField(this);
    stack->addWidget(field_, 0, Qt::AlignHCenter);
    stack->addWidget(makeLegend(), 0, Qt::AlignHCenter);
    stack->addWidget(makeRecentList(), 0, Qt::AlignHCenter);
    // Any height beyond what the children need gathers at the bottom.
    stack->addStretch(1);
}

QWidget* ReviewFragmentPool::makeLegend()
{
    // One object name per legend index, in the order the content's legend items are read.
    const char* names[] = { "legendNeedsReview", "legendUncertain", "legendClear" };
    auto* legend = new QWidget(this);
    legend->setFixedHeight(poolLegendHeight);
    auto* row = new QHBoxLayout(legend);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(poolLegendSpacing);
    for (std::size_t index = 0; index < legendTexts_.size(); ++index) {
        auto* item = new QHBoxLayout;
        item->setSpacing(poolLegendItemSpacing);
        legendSwatches_[index] = new QLabel(legend);
        legendSwatches_[index]->setFixedSize(poolLegendSwatchSide, poolLegendSwatchSide);
        legendTexts_[index]
            = Look::textLabel(QString(), Look::font(Look::TextStyle::caption), Look::secondaryText(), legend);
        legendTexts_[index]->setObjectName(QString::fromLatin1(names[index]));
        item->addWidget(legendSwatches_[index], 0, Qt::AlignVCenter);
        item->addWidget(legendTexts_[index], 0, Qt::AlignVCenter);
        row->addLayout(item);
    }
    return legend;
}

QWidget* ReviewFragmentPool::makeRecentList()
{
    auto* list = new QWidget(this);
    // As wide as one recent slot, so the slots and the footnote share one centred column.
    list->setFixedWidth(ReviewRecentSlot::width);
    list->setMinimumHeight(poolRecentListHeight);
    auto* stack = new QVBoxLayout(list);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(poolRecentListSpacing);
    // Taken by reference so each array entry keeps its new slot.
    for (ReviewRecentSlot*& slot : slots_) {
        slot = new ReviewRecentSlot(list);
        stack->addWidget(slot, 0, Qt::AlignHCenter);
    }
    footnote_ = Look::textLabel(QString(), Look::font(Look::TextStyle::caption2), Look::tertiary(), list);
    footnote_->setObjectName(QStringLiteral("recentFootnote"));
    stack->addWidget(footnote_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return list;
}

void ReviewFragmentPool::setContent(const ReviewProcessingContent& content)
{
    field_->setContent(content);
    // content.legend and content.recentSlots are read at indexes 0 to 2 without a check, so each
    // must hold at least three entries.
    for (std::size_t index = 0; index < legendTexts_.size(); ++index) {
        const ReviewLegendItem& item = content.legend[index];
        // The swatch is drawn only on the first call; later calls leave it as it is and change
        // just the text.
        if (legendSwatches_[index]->pixmap().isNull()) {
            legendSwatches_[index]->setPixmap(poolLegendSwatch(item.color, devicePixelRatioF()));
        }
        legendTexts_[index]->setText(item.text);
    }
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        slots_[index]->setRow(content.recentSlots[index]);
    }
    footnote_->setText(content.recentFootnote);
}

void ReviewFragmentPool::setReduceMotion(bool reduceMotion)
{
    field_->setReduceMotion(reduceMotion);
}

} // namespace Corvale
