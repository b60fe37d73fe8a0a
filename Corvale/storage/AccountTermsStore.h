#pragma once

#include "Corvale/storage/AccountTermsReceipt.h"
#include "Platform/Defaults.h"

#include <QString>

#include <optional>
#include <utility>

namespace Corvale {

// One terms receipt per backend environment and account, stored as the
// receipt's JSON (a data value) under "consent.account.<scope>.<user ID>".
// `scope` is the environment word of the backend in use ("staging" or
// "production"). Nothing here reports an error.
class AccountTermsStore {
public:
    explicit AccountTermsStore(Platform::Defaults defaults)
        : defaults_(std::move(defaults))
    {
    }

    // Stores a receipt for the current terms version accepted at `at`,
    // replacing any earlier one; writes nothing if it cannot be encoded.
    void record(const QString& userID, const QString& scope, AccountTermsReceipt::Date at);

    // The stored receipt; none when absent or undecodable (a bad value is
    // left where it is).
    std::optional<AccountTermsReceipt> receipt(const QString& userID, const QString& scope) const;

    void remove(const QString& userID, const QString& scope);

private:
    Platform::Defaults defaults_;
};

} // namespace Corvale
