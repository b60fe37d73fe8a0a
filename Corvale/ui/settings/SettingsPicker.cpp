/*
 * Puts a title label and a combo box in one row and reports the user's choices as row indexes.
 * showRows replaces the items only when their texts differ, so an unchanged render keeps each
 * row's enabled state and tool tip.
 */
#include "Corvale/ui/settings/SettingsPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStandardItemModel>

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
    // activated fires for user choices only, not for setCurrentIndex, so renders are not echoed
    // back as choices.
    connect(combo_, &QComboBox::activated, this, &SettingsPicker::rowChosen);
}

void SettingsPicker::showRows(const QStringList& titles, int selected)
{
    // Blocked so that clearing, refilling and selecting send no index signals while a render runs.
    const QSignalBlocker blocker(combo_);
    QStringList shown;
    for (int index = 0; index < combo_->count(); ++index) {
        shown << combo_->itemText(index);
    }
    if (shown != titles) {
        combo_->clear();
        combo_->addItems(titles);
    }
    // A selection of -1, meaning no row matched, leaves the box empty.
    combo_->setCurrentIndex(selected);
}

void SettingsPicker::setRowUnavailable(int index, const std::optional<QString>& reason)
{
    // A combo box keeps its rows in a standard item model unless given
    // another; this one never is.
    auto* model = qobject_cast<QStandardItemModel*>(combo_->model());
    // An index out of range gives no item, and the call does nothing.
    QStandardItem* item = model ? model->item(index) : nullptr;
    if (item == nullptr) {
        return;
    }
    item->setEnabled(!reason.has_value());
    item->setToolTip(reason.value_or(QString()));
}

bool SettingsPicker::isRowChoosable(int index) const
{
    const QModelIndex row = combo_->model()->index(index, 0);
    // Both flags are checked, because a row lacking either cannot be chosen from the pop-up.
    return row.isValid() && (combo_->model()->flags(row) & Qt::ItemIsEnabled)
        && (combo_->model()->flags(row) & Qt::ItemIsSelectable);
}

} // namespace Corvale
