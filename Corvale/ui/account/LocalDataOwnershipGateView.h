#pragma once

#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/shell/LocalDataOwnershipGateContent.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace Corvale {

class LocalDataOwnershipGateModel;

// The screen before the local data while it does not belong to the
// signed-in account: what the situation is and the ways out that fit it —
// confirm the data for the account, clear it (after a confirmation) and
// enter, or sign in with another account. Each time it comes on screen it
// starts afresh and has the ownership decided again; the window leaves it
// once the ownership allows the account in.
class LocalDataOwnershipGateView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 540;

    explicit LocalDataOwnershipGateView(ContentViewServices services, QWidget* parent = nullptr);

    LocalDataOwnershipGateModel& model() const { return *model_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QLabel* accountLine() const { return account_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* clearErrorLabel() const { return clearError_; }
    // The visible buttons, left to right.
    std::vector<QPushButton*> buttons() const;
    // The clear confirmation while it stands.
    QMessageBox* clearConfirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeColumn();
    void render();
    void askToClear();

    LocalDataOwnershipGateModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QLabel* account_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* claim_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* switchAccount_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* clearError_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Corvale
