/*
 * Keeps the full text apart from what is shown, and elides it again to the contents width on each
 * new text, resize and font change. Line breaks and tabs are first flattened to spaces so the text
 * stays on one line.
 */
#include "Corvale/ui/kit/ElidedLineLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace Corvale {

namespace {

QString elidedLineFlattened(QString text)
{
    for (QChar& character : text) {
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator || character == QLatin1Char('\t')) {
            character = QLatin1Char(' ');
        }
    }
    return text;
}

} // namespace

ElidedLineLabel::ElidedLineLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The ignored horizontal policy lets the layout give any width, however much the full text
    // would need.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLineLabel::setFullText(const QString& text)
{
    fullText_ = elidedLineFlattened(text);
    elide();
}

QSize ElidedLineLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLineLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

void ElidedLineLabel::elide()
{
    const int width = contentsRect().width();
    // Before the first layout the width can be 0; the full text then shows uncut until a resize
    // elides it.
    const QString shown = width > 0 ? fontMetrics().elidedText(fullText_, Qt::ElideRight, width) : fullText_;
    // Text is set only when it differs, so a resize that keeps the same cut does not relayout the
    // label.
    if (shown != text()) {
        setText(shown);
    }
}

} // namespace Corvale
