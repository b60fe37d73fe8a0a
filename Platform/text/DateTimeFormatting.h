#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Platform::text {

// A moment as the user reads it: ICU's medium date style and short time
// style for the locale ("12.12.2026, 16:37" in de_DE), in one time zone.
//
// `localeIdentifier` is an ICU locale id ("en_US", "de_DE"); none means the
// process's current ICU default locale, which start-up makes the interface
// locale (InterfaceLocale.h). `timeZoneID` is an IANA id
// ("Europe/Berlin"); none means ICU's default zone. An unknown zone formats
// as UTC. Never fails: should ICU be unable to format, the moment comes back
// as UTC in the form "2026-12-12 16:37".
std::u16string mediumDateShortTime(std::chrono::system_clock::time_point time,
    const std::optional<std::string>& localeIdentifier = std::nullopt,
    const std::optional<std::string>& timeZoneID = std::nullopt);

// The same with ICU's full date style, which adds the weekday and spells the
// month ("Samstag, 12. Dezember 2026 um 16:37" in de_DE); locale, zone and
// fallback as above.
std::u16string fullDateShortTime(std::chrono::system_clock::time_point time,
    const std::optional<std::string>& localeIdentifier = std::nullopt,
    const std::optional<std::string>& timeZoneID = std::nullopt);

} // namespace Platform::text
