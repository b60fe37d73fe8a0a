#pragma once

#include "Corvale/account/LoginField.h"
#include "Corvale/account/SignInForm.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/SingleSheet.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace Corvale {

class ReviewOutcomes;

namespace account {
class BackendAccountModel;
}

// The sign-in form of the account page: the e-mail address, the six-digit
// code with its send button and resend countdown, the terms, and "同意并登录".
// The fields are bound both ways to the account model's email and code; the
// code keeps only its first six ASCII digits. The whole form is disabled
// while the model is busy. The operations it starts run to their end even
// when the form goes; their outcome shows in the model's message.
class SignInFormView final : public CardFrame {
    Q_OBJECT

public:
    // `loginGate`: the form stands on the sign-in gate, whose title already
    // says "登录 / 注册". The terms sheet reads the cloud review of
    // `outcomes`.
    SignInFormView(
        account::BackendAccountModel& model, ReviewOutcomes& outcomes, bool loginGate, QWidget* parent = nullptr);

    // What the once-a-second timer runs while the form is on screen: the
    // send button against the model's clock.
    void tick();

    // The form's field with keyboard focus, as the form tracks it.
    std::optional<LoginField> focusedField() const noexcept { return focused_; }

    QLabel* headingLabel() const { return heading_; }
    QLineEdit* emailField() const { return email_; }
    QLabel* emailErrorLabel() const { return emailError_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* sendCodeButton() const { return sendCode_; }
    QLabel* codeErrorLabel() const { return codeError_; }
    QPushButton* legalLinkButton() const { return legalLink_; }
    QPushButton* submitButton() const { return submit_; }
    QTimer* countdownTimer() const { return countdown_; }
    // The terms sheet while it is shown, else null.
    LegalNoticeView* legalNotice() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addFields();
    void addTerms();
    void render();
    void renderSendButton();
    void submitEmail();
    void submitLogin();
    void perform(const SignInForm::Step& step);
    void focusField(LoginField field);
    void setFocused(std::optional<LoginField> field);
    void showLegalNotice();

    static QCoro::Task<> requestCodeThenFocus(account::BackendAccountModel* model, QPointer<SignInFormView> form);

    account::BackendAccountModel& model_;
    ReviewOutcomes& outcomes_;
    SignInForm form_;
    std::optional<LoginField> focused_;
    QLabel* heading_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* emailError_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* sendCode_ = nullptr;
    QLabel* codeError_ = nullptr;
    QPushButton* legalLink_ = nullptr;
    QPushButton* submit_ = nullptr;
    QTimer* countdown_ = nullptr;
    SingleSheet<LegalNoticeView> legalNotice_;
};

} // namespace Corvale
