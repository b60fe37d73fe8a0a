/*
 * Vertically centres the title and a fixed in-progress line between two stretches, each as a
 * wrapping plain-text label.
 */
#include "Corvale/ui/shell/PlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Corvale {

PlaceholderView::PlaceholderView(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    for (const QString& text : { title, QStringLiteral("这一部分还在制作中。") }) {
        auto* label = new QLabel(text, this);
        // Plain text, so a title is never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
}

} // namespace Corvale
