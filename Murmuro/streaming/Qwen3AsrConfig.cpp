/*
 * Maps each Language enumerator to one row of a fixed 30-row table, indexed by the enumerator's
 * integer value. Each row holds the short raw value, the English name and the one or two ids that
 * go in the middle of that language's instruction tokens. Text lookups scan the rows in
 * declaration order. The instruction sequences are built once, on first use, from a fixed prefix,
 * the row's middle ids and a fixed suffix, and are then returned by reference.
 */
#include "Murmuro/streaming/Qwen3AsrConfig.h"

#include "Platform/text/UnicodeScalars.h"

namespace Murmuro {

namespace {

using Language = Qwen3AsrConfig::Language;

// One row of the language table; both strings point at literals that live for the whole program.
struct Qwen3LanguageEntry {
    const char* rawValue;
    const char* englishName;
    std::vector<std::int32_t> middle;
};

// In declaration order.
const std::array<Qwen3LanguageEntry, 30>& qwen3LanguageTable()
{
    // Built on the first call as a function-local static, so the returned reference stays valid
    // afterwards. Row i must describe enumerator i, because every lookup indexes by the enum's
    // integer value.
    static const std::array<Qwen3LanguageEntry, 30> table { {
        { "zh", "Chinese", { 8449 } },
        { "en", "English", { 6364 } },
        { "yue", "Cantonese", { 56782, 26730 } },
        { "ar", "Arabic", { 17900 } },
        { "de", "German", { 6581 } },
        { "fr", "French", { 8620 } },
        { "es", "Spanish", { 14610 } },
        { "pt", "Portuguese", { 42322 } },
        { "id", "Indonesian", { 66986 } },
        { "it", "Italian", { 15333 } },
        { "ko", "Korean", { 15791 } },
        { "ru", "Russian", { 10479 } },
        { "th", "Thai", { 40764 } },
        { "vi", "Vietnamese", { 48416 } },
        { "ja", "Japanese", { 11411 } },
        { "tr", "Turkish", { 38703 } },
        { "hi", "Hindi", { 43083 } },
        { "ms", "Malay", { 80985 } },
        { "nl", "Dutch", { 19227 } },
        { "sv", "Swedish", { 54259 } },
        { "da", "Danish", { 39093 } },
        { "fi", "Finnish", { 56391 } },
        { "pl", "Polish", { 34827 } },
        { "cs", "Czech", { 51728 } },
        { "fil", "Filipino", { 66847 } },
        { "fa", "Persian", { 59181 } },
        { "el", "Greek", { 18173 } },
        { "hu", "Hungarian", { 57751 } },
        { "mk", "Macedonian", { 17067, 103881 } },
        { "ro", "Romanian", { 56949 } },
    } };
    return table;
}

// Precondition: language is one of the 30 enumerators, since the lookup is a plain index with no
// range check.
const Qwen3LanguageEntry& qwen3LanguageEntryOf(Language language)
{
    return qwen3LanguageTable()[static_cast<std::size_t>(language)];
}

// Example: English, with middle {6364}, gives the five prefix ids, then 6364, then the two suffix
// ids, nine in all; Cantonese and Macedonian give ten.
std::vector<std::int32_t> qwen3InstructionOf(const Qwen3LanguageEntry& entry)
{
    std::vector<std::int32_t> tokens { 3246, 56541, 279, 7461, 311 };
    tokens.insert(tokens.end(), entry.middle.begin(), entry.middle.end());
    tokens.insert(tokens.end(), { 1467, 13 });
    return tokens;
}

} // namespace

const std::array<Language, 30>& Qwen3AsrConfig::allLanguages()
{
    // Casts 0…29 to Language, which is declaration order because the enumerators have no explicit
    // values.
    static const std::array<Language, 30> languages = [] {
        std::array<Language, 30> all {};
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = static_cast<Language>(i);
        }
        return all;
    }();
    return languages;
}

std::string Qwen3AsrConfig::rawValue(Language language)
{
    return qwen3LanguageEntryOf(language).rawValue;
}

std::optional<Language> Qwen3AsrConfig::fromRawValue(const std::string& rawValue)
{
    for (const Language language : allLanguages()) {
        // Compares a C string with a std::string, so the characters are compared, not the
        // pointers.
        if (qwen3LanguageEntryOf(language).rawValue == rawValue) {
            return language;
        }
    }
    return std::nullopt;
}

std::string Qwen3AsrConfig::englishName(Language language)
{
    return qwen3LanguageEntryOf(language).englishName;
}

std::optional<Language> Qwen3AsrConfig::from(const std::string& text)
{
    // Every raw value is lower case, so lower-casing first lets "EN" match "en".
    const std::string lowered = Platform::text::lowercased(text);
    if (const auto language = fromRawValue(lowered)) {
        return language;
    }
    // Falls back to the English names, each lower-cased per comparison, so "english" and "ENGLISH"
    // both give english.
    for (const Language language : allLanguages()) {
        if (Platform::text::lowercased(englishName(language)) == lowered) {
            return language;
        }
    }
    return std::nullopt;
}

const std::vector<std::int32_t>& Qwen3AsrConfig::instructionTokens(Language language)
{
    // All 30 sequences are built together on the first call; later calls only index and return a
    // stable reference.
    static const std::array<std::vector<std::int32_t>, 30> taskTokens = [] {
        std::array<std::vector<std::int32_t>, 30> tokens;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            tokens[i] = qwen3InstructionOf(qwen3LanguageTable()[i]);
        }
        return tokens;
    }();
    return taskTokens[static_cast<std::size_t>(language)];
}

} // namespace Murmuro
