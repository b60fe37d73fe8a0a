/*
 * Folds IPA tokens onto symbols a Kokoro vocabulary accepts, using a fixed table that maps single
 * IPA symbols and two-symbol sequences to Kokoro symbols. mapIPA walks the tokens left to right.
 * At each position it tries the token itself if allowed, then the token joined with the next as an
 * allowed symbol or a table key, then the token's own table entry. A table value is used only when
 * the allowed set contains it.
 */
#include "Murmuro/tts-text/PhonemeMapper.h"

#include <optional>
#include <unordered_map>

namespace Murmuro::PhonemeMapper {

namespace {

const std::unordered_map<std::string, std::string>& ipaTable()
{
    // The keys hold both single symbols and two-symbol sequences, so one lookup serves a joined
    // pair and a lone token. Several keys share a value, and some symbols map to themselves so
    // they pass whenever they are allowed.
    static const std::unordered_map<std::string, std::string> table {
        { "t\u0361\u0283", "\u02A7" },
        { "t\u0283", "\u02A7" },
        { "d\u0361\u0292", "\u02A4" },
        { "d\u0292", "\u02A4" },
        { "\u0283", "\u0283" },
        { "\u0292", "\u0292" },
        { "\u03B8", "\u03B8" },
        { "\u00F0", "\u00F0" },
        { "\u0279", "r" },
        { "\u027E", "t" },
        { "\u026B", "l" },
        { "\u014B", "\u014B" },
        { "\u00E6", "\u00E6" },
        { "\u0251", "\u0251" },
        { "\u0252", "\u0251" },
        { "\u028C", "\u028C" },
        { "\u026A", "\u026A" },
        { "i", "i" },
        { "\u028A", "\u028A" },
        { "u", "u" },
        { "\u0259", "\u0259" },
        { "\u025A", "\u025A" },
        { "\u025D", "\u025D" },
        { "\u025B", "\u025B" },
        { "e", "e" },
        { "o", "o" },
        { "\u0254", "\u0254" },
        { "e\u026A", "e" },
        { "o\u028A", "o" },
        { "a\u026A", "a" },
        { "a\u028A", "a" },
        { "\u0254\u026A", "\u0254" },
    };
    return table;
}

// The Kokoro symbol the table gives for `ipa`, when the model accepts it.
std::optional<std::string> allowedTableValue(const std::string& ipa, const PhonemeSet& allowed)
{
    const auto found = ipaTable().find(ipa);
    if (found == ipaTable().end() || !allowed.contains(found->second))
        return std::nullopt;
    return found->second;
}

} // namespace

std::vector<std::string> mapIPA(const std::vector<std::string>& tokens, const PhonemeSet& allowed)
{
    std::vector<std::string> mapped;
    std::size_t index = 0;
    while (index < tokens.size()) {
        const std::string& token = tokens[index];
        // An allowed symbol is never joined with its successor, even where the
        // pair would fold ("t" then "ʃ" stays two tokens when "t" is allowed).
        if (allowed.contains(token)) {
            mapped.push_back(token);
            ++index;
            continue;
        }
        if (index + 1 < tokens.size()) {
            const std::string pair = token + tokens[index + 1];
            if (allowed.contains(pair)) {
                mapped.push_back(pair);
                index += 2;
                continue;
            }
            // A pair found in the table uses up both tokens even when its value matches neither
            // token.
            if (auto value = allowedTableValue(pair, allowed)) {
                mapped.push_back(std::move(*value));
                index += 2;
                continue;
            }
        }
        // A token that is not allowed, not paired and not in the table is dropped; index still
        // advances, so the loop always ends.
        if (auto value = allowedTableValue(token, allowed))
            mapped.push_back(std::move(*value));
        ++index;
    }
    return mapped;
}

} // namespace Murmuro::PhonemeMapper
