#pragma once

#include <optional>
#include <string>

namespace Platform::text {

// A number as the user reads it: ICU's NumberFormatter for the locale with
// exactly `fractionLength` fraction digits and otherwise the locale's default
// settings (its decimal separator, grouping and minus sign), halves rounded
// to even as ICU does by default.
//
// `localeIdentifier` is an ICU locale id ("en_US", "de_DE"); none means the
// process's current ICU default locale, read on every call so a change of the
// default is followed. Never fails: should ICU be unable to format (missing
// locale data), the value comes back in the POSIX form ("3.2").
std::u16string formattedNumber(
    double value, int fractionLength, const std::optional<std::string>& localeIdentifier = std::nullopt);

} // namespace Platform::text
