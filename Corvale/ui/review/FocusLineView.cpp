/*
 * Lays out a focus line as one row of symbol, label, name and a remark pushed to the far end, over
 * a rounded background painted in the content's colour and opacity. The constructor builds the
 * labels once with the typography's fonts and padding. render runs there and from setContent,
 * copies the content into the labels and asks for a repaint.
 */
#include "Corvale/ui/review/FocusLineView.h"

#include "Corvale/ui/kit/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace Corvale {

namespace {

constexpr qreal focusLineCornerRadius = 10;

} // namespace

FocusLineView::FocusLineView(FocusLineContent content, Typography typography, QWidget* parent)
    : QWidget(parent)
    , content_(std::move(content))
    , typography_(std::move(typography))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(typography_.padding);
    row->setSpacing(10);

    symbol_ = new QLabel(this);
    label_ = Look::textLabel(QString(), typography_.label, Look::secondaryText(), this);
    label_->setObjectName(QStringLiteral("focusLabel"));
    name_ = Look::textLabel(QString(), typography_.name, Look::primary(), this);
    name_->setObjectName(QStringLiteral("focusName"));
    remark_ = Look::textLabel(QString(), typography_.remark, Look::tertiary(), this);
    remark_->setObjectName(QStringLiteral("focusRemark"));

    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    // The stretch takes all spare width, so the remark sits at the right edge.
    row->addStretch(1);
    // The row's one spacing between two shown items and this make the least
    // gap before the remark.
    row->addSpacing(qMax(0, typography_.remarkGap - row->spacing()));
    // With the default remarkGap of 12 and a row spacing of 10, the added spacing is qMax(0, 12 -
    // 10) = 2. A remarkGap under 10 adds nothing.
    row->addWidget(remark_, 0, Qt::AlignVCenter);
    render();
}

void FocusLineView::setContent(FocusLineContent content)
{
    content_ = std::move(content);
    render();
}

void FocusLineView::render()
{
    Look::setSymbol(
        *symbol_, content_.symbol, Look::color(content_.symbolColor), QFontMetrics(typography_.label).height());
    label_->setText(content_.label);
    name_->setText(content_.focusName);
    remark_->setText(content_.remark.value_or(QString()));
    remark_->setVisible(content_.remark.has_value());
    // paintEvent reads the background from content_, so new content needs a repaint.
    update();
}

void FocusLineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Look::paintRoundedRect(
        painter, QRectF(rect()), focusLineCornerRadius, Look::color(content_.background, content_.backgroundOpacity));
}

} // namespace Corvale
