/*
 * Stores, reads and removes one JSON-encoded terms receipt per scope and user in
 * Platform::Defaults, under a key built from both.
 */
#include "Corvale/storage/AccountTermsStore.h"

#include "Corvale/storage/ConsentStore.h"

#include <string>

namespace Corvale {

namespace {

std::string key(const QString& userID, const QString& scope)
{
    // For example, scope "production" and user "u1" give "consent.account.production.u1".
    return "consent.account." + scope.toStdString() + "." + userID.toStdString();
}

} // namespace

void AccountTermsStore::record(const QString& userID, const QString& scope, AccountTermsReceipt::Date at)
{
    // Every receipt records the current terms version and application version; only the time comes
    // from the caller.
    const AccountTermsReceipt receipt { AccountTermsReceipt::currentVersion, at, ConsentStore::applicationVersion() };
    std::string encoded;
    try {
        encoded = Platform::json::write(receipt.toJson());
    } catch (const Platform::json::EncodingError&) {
        // An encoding failure returns before writing, leaving any earlier receipt in place.
        return;
    }
    defaults_.set(Platform::Defaults::Data(encoded.begin(), encoded.end()), key(userID, scope));
}

std::optional<AccountTermsReceipt> AccountTermsStore::receipt(const QString& userID, const QString& scope) const
{
    const auto data = defaults_.dataForKey(key(userID, scope));
    if (!data) {
        return std::nullopt;
    }
    try {
        // A DecodingError thrown while reading the stored bytes also gives none.
        return AccountTermsReceipt::fromJson(Platform::json::parse(std::string(data->begin(), data->end())));
    } catch (const Platform::json::DecodingError&) {
        return std::nullopt;
    }
}

void AccountTermsStore::remove(const QString& userID, const QString& scope)
{
    defaults_.removeObjectForKey(key(userID, scope));
}

} // namespace Corvale
