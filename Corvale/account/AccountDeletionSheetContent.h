#pragma once

#include "Corvale/account/ResendButton.h"

#include <QString>

#include <optional>

namespace Corvale {

class AccountDeletionModel;

namespace account {
class BackendAccountModel;
}

// What the account deletion section shows: the page's "注销账号…" button and
// the confirmation sheet it opens, as a function of the account model, the
// deletion model and the sheet's two fields. While the deletion model is
// busy the whole sheet is disabled, shows a spinner and cannot be
// dismissed; closing it by any means other than "永久注销" runs nothing.
struct AccountDeletionSheetContent {
    // Only a signed-in account whose backend offers deletion has the button.
    static bool showsPageButton(const account::BackendAccountModel& account);
    static bool pageButtonEnabled(const account::BackendAccountModel& account, const AccountDeletionModel& deletion);

    // The sheet closes after a submit that ended with a deletion status; a
    // failed one keeps it open with the fields as typed.
    static bool closesAfterSubmit(const AccountDeletionModel& deletion);

    // The deletion model runs an operation: spinner on, sheet disabled and
    // not dismissible.
    bool busy = false;
    // The verified address and the signed-in account, both needed to verify
    // again; without them the sheet only offers "关闭".
    std::optional<QString> email = std::nullopt;
    std::optional<QString> accountID = std::nullopt;
    ResendButton sendButton = {};
    // "永久注销": not busy, the phrase typed exactly and a six-digit code.
    bool submitEnabled = false;
    // The deletion model's sentence in the notice banner; empty hides it.
    QString notice = {};
    bool noticeIsError = false;

    bool verifies() const noexcept { return email && accountID; }

    static AccountDeletionSheetContent of(const account::BackendAccountModel& account,
        const AccountDeletionModel& deletion, const QString& code, const QString& confirmation);

    static QString pageButtonTitle();
    static QString title();
    static QString warning();
    static QString localDataNote();
    static QString codePlaceholder();
    static QString confirmationPlaceholder();
    static QString cancelTitle();
    static QString submitTitle();
    static QString closeTitle();
};

} // namespace Corvale
