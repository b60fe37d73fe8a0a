#pragma once

#include "Murmuro/tts-text/TtsPhoneticOverride.h"
#include "Murmuro/tts-text/TtsPreprocessingResult.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Murmuro {

struct TtsTrackedText;

// Rewrites the text of one speech-synthesis request into plain, speakable
// English for the Kokoro chunker: SSML elements, thousands separators,
// ranges, currencies, clock times, decimals, units, abbreviations, alias
// links and whole numbers are read aloud, and inline phonetic spans become
// the bare word plus a pronunciation. Pure functions over values: no state,
// no logging, no failure; any thread, any number at a time.
class TtsTextPreprocessor {
public:
    // Abbreviation (matched case-sensitively) to the unit's name.
    using UnitTable = std::vector<std::pair<std::string, std::string>>;

    struct PhoneticReplacement {
        std::string text;
        std::vector<TtsPhoneticOverride> overrides;
    };

    struct PhonemeTokens {
        // Cut at whitespace; the whole string when it has fewer than two pieces.
        std::vector<std::string> tokens;
        // One entry per Unicode scalar.
        std::vector<std::string> scalarTokens;
    };

    // The whole pipeline. Every pronunciation is addressed to the word atom
    // (as the chunker counts them) of the returned text that it was written
    // for, however the steps in between changed the number of words.
    static TtsPreprocessingResult preprocessDetailed(const std::string& text);

    // ---- Numbers, units, currencies, times and abbreviations ----

    static std::string processCurrencies(const std::string& text);
    static std::string processTimes(const std::string& text);
    static std::string processDecimalNumbers(const std::string& text);
    static std::string processUnits(const std::string& text, const UnitTable& units);
    static std::string processCommonAbbreviations(const std::string& text);
    static std::string spellOutWholeNumbers(const std::string& text);
    // The plural of a unit name ("inches", "feet"); names that are already
    // plural ("pounds", "degrees Celsius") stay as they are.
    static std::string pluralize(const std::string& name);

    static const UnitTable& weightUnits();
    static const UnitTable& volumeUnits();
    static const UnitTable& lengthUnits();
    static const UnitTable& temperatureUnits();
    static const UnitTable& timeUnits();
    // Abbreviation (matched case-insensitively) to its expansion, in the
    // order they are applied.
    static const UnitTable& commonAbbreviations();

    // ---- Alias links and inline phonetic spans ----

    // "[text](alias)" becomes the alias; "[word](/phonemes/)" stays.
    static std::string processAliasReplacement(const std::string& text);
    // "[word](/phonemes/)" becomes the word; each gives an override indexed
    // by the span word counter (WordAccumulator) over the returned text.
    static PhoneticReplacement processPhoneticReplacement(const std::string& text);
    static PhonemeTokens tokenizePhonemeString(const std::string& phonemes);

    // Both lists in ascending wordIndex; at equal index SSML first. Nothing
    // is dropped.
    static std::vector<TtsPhoneticOverride> mergePhoneticOverrides(
        const std::vector<TtsPhoneticOverride>& ssmlOverrides,
        const std::vector<TtsPhoneticOverride>& markdownOverrides);

    // U+0027, U+02BC, U+201B, U+2035, U+2032: characters that count as part
    // of a word for the override word counters (also the SSML step's).
    static bool isPhoneticApostrophe(std::u16string_view character);

private:
    struct PhoneticSpan {
        std::u16string word;
        std::string raw;
        PhonemeTokens tokens;
        // Character index after the closing parenthesis.
        std::size_t nextIndex = 0;
    };

    struct TrackedSpans {
        std::vector<TtsPhoneticOverride> overrides;
        // Where each override's word begins and ends in the rewritten text.
        std::vector<std::int32_t> wordStarts;
        std::vector<std::int32_t> wordEnds;
    };

    static std::u16string foldQuotes(std::u16string text);
    static void removeThousandsSeparators(TtsTrackedText& text);
    static void readNumberRanges(TtsTrackedText& text);
    static void processCurrencies(TtsTrackedText& text);
    static void processTimes(TtsTrackedText& text);
    static void processDecimalNumbers(TtsTrackedText& text);
    // Clock times with "am"/"pm" ("3:30pm", "5 pm", "9 a.m.") and 24-hour
    // times ("14:00", "09:15"), both left as the 12-hour hour and minute in
    // digits followed by "a m" or "p m": "14:30" reads "two thirty p m". A
    // 24-hour time is one whose hour is 13 to 23 or is written with a leading
    // zero; 1:00 to 12:59 without either stay for processTimes.
    static void processDayTimes(TtsTrackedText& text);
    // "20%" and "3.5 %" end in the word "percent".
    static void processPercentages(TtsTrackedText& text);
    // "21st" reads "twenty-first"; "1990s" "nineteen nineties", "the 90s"
    // "the nineties"; "Q3" and "H1" keep their letter before the number.
    static void processOrdinals(TtsTrackedText& text);
    static void processDecades(TtsTrackedText& text);
    static void processQuarters(TtsTrackedText& text);
    static void processUnits(TtsTrackedText& text, const UnitTable& units);
    static void processCommonAbbreviations(TtsTrackedText& text);
    static void processAliasReplacement(TtsTrackedText& text);
    static void spellOutWholeNumbers(TtsTrackedText& text);
    static TrackedSpans processPhoneticReplacement(TtsTrackedText& text);

    // `characters` are the characters of the text; `start` the index of a "[".
    static std::optional<PhoneticSpan> parsePhoneticSpan(
        const std::vector<std::u16string_view>& characters, std::size_t start);

    // The index of the word atom of `text` (as the chunker's tokenizeAtoms
    // counts them) at each position: the atom that a word beginning there
    // belongs to, or the next one.
    static std::vector<std::int64_t> chunkerWordIndexes(
        std::u16string_view text, const std::vector<std::int32_t>& positions);
    // Addresses each override to the chunker's word atoms of the final text
    // it was written for: its first word and how many it covers. One written
    // for no word at all is addressed past the last word, so the chunker
    // reports it unused instead of giving it to the next word.
    static void locateOverrides(std::vector<TtsPhoneticOverride>& overrides, std::u16string_view text,
        std::vector<std::int32_t> starts, const std::vector<std::int32_t>& ends);
};

} // namespace Murmuro
