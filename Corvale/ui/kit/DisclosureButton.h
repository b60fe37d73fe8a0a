#pragma once

#include "Corvale/ui/kit/PlainRowButton.h"

class QLabel;

namespace Corvale {

// "接口详情" with a chevron: up while what it discloses is shown, down while
// it is hidden. Assistive technology reads its state as the accessible
// value "已展开" or "已折叠". A click flips the state.
class DisclosureButton final : public PlainRowButton {
    Q_OBJECT

public:
    DisclosureButton(const QString& title, QWidget* parent = nullptr);

    bool isExpanded() const noexcept { return expanded_; }
    void setExpanded(bool expanded);
    // The symbol shown now: "chevron.up" or "chevron.down".
    QString chevronSymbol() const;
    QString accessibleValue() const;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    bool expanded_ = false;
    QLabel* chevron_ = nullptr;
};

} // namespace Corvale
