/*
 * Paints one row of the recent list by hand in three boxes laid out left to right: the marker box,
 * the label box of fixed width, and the text box, which takes the rest up to the right padding.
 * The spinner is the only child widget. It is shown for rows that spin and moved into the marker
 * box on resize; for other rows a dot is painted in that box instead. setRow ignores a row equal
 * to the current one and otherwise updates the spinner and the accessible name, then repaints.
 */
#include "Corvale/ui/review/ReviewRecentSlot.h"

#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/ReviewProcessingPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Corvale {

namespace {

constexpr qreal recentSlotPadding = 11;
constexpr qreal recentSlotSpacing = 8;
constexpr qreal recentSlotLabelWidth = 60;
constexpr qreal recentSlotDotSide = 8;
constexpr qreal recentSlotCornerRadius = 8;
constexpr qreal recentSlotGroundOpacity = 0.45;

QFont recentSlotLabelFont()
{
    return Look::font(Look::TextStyle::caption2, QFont::DemiBold);
}

QFont recentSlotTextFont()
{
    return Look::font(Look::TextStyle::caption);
}

} // namespace

ReviewRecentSlot::ReviewRecentSlot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(width, height);
    spinner_ = new ActivityIndicator(this);
    spinner_->hide();
}

void ReviewRecentSlot::setRow(const std::optional<ReviewRecentRow>& row)
{
    if (row == row_) {
        return;
    }
    row_ = row;
    // The spinner shows only for a present row that spins, so an empty slot never shows it.
    spinner_->setVisible(row_ && row_->spins());
    // The accessible name joins the full label and the raw text with a space; it is not cut short
    // like the painted text.
    setAccessibleName(row_ ? row_->label + QLatin1Char(' ') + row_->text : QString());
    update();
}

// The marker is as wide as the spinner, so the words line up whatever it
// shows.
QRectF ReviewRecentSlot::markerBox() const
{
    const QSize side = spinner_->sizeHint();
    // The box is centred vertically. For example, a spinner 20 high sits at top (34 - 20) / 2 = 7.
    return QRectF(recentSlotPadding, (height - side.height()) / 2.0, side.width(), side.height());
}

QRectF ReviewRecentSlot::labelBox() const
{
    return QRectF(markerBox().right() + recentSlotSpacing, 0, recentSlotLabelWidth, height);
}

QRectF ReviewRecentSlot::textBox() const
{
    const qreal left = labelBox().right() + recentSlotSpacing;
    // The room is measured from the constant width of 443, not the widget's current width. It is
    // clamped at zero, so a box with no room gets an empty text rather than a negative width.
    return QRectF(left, 0, std::max(0.0, width - recentSlotPadding - left), height);
}

QString ReviewRecentSlot::shownText() const
{
    if (!row_) {
        return {};
    }
    // One line: breaks in the excerpt are read as spaces.
    QString line = row_->text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // It uses the same font and box as paintEvent, so the returned string is exactly what gets
    // drawn.
    return QFontMetricsF(recentSlotTextFont()).elidedText(line, Qt::ElideRight, textBox().width());
}

void ReviewRecentSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The marker box depends only on constants and the spinner's size hint, so the spinner stays
    // where the dot would be drawn.
    spinner_->move(markerBox().topLeft().toPoint());
}

void ReviewRecentSlot::paintEvent(QPaintEvent*)
{
    if (!row_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), recentSlotCornerRadius, recentSlotCornerRadius);
    painter.fillPath(ground, Look::color(NamedColor::quaternary, recentSlotGroundOpacity));

    const QColor color = ReviewProcessingPalette::color(row_->color);
    // The dot is drawn only when the spinner is hidden, so the two never share the marker box.
    if (!row_->spins()) {
        const QPointF centre = markerBox().center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, recentSlotDotSide / 2, recentSlotDotSide / 2);
    }
    const QFont labelFont = recentSlotLabelFont();
    painter.setFont(labelFont);
    painter.setPen(color);
    // The verdict's words are cut to the 60-point label box with that box's own font.
    const QString label = QFontMetricsF(labelFont).elidedText(row_->label, Qt::ElideRight, recentSlotLabelWidth);
    painter.drawText(labelBox(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);

    painter.setFont(recentSlotTextFont());
    painter.setPen(Look::primary());
    painter.drawText(textBox(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace Corvale
