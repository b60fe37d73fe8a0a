/*
 * Formats a double with a fixed number of fraction digits through ICU's NumberFormatter for a
 * locale or ICU's default. If ICU reports failure, it writes the number with snprintf's "%.*f"
 * instead, widened to UTF-16.
 */
#include "Platform/text/NumberFormatting.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cstdio>

namespace Platform::text {

namespace {

std::u16string posixForm(double value, int fractionLength)
{
    char buffer[512];
    // snprintf returns the length it would have written, so the kept length is capped at the
    // buffer size less its terminator; a negative return keeps nothing.
    const int written = std::snprintf(buffer, sizeof buffer, "%.*f", fractionLength, value);
    const std::string text(buffer, written > 0 ? std::min<std::size_t>(written, sizeof buffer - 1) : 0);
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::u16string formattedNumber(double value, int fractionLength, const std::optional<std::string>& localeIdentifier)
{
    // ICU accepts 0...999 fraction digits.
    const int digits = std::clamp(fractionLength, 0, 999);
    const icu::Locale locale = localeIdentifier ? icu::Locale(localeIdentifier->c_str()) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // One status goes through formatDouble and toString, so a failure in either reaches the check
    // below.
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(locale)
                                        .precision(icu::number::Precision::fixedFraction(digits))
                                        .formatDouble(value, status)
                                        .toString(status);
    if (U_FAILURE(status)) {
        // Capping at 100 digits keeps the fallback within 512 bytes: at most 309 integer digits,
        // sign, point and 100 fraction digits.
        return posixForm(value, std::min(digits, 100));
    }
    // ICU's UTF-16 units are read as char16_t and copied into the result.
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length()));
}

} // namespace Platform::text
