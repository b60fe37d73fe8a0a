#include "Corvale/ui/settings/SettingsPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace Corvale {

SettingsPicker::SettingsPicker(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    combo_ = new QComboBox(this);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    title_->setBuddy(combo_);
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addWidget(combo_);
    connect(combo_, &QComboBox::activated, this, &SettingsPicker::rowChosen);
}

void SettingsPicker::showRows(const QStringList& titles, int selected)
{
    const QSignalBlocker blocker(combo_);
    QStringList shown;
    for (int index = 0; index < combo_->count(); ++index) {
        shown << combo_->itemText(index);
    }
    if (shown != titles) {
        combo_->clear();
        combo_->addItems(titles);
    }
    combo_->setCurrentIndex(selected);
}

} // namespace Corvale
