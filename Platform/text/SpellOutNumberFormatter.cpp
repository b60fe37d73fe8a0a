/*
 * Spells whole numbers in words through ICU's RuleBasedNumberFormat with spell-out rules, taken
 * per locale from a thread-local cache, so the formatter object holds only its locale id.
 */
#include "Platform/text/SpellOutNumberFormatter.h"

#include <unicode/locid.h>
#include <unicode/rbnf.h>

#include <map>
#include <memory>

namespace Platform::text {

namespace {

// ICU formatters are costly to create and not documented as safe to share
// between threads, so each thread keeps one per locale it has used.
const icu::RuleBasedNumberFormat* spellOutRules(const std::string& localeIdentifier)
{
    // Entries live until the thread ends; a locale whose rules fail to load is kept as a null
    // entry, so the costly attempt is made once per thread and string() then returns nothing.
    thread_local std::map<std::string, std::unique_ptr<icu::RuleBasedNumberFormat>> formatters;
    auto found = formatters.find(localeIdentifier);
    if (found == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::RuleBasedNumberFormat>(
            icu::URBNF_SPELLOUT, icu::Locale(localeIdentifier.c_str()), status);
        if (U_FAILURE(status)) {
            formatter.reset();
        }
        found = formatters.emplace(localeIdentifier, std::move(formatter)).first;
    }
    return found->second.get();
}

} // namespace

SpellOutNumberFormatter::SpellOutNumberFormatter(std::string localeIdentifier)
    : localeIdentifier_(std::move(localeIdentifier))
{
}

std::optional<std::string> SpellOutNumberFormatter::string(std::int64_t value) const
{
    const icu::RuleBasedNumberFormat* rules = spellOutRules(localeIdentifier_);
    if (rules == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString words;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    // The int64_t overload is used, so the value is not converted to double first.
    rules->format(static_cast<int64_t>(value), words, position, status);
    // An empty result counts as a failure.
    if (U_FAILURE(status) || words.isEmpty()) {
        return std::nullopt;
    }
    std::string result;
    words.toUTF8String(result);
    return result;
}

} // namespace Platform::text
