/*
 * A QLabel that shows its kept full text cut to a set number of lines. fit lays the text out at a
 * width, keeps the first lines as they wrap and elides everything left onto the last one. relayout
 * runs fit at the content width and puts the result into the QLabel text after each new text,
 * resize and font change, while heightForWidth runs fit again to count the lines.
 */
#include "Corvale/ui/kit/LineLimitedLabel.h"

#include <QEvent>
#include <QTextLayout>

#include <algorithm>

namespace Corvale {

LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget* parent)
    : QLabel(parent)
    , maximumLines_(std::max(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LineLimitedLabel::setFullText(const QString& text)
{
    // Only the same text with something already shown is skipped; an empty label is laid out
    // again.
    if (text == fullText_ && !QLabel::text().isEmpty()) {
        return;
    }
    fullText_ = text;
    relayout();
    updateGeometry();
}

LineLimitedLabel::Fitted LineLimitedLabel::fit(int width) const
{
    // No width or no text: the text is returned unchanged, counted as one line, or as none when
    // empty.
    if (width <= 0 || fullText_.isEmpty()) {
        return { fullText_, fullText_.isEmpty() ? 0 : 1, false };
    }
    QTextLayout layout(fullText_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    bool reachedLastLine = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == maximumLines_ - 1) {
            lastStart = line.textStart();
            reachedLastLine = true;
            lines << QString();
            break;
        }
        lines << fullText_.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The text ended within maximumLines_ - 1 lines, so it shows whole.
    if (!reachedLastLine) {
        return { fullText_, static_cast<int>(lines.size()), false };
    }
    // The last line takes the rest of the text, cut to the width.
    const QString rest = fullText_.mid(lastStart);
    const QString last = fontMetrics().elidedText(rest, Qt::ElideRight, width);
    lines.last() = last;
    // Whitespace at a wrap would otherwise leave a gap before the cut line.
    QStringList trimmed;
    for (const QString& line : lines) {
        trimmed << line.trimmed();
    }
    // The plain-text label breaks at QChar::LineSeparator. A text exactly maximumLines_ lines long
    // elides to itself, so it is not counted as cut.
    return { trimmed.join(QChar::LineSeparator), static_cast<int>(lines.size()), last != rest };
}

int LineLimitedLabel::heightForWidth(int width) const
{
    const Fitted fitted = fit(width);
    const int lines = std::max(1, fitted.lines);
    const QMargins margins = contentsMargins();
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize LineLimitedLabel::sizeHint() const
{
    const int width = std::min(fontMetrics().horizontalAdvance(fullText_), 480);
    return { width, heightForWidth(std::max(width, 1)) };
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    // No minimum width: at any width the text is cut rather than pushing the layout wider.
    return { 0, fontMetrics().lineSpacing() };
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void LineLimitedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

void LineLimitedLabel::relayout()
{
    const QMargins margins = contentsMargins();
    const Fitted fitted = fit(width() - margins.left() - margins.right());
    elided_ = fitted.elided;
    if (QLabel::text() != fitted.text) {
        QLabel::setText(fitted.text);
    }
}

} // namespace Corvale
