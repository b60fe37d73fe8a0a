#pragma once

#include <QMessageBox>

namespace Corvale {

struct SettingsAlertContent;

// A window-modal alert of the settings: the title as its text, the message
// under it, the confirming button and "取消" (which Escape and Return
// answer). Deleted once closed.
class SettingsAlertBox final : public QMessageBox {
    Q_OBJECT

public:
    SettingsAlertBox(const SettingsAlertContent& content, QWidget* parent);

    QAbstractButton* confirmButton() const { return confirm_; }
    QAbstractButton* cancelButton() const { return cancel_; }

Q_SIGNALS:
    // The confirming button was clicked; sent before the alert closes.
    void confirmed();

private:
    QAbstractButton* confirm_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

} // namespace Corvale
