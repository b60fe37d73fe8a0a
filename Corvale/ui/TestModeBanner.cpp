/*
 * Builds a fixed-height strip that warns in orange that the app is in test mode. It shows a
 * test-tube symbol beside one caption line, and a trailing stretch takes the rest of the width.
 */
#include "Corvale/ui/TestModeBanner.h"

#include "Corvale/ui/Icons.h"
#include "Corvale/ui/Look.h"

#include <QHBoxLayout>
#include <QLabel>

namespace Corvale {

TestModeBanner::TestModeBanner(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 10, 28, 0);
    layout->setSpacing(6);

    const QFont font = Look::font(Look::TextStyle::caption);
    // The icon is exactly as tall as a caption line, so it sits level with the text.
    const int iconSize = QFontMetrics(font).height();
    auto* icon = new QLabel(this);
    icon->setFixedSize(iconSize, iconSize);
    icon->setPixmap(Icons::pixmap(QStringLiteral("testtube.2"), Look::orange(), iconSize, devicePixelRatioF()));

    auto* text = new QLabel(QString::fromUtf8("测试模式 · 复盘、收藏和进步单独保存"), this);
    text->setTextFormat(Qt::PlainText);
    text->setFont(font);
    Look::setForeground(*text, Look::orange());

    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch(1);
}

} // namespace Corvale
