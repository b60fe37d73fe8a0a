/*
 * Lays out the sign-in check screen: a stretch, an endless busy bar 180 px wide, the same text as
 * a secondary-coloured label, then a stretch. The two stretches keep both centred however tall the
 * view becomes, and the bar's accessible name repeats the label for screen readers.
 */
#include "Corvale/ui/account/SignInCheckView.h"

#include "Corvale/ui/kit/Look.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Corvale {

SignInCheckView::SignInCheckView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);

    // No range: the bar runs to and fro for as long as it is shown.
    auto* progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(180);
    progress->setAccessibleName(QString::fromUtf8("正在确认登录状态…"));
    layout->addWidget(progress, 0, Qt::AlignHCenter);

    auto* label = new QLabel(QString::fromUtf8("正在确认登录状态…"), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    Look::setForeground(*label, Look::secondaryText());
    layout->addWidget(label, 0, Qt::AlignHCenter);

    layout->addStretch(1);
}

} // namespace Corvale
