#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace Corvale {

class AccountDeletionModel;
class ActivityIndicator;
class OperationNotice;

namespace account {
class BackendAccountModel;
}

// The confirmation sheet of an account deletion, window-modal over the page
// that opened it: what deletion means, a fresh e-mail code with its resend
// countdown, the typed phrase "注销账号", then "永久注销". Its fields start
// empty with every opening. While the deletion model is busy everything is
// disabled and the sheet cannot be dismissed; "取消", "关闭", Escape and the
// window's close button only close it. After a submit that the backend
// holds, the sheet closes itself.
class AccountDeletionSheet final : public QDialog {
    Q_OBJECT

public:
    AccountDeletionSheet(
        account::BackendAccountModel& account, AccountDeletionModel& deletion, QWidget* parent = nullptr);

    static constexpr int sheetWidth = 480;

    // What the once-a-second timer runs: the send button against the
    // deletion model's clock.
    void tick();

    ActivityIndicator* spinner() const { return spinner_; }
    QLabel* emailLabel() const { return email_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* sendCodeButton() const { return sendCode_; }
    QLineEdit* confirmationField() const { return confirmation_; }
    OperationNotice* notice() const { return notice_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* closeButton() const { return close_; }
    QTimer* countdownTimer() const { return countdown_; }

public Q_SLOTS:
    // Escape: dismissal, refused while the model is busy.
    void reject() override;

private:
    void addTexts(QWidget* content);
    void addVerification(QWidget* content);
    void render();
    void renderSendButton();
    void sendCode();
    void submit();
    // Closed for good, as "取消" closes it.
    void dismiss();

    static QCoro::Task<> submitThenClose(AccountDeletionModel* deletion, QPointer<AccountDeletionSheet> sheet,
        QString userID, QString email, QString code, QString confirmation);

    account::BackendAccountModel& account_;
    AccountDeletionModel& deletion_;
    QWidget* content_ = nullptr;
    ActivityIndicator* spinner_ = nullptr;
    QWidget* verification_ = nullptr;
    QLabel* email_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* sendCode_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    OperationNotice* notice_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer* countdown_ = nullptr;
};

} // namespace Corvale
