/*
 * Builds the outcome banner from a symbol label and a line-spaced text label in one row, and keeps
 * both in step with the stored message and error flag. setNotice stores the message and flag, then
 * calls render, which pushes the text, tooltip, colour and symbol into the labels. A palette
 * change renders again. paintEvent draws the tint behind the labels from the same error flag.
 */
#include "Corvale/ui/kit/OperationNotice.h"

#include "Corvale/ui/kit/LineSpacedLabel.h"
#include "Corvale/ui/kit/Look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>

namespace Corvale {

namespace {
// Extra space between the lines of a long message.
constexpr int lineSpacing = 4;
} // namespace

OperationNotice::OperationNotice(QWidget* parent)
    : OperationNotice(QString(), false, parent)
{
}

OperationNotice::OperationNotice(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    text_ = new LineSpacedLabel(lineSpacing, this);
    Look::setTextStyle(*text_, Look::TextStyle::callout);
    // As tall as the first line, at its top: a long message wraps below.
    const int side = text_->fontMetrics().height();
    // The side is measured after the callout style is applied, so it matches the styled font's
    // line height; render later sizes the symbol image to this width.
    symbol_->setFixedSize(side, side);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
    setNotice(message, isError);
}

void OperationNotice::setNotice(const QString& message, bool isError)
{
    message_ = message;
    isError_ = isError;
    render();
}

QString OperationNotice::symbolName() const
{
    return isError_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
}

QColor OperationNotice::foreground() const
{
    return isError_ ? Look::red() : Look::secondaryText();
}

void OperationNotice::render()
{
    text_->setText(message_);
    // A tooltip renders anything that looks like markup as rich text.
    setToolTip(Qt::convertFromPlainText(message_, Qt::WhiteSpaceNormal));
    Look::setForeground(*text_, foreground());
    // symbol_->width() is the fixed side set in the constructor, so the image always fills the
    // square.
    Look::setSymbol(*symbol_, symbolName(), foreground(), symbol_->width());
    update();
}

void OperationNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Re-applies the Look colours to the text and symbol after the palette changes.
        render();
    }
}

void OperationNotice::paintEvent(QPaintEvent*)
{
    QColor fill = isError_ ? Look::red() : Look::secondaryText();
    // The error tint is red at 10% opacity; any other notice uses the secondary text colour at 6%.
    fill.setAlphaF(isError_ ? 0.1f : 0.06f);
    QPainter painter(this);
    Look::paintRoundedRect(painter, QRectF(rect()), 8, fill);
}

} // namespace Corvale
