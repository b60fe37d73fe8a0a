#pragma once

#include "Corvale/account/LoginField.h"

#include <QString>

#include <optional>

namespace Corvale {

namespace account {
class BackendAccountModel;
}

// The sign-in form's texts and rules, without widgets: its two error lines,
// where each way of submitting puts the focus and which account operation it
// starts, and when leaving the e-mail field reveals that field's error line.
//
// Its state is only whether each error line may show. Submitting and leaving
// the e-mail field set those flags; nothing clears them while the form
// exists, so once shown a line follows the field's contents. Whatever the
// form starts, the account model words the outcome in its own message.
class SignInForm {
public:
    enum class Operation {
        none,
        // account::BackendAccountModel::requestCode(); focus then goes to
        // focusAfterCodeRequest, whatever the outcome.
        requestCode,
        // account::BackendAccountModel::signIn(); nothing follows it.
        signIn,
    };

    struct Step {
        // Where the focus goes now; none leaves it where it is.
        std::optional<LoginField> focus;
        Operation operation = Operation::none;

        bool operator==(const Step&) const = default;
    };

    static constexpr LoginField focusAfterCodeRequest = LoginField::code;

    static QString heading();
    // The gate's own large title already says what the heading would.
    static bool showsHeading(bool loginGate) noexcept { return !loginGate; }
    static QString introduction();
    static QString emailPlaceholder();
    static QString codePlaceholder();
    static QString notice();
    static QString legalLinkTitle();
    static QString submitTitle();

    bool showsEmailValidation() const noexcept { return showEmailValidation_; }
    bool showsCodeValidation() const noexcept { return showCodeValidation_; }

    // Return in the e-mail field, or the send-code button. A refusal of the
    // model (busy, a resend wait) sends nothing and says nothing: the button
    // shows the wait.
    Step submitEmail(const account::BackendAccountModel& model);
    // Return in the code field, or "同意并登录". The first field at fault
    // takes the focus.
    Step submitLogin(const account::BackendAccountModel& model);
    // The focus moved from `old` to `now` (none: no field of the form).
    void focusChanged(std::optional<LoginField> old, std::optional<LoginField> now);

    // The red line under each field for its current text; empty while none
    // shows.
    QString emailError(const QString& email) const;
    QString codeError(const QString& code) const;

private:
    bool showEmailValidation_ = false;
    bool showCodeValidation_ = false;
};

} // namespace Corvale
