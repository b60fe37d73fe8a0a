#pragma once

#include "Corvale/storage/LocalDataAccessStatus.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// What the local-data ownership gate says and offers for the ownership
// status and the signed-in account, decided without widgets.
struct LocalDataOwnershipGateContent {
    enum class Button {
        // "确认用于当前账号": the data becomes the signed-in account's.
        claim,
        // "清除本机资料并进入": asks, then wipes the data for the account.
        clear,
        // "换个账号登录": signs out, then decides afresh.
        switchAccount,
        // "重试": checks the saved sign-in again, then decides afresh.
        retry,
    };

    // What the gate reads of the models.
    struct Inputs {
        LocalDataAccessStatus status = LocalDataAccessStatus::unavailable;
        bool signedIn = false;
        std::optional<QString> verifiedEmail = std::nullopt;
        std::optional<QString> accountID = std::nullopt;
        // The ownership model's explanation; empty when it has none.
        QString message {};
        // The last failed clear; empty when there is none.
        QString clearError {};
    };

    QString title {};
    // Blank for `allowed`.
    QString body {};
    // "当前账号：…", only while a claim is asked for and the account is known.
    std::optional<QString> accountLine = std::nullopt;
    // What the user can do while a claim waits for a sign-in that could not
    // be confirmed yet (offline at launch); secondary style, below the body.
    std::optional<QString> note = std::nullopt;
    // Orange, above the buttons.
    std::optional<QString> message = std::nullopt;
    // Left to right.
    std::vector<Button> buttons {};
    // Orange, below the buttons.
    std::optional<QString> clearError = std::nullopt;

    bool operator==(const LocalDataOwnershipGateContent&) const = default;

    static LocalDataOwnershipGateContent of(const Inputs& inputs);

    static QString buttonTitle(Button button);
    // The clear confirmation.
    static QString clearConfirmationTitle();
    static QString clearConfirmationMessage();
    static QString clearConfirmationCancelTitle();
    static QString clearConfirmationConfirmTitle();
    static QString clearFailedMessage();
};

} // namespace Corvale
