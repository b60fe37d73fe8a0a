/*
 * A read-only QTextEdit made to act as a wrapping label: the constructor takes away its frame,
 * scroll bars, margin and background. Its height comes from heightForWidth, which lays out a clone
 * of the document at the asked width. Text, font and size changes call updateGeometry so the
 * holding layout asks again.
 */
#include "Corvale/ui/kit/LegalTextBlock.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace Corvale {

namespace {

// What a block asks for when nothing narrows it: a comfortable measure.
constexpr int preferredWidth = 420;

} // namespace

LegalTextBlock::LegalTextBlock(const QString& text, qreal lineSpacing, bool selectable, QWidget* parent)
    : QTextEdit(parent)
    , lineSpacing_(lineSpacing)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Only a selectable block may break inside a word; the other keeps whole words even when one
    // runs past the width.
    setWordWrapMode(selectable ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    setTextInteractionFlags(
        selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    if (!selectable) {
        viewport()->setCursor(Qt::ArrowCursor);
    }
    // The text stands on whatever is behind it.
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    document()->setDocumentMargin(0);
    setPlainText(text);
    applyLineSpacing();

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LegalTextBlock::setText(const QString& text)
{
    // The same text again resets nothing, so a selection in it stays.
    if (text == toPlainText()) {
        return;
    }
    setPlainText(text);
    // setPlainText builds fresh blocks in the default format, so the spacing must be merged in
    // again.
    applyLineSpacing();
    updateGeometry();
}

void LegalTextBlock::setTextColor(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

void LegalTextBlock::applyLineSpacing()
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

int LegalTextBlock::heightForWidth(int width) const
{
    // A copy, so measuring never disturbs the shown layout.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    // The frame on both sides comes off the width, which is kept at least 1 so a zero width still
    // measures.
    measured->setTextWidth(qMax(1, width - 2 * frameWidth()));
    // The last line has no spacing below it.
    const qreal height = measured->size().height() - lineSpacing_;
    // At least one font line, so empty text keeps a line's room; rounded up so no pixel row is
    // cut.
    return static_cast<int>(std::ceil(qMax<qreal>(height, fontMetrics().height()))) + 2 * frameWidth();
}

QSize LegalTextBlock::sizeHint() const
{
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    const int natural = static_cast<int>(std::ceil(measured->idealWidth())) + 2 * frameWidth();
    // A short text asks for its own width, a long one for the fixed measure: an ideal width of 600
    // gives 420, with its height at 420.
    const int width = qMin(natural, preferredWidth);
    return QSize(width, heightForWidth(width));
}

QSize LegalTextBlock::minimumSizeHint() const
{
    const int width = fontMetrics().averageCharWidth() * 4;
    return QSize(width, fontMetrics().height());
}

void LegalTextBlock::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // The layout gave a width: the height follows it.
    const int wanted = heightForWidth(width());
    // Only a block too short for its text asks again; a taller one keeps the height it was given.
    if (height() < wanted) {
        updateGeometry();
    }
}

void LegalTextBlock::wheelEvent(QWheelEvent* event)
{
    // Ignored, the wheel event goes on to the parent, so the page around the block scrolls.
    event->ignore();
}

void LegalTextBlock::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The measured height depends on font(), so the layout must ask again.
        updateGeometry();
    }
}

} // namespace Corvale
