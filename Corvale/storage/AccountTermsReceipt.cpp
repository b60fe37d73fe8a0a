/*
 * Converts a terms receipt to and from JSON. acceptedAt is written by encodeDate and read back as
 * a double, which is range-checked before decodeDate turns it into a date.
 */
#include "Corvale/storage/AccountTermsReceipt.h"

#include <cmath>

namespace Corvale {

namespace {

// Seconds since 2001 a system_clock time point holds (about ±250 years);
// beyond them the conversion would overflow.
constexpr double kLatestSeconds = 8.2e9;

} // namespace

Platform::json::Json AccountTermsReceipt::toJson() const
{
    return {
        { "version", version.toStdString() },
        { "acceptedAt", Platform::json::encodeDate(acceptedAt) },
        { "appVersion", appVersion.toStdString() },
    };
}

AccountTermsReceipt AccountTermsReceipt::fromJson(const Platform::json::Json& json)
{
    using namespace Platform::json;
    const auto seconds = require<double>(json, "acceptedAt");
    // Written as !(x < limit) so that NaN, which fails every comparison, is rejected too. For
    // example, 9e9 is not below 8.2e9, so it throws dataCorrupted.
    if (!(std::fabs(seconds) < kLatestSeconds)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Date out of range for \"acceptedAt\"");
    }
    // A braced list evaluates left to right, so version is required before appVersion, and both
    // come after the date check.
    return {
        QString::fromStdString(require<std::string>(json, "version")),
        decodeDate(seconds),
        QString::fromStdString(require<std::string>(json, "appVersion")),
    };
}

} // namespace Corvale
