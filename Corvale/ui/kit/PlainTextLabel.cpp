/*
 * Fixes the label to plain, word-wrapped text, aligned top left.
 */
#include "Corvale/ui/kit/PlainTextLabel.h"

namespace Corvale {

PlainTextLabel::PlainTextLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

} // namespace Corvale
