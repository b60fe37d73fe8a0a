#pragma once

#include <QMessageBox>

namespace Corvale {

// The question about an unsubmitted workday from an earlier run. It has no
// escape button, so Escape and the window's close button leave it standing:
// only a click on one of its two answers ends it, never a discard by
// accident.
class RecoveryAlertView final : public QMessageBox {
    Q_OBJECT

public:
    explicit RecoveryAlertView(const QString& message, QWidget* parent = nullptr);

    QAbstractButton* recoverButton() const { return recover_; }
    QAbstractButton* discardButton() const { return discard_; }

Q_SIGNALS:
    void recoverChosen();
    void discardChosen();

private:
    QAbstractButton* recover_ = nullptr;
    QAbstractButton* discard_ = nullptr;
};

} // namespace Corvale
