/*
 * A QLabel whose text is laid out and painted by its own QTextLayout, so that its lines sit
 * extraSpacing_ apart. layOut wraps the text at a width and returns the layout with its line count
 * and height. heightForWidth, lineCount and paintEvent each lay the text out afresh from text()
 * and font(), so nothing is kept between them.
 */
#include "Corvale/ui/kit/LineSpacedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Corvale {

// The QTextLayout is held by pointer so the result can be moved out of layOut.
struct LineSpacedLabel::Layout {
    std::unique_ptr<QTextLayout> text;
    int lines = 0;
    int height = 0;
};

LineSpacedLabel::LineSpacedLabel(int extraSpacing, QWidget* parent)
    : QLabel(parent)
    , extraSpacing_(extraSpacing)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

LineSpacedLabel::Layout LineSpacedLabel::layOut(int width) const
{
    Layout result;
    QString shown = text();
    // Line breaks in the message stay line breaks.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    result.text = std::make_unique<QTextLayout>(shown, font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.text->setTextOption(option);
    const qreal lineHeight = fontMetrics().height();
    qreal y = 0;
    result.text->beginLayout();
    while (true) {
        QTextLine line = result.text->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(std::max(1, width));
        // The spacing goes only between lines: with font height 16 and extraSpacing_ 4, three
        // lines start at 0, 20 and 40, and the text is 56 high.
        if (result.lines > 0) {
            y += extraSpacing_;
        }
        line.setPosition(QPointF(0, y));
        y += lineHeight;
        ++result.lines;
    }
    result.text->endLayout();
    // At least one line high, so empty text still keeps a line's room.
    result.height = static_cast<int>(std::ceil(std::max(y, lineHeight)));
    return result;
}

int LineSpacedLabel::lineCount(int width) const
{
    // The width here is the content width; heightForWidth takes the widget's and removes the
    // margins itself.
    return layOut(width).lines;
}

int LineSpacedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return layOut(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
}

QSize LineSpacedLabel::sizeHint() const
{
    // One line as wide as the text, wrapping only when space runs out.
    const int width = fontMetrics().horizontalAdvance(text()) + 1;
    const QMargins margins = contentsMargins();
    return { width + margins.left() + margins.right(), heightForWidth(width + margins.left() + margins.right()) };
}

QSize LineSpacedLabel::minimumSizeHint() const
{
    return { fontMetrics().averageCharWidth() * 4, fontMetrics().height() };
}

void LineSpacedLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    const Layout layout = layOut(area.width());
    QPainter painter(this);
    // The pen comes from the palette's foreground, so colours set through the palette still apply.
    painter.setPen(palette().color(foregroundRole()));
    layout.text->draw(&painter, area.topLeft());
}

} // namespace Corvale
