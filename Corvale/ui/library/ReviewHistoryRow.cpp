/*
 * Lays out one review inside the button's own horizontal line: a column with the date and detail
 * lines, a stretch, then the chevron. setRow replaces the two texts and the accessible name only
 * when the row differs. paintEvent draws the rounded ground before the button's own painting.
 */
#include "Corvale/ui/library/ReviewHistoryRow.h"

#include "Corvale/ui/kit/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Corvale {

ReviewHistoryRow::ReviewHistoryRow(const ReviewHistoryContent::Row& content, const QString& symbol, QWidget* parent)
    : PlainRowButton(parent)
    , row_(content)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* line = row();
    line->setContentsMargins(padding, padding, padding, padding);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(lineSpacing);
    date_ = Look::textLabel(row_.date, Look::font(Look::TextStyle::headline), Look::primary(), this);
    date_->setObjectName(QStringLiteral("date"));
    detail_ = Look::textLabel(row_.detail, Look::font(Look::TextStyle::caption), Look::secondaryText(), this);
    detail_->setObjectName(QStringLiteral("detail"));
    lines->addWidget(date_);
    lines->addWidget(detail_);
    line->addLayout(lines);
    // The stretch pushes the chevron to the trailing edge.
    line->addStretch(1);

    const QFont body = Look::font(Look::TextStyle::body);
    QLabel* chevron = Look::symbolLabel(symbol, Look::primary(), Look::symbolSize(body), this);
    chevron->setObjectName(QStringLiteral("chevron"));
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    // The accessible name joins the date and detail with a space; setRow keeps it in step.
    setAccessibleName(row_.date + QLatin1Char(' ') + row_.detail);
}

void ReviewHistoryRow::setRow(const ReviewHistoryContent::Row& content)
{
    // An equal row returns early, so a full page render leaves unchanged rows untouched.
    if (content == row_) {
        return;
    }
    row_ = content;
    date_->setText(row_.date);
    detail_->setText(row_.detail);
    setAccessibleName(row_.date + QLatin1Char(' ') + row_.detail);
}

void ReviewHistoryRow::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        Look::paintRoundedRect(painter, QRectF(rect()), cornerRadius, Look::quaternary());
    }
    PlainRowButton::paintEvent(event);
}

} // namespace Corvale
