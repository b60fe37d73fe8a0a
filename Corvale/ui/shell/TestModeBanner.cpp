/*
 * Lays the banner out as one row: an orange symbol as high as the caption font's line, the orange
 * caption text, and a stretch that keeps both at the left. The fixed vertical policy keeps it at
 * its hinted height while it spans the width.
 */
#include "Corvale/ui/shell/TestModeBanner.h"

#include "Corvale/ui/kit/Look.h"

#include <QHBoxLayout>
#include <QLabel>

namespace Corvale {

TestModeBanner::TestModeBanner(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 10, 28, 0);
    layout->setSpacing(6);

    const QFont font = Look::font(Look::TextStyle::caption);
    // Sizing the symbol by the caption font's height keeps it level with the text beside it.
    const int iconSize = QFontMetrics(font).height();
    QLabel* icon = Look::symbolLabel(QStringLiteral("testtube.2"), Look::orange(), iconSize, this);

    QLabel* text
        = Look::textLabel(QString::fromUtf8("测试模式 · 复盘、收藏和进步单独保存"), font, Look::orange(), this);

    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch(1);
}

} // namespace Corvale
