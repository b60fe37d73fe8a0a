#pragma once

#include "Corvale/library-ui/SettingsPickerRow.h"

#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;

namespace Corvale {

// A settings picker drawn as a pop-up: its title at the leading edge, the
// rows in a combo box at the trailing edge. Its rows are replaced on every
// render; a selection that matches no row shows an empty box.
class SettingsPicker final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPicker(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QComboBox* comboBox() const { return combo_; }

    // Shows `rows`, the one tagged `selection` chosen; reports no choice.
    template <typename Tag> void setRows(const std::vector<SettingsPickerRow<Tag>>& rows, const Tag& selection)
    {
        QStringList titles;
        int selected = -1;
        for (const SettingsPickerRow<Tag>& row : rows) {
            if (selected < 0 && row.tag == selection) {
                selected = static_cast<int>(titles.size());
            }
            titles << row.title;
        }
        showRows(titles, selected);
    }

    // Row `index` of the rows last set can be chosen, or, with a reason, is
    // greyed out, refused by the pop-up, and tells the reason as its tool
    // tip. Rows start choosable whenever their texts change.
    void setRowUnavailable(int index, const std::optional<QString>& reason);
    bool isRowChoosable(int index) const;

Q_SIGNALS:
    // The user chose the row at `index` of the rows last set.
    void rowChosen(int index);

private:
    void showRows(const QStringList& titles, int selected);

    QLabel* title_ = nullptr;
    QComboBox* combo_ = nullptr;
};

} // namespace Corvale
