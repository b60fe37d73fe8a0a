#pragma once

#include <QMessageBox>

namespace Corvale {

// Asks whether to continue the earlier session although paragraphs of the
// open one could not be saved: "仍然继续上次内容" or "保留当前转写". Escape,
// Return and closing the box keep the current transcript, since losing
// paragraphs takes a deliberate click.
class RecoveryLossQuestionView final : public QMessageBox {
    Q_OBJECT

public:
    explicit RecoveryLossQuestionView(int unsavedTurnCount, QWidget* parent = nullptr);

    // The count asked about changed while the question stood.
    void setUnsavedTurnCount(int unsavedTurnCount);

    QAbstractButton* recoverButton() const { return recover_; }

Q_SIGNALS:
    void recoverChosen();
    void keepChosen();

private:
    QAbstractButton* recover_ = nullptr;
};

} // namespace Corvale
