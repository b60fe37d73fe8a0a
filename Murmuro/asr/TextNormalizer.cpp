/*
 * Binds the optional "nemo_*" functions found in the running process at construction and sends
 * every normalisation through them, handing the input back unchanged when the required ones are
 * missing. Sentence normalisation first runs a pre-pass that rejoins the words with single spaces
 * when any word may stand for a symbol, then calls the span-limited or plain sentence function,
 * falling back step by step when a symbol is absent. Each string the library returns is copied
 * with ill-formed UTF-8 replaced by U+FFFD and then released through nemo_free_string. A
 * normalised result is compared by grapheme clusters, so an equivalent text keeps the original
 * result.
 */
#include "Murmuro/asr/TextNormalizer.h"

#include "Murmuro/shared/AppLogger.h"
#include "Platform/DescribeException.h"
#include "Platform/text/Graphemes.h"

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <vector>

namespace Murmuro {

namespace {

// Spoken words that may stand for a symbol or be meant as words.
constexpr std::array<std::string_view, 9> ambiguousWords { "period", "dash", "colon", "pipe", "slash", "dot", "plus",
    "hash", "percent" };

// dlsym yields null for an absent symbol, so callers test the cast function pointer against
// nullptr to learn whether the library exports it.
template <typename Function> Function lookUp(void* process, const char* name)
{
    return reinterpret_cast<Function>(dlsym(process, name));
}

// ASCII lower-casing decides membership exactly: the only non-ASCII character
// whose lower case is ASCII is the Kelvin sign, and no ambiguous word has a k.
bool isAmbiguous(std::string_view piece)
{
    std::string lowered(piece);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Matching is exact on the whole piece, so "Period" counts but "period." with its full stop
    // does not.
    for (const auto word : ambiguousWords) {
        if (lowered == word) {
            return true;
        }
    }
    return false;
}

// Splits on the space character only, never on tabs, and drops empty pieces: "a  b " gives "a" and
// "b". The loop runs while start <= size so that the piece after the last space is taken.
std::vector<std::string_view> piecesBetweenSpaces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// When the text holds an ambiguous word, its words are rejoined with single
// spaces; otherwise it is left exactly as it is.
std::string ambiguousWordPrePass(const std::string& text)
{
    const auto pieces = piecesBetweenSpaces(text);
    bool found = false;
    // Once found is true, the || stops isAmbiguous from being called for the remaining pieces.
    for (const auto piece : pieces) {
        found = found || isAmbiguous(piece);
    }
    // Without an ambiguous word, leading, trailing and repeated spaces all stay as they were.
    if (!found) {
        return text;
    }
    // Example: "  three  dash four " becomes "three dash four".
    std::string joined;
    for (const auto piece : pieces) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += piece;
    }
    return joined;
}

// The byte count of a well-formed sequence starting at `bytes`, or of the
// longest prefix of one (at least 1) when it is ill-formed, with validity.
std::pair<std::size_t, bool> utf8Sequence(const unsigned char* bytes, std::size_t available)
{
    // The caller must pass available >= 1, because the lead byte is read before any length check.
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        return { 1, true };
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF fall to the else branch and count as one invalid byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte range rules out overlong forms after E0 and surrogates after
        // ED; for four-byte leads it rules out overlongs after F0 and values above U+10FFFF after
        // F4.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return { 1, false };
    }
    std::size_t index = 1;
    // Stopping at available makes a sequence cut off by the end of the text come back as invalid.
    for (; index < length && index < available; ++index) {
        const unsigned char byte = bytes[index];
        const bool inRange = index == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!inRange) {
            break;
        }
    }
    // Example: E2 82 then 41 stops at index 2 and returns {2, false}, so E2 82 becomes one U+FFFD
    // and 41 is read next.
    return { index, index == length };
}

// A copy of a NUL-terminated text in which every maximal ill-formed
// subsequence becomes U+FFFD.
std::string repairedUtf8(const char* text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = std::strlen(text);
    std::string repaired;
    // This is only a size hint, since each replacement character takes three bytes.
    repaired.reserve(size);
    for (std::size_t offset = 0; offset < size;) {
        const auto [length, valid] = utf8Sequence(bytes + offset, size - offset);
        if (valid) {
            repaired.append(text + offset, length);
        } else {
            repaired += "\xEF\xBF\xBD";
        }
        offset += length;
    }
    return repaired;
}

// The normaliser writes to the system log only (below warning, so no
// standard-error line), under the subsystem "Murmuro".
const AppLogger& itnLogger()
{
    static const AppLogger instance("Murmuro", "ITN");
    return instance;
}

bool canonicallyEqual(const std::string& first, const std::string& second)
{
    // Identical bytes return early, before any Unicode data is needed.
    if (first == second) {
        return true;
    }
    try {
        return Platform::text::graphemeClusters(first) == Platform::text::graphemeClusters(second);
    } catch (...) {
        // Without Unicode data only identical bytes count as equal.
        itnLogger().notice("Comparing without Unicode data: " + Platform::describeCurrentException());
        return false;
    }
}

} // namespace

TextNormalizer::TextNormalizer()
{
    void* process = dlopen(nullptr, RTLD_NOW);
    if (process == nullptr) {
        return;
    }
    const auto normalize = lookUp<NormalizeFunction>(process, "nemo_normalize");
    const auto freeString = lookUp<FreeStringFunction>(process, "nemo_free_string");
    const auto version = lookUp<VersionFunction>(process, "nemo_version");
    // Only these three symbols are required; the rest may stay null, and every caller checks its
    // own pointer.
    if (normalize == nullptr || freeString == nullptr || version == nullptr) {
        return;
    }
    nemoNormalize_ = normalize;
    nemoFreeString_ = freeString;
    nemoVersion_ = version;
    nemoNormalizeSentence_ = lookUp<NormalizeFunction>(process, "nemo_normalize_sentence");
    nemoNormalizeSentenceMaxSpan_ = lookUp<NormalizeMaxSpanFunction>(process, "nemo_normalize_sentence_with_max_span");
    nemoAddRule_ = lookUp<AddRuleFunction>(process, "nemo_add_rule");
    nemoRemoveRule_ = lookUp<RemoveRuleFunction>(process, "nemo_remove_rule");
    nemoClearRules_ = lookUp<ClearRulesFunction>(process, "nemo_clear_rules");
    nemoRuleCount_ = lookUp<RuleCountFunction>(process, "nemo_rule_count");
    // Set last, so availability implies that all three required pointers are stored.
    isNativeAvailable_ = true;
}

const TextNormalizer& TextNormalizer::shared()
{
    static const TextNormalizer instance;
    return instance;
}

std::string TextNormalizer::adopt(char* native, const std::string& fallback) const
{
    if (native == nullptr) {
        return fallback;
    }
    // The copy is made before the release, because the native buffer is invalid afterwards.
    std::string copy = repairedUtf8(native);
    nemoFreeString_(native);
    return copy;
}

std::string TextNormalizer::normalize(const std::string& text) const
{
    if (!isNativeAvailable_ || nemoNormalize_ == nullptr || nemoFreeString_ == nullptr) {
        return text;
    }
    return adopt(nemoNormalize_(text.c_str()), text);
}

std::string TextNormalizer::sentenceStep(const std::string& text) const
{
    // Without the sentence function, the word-level normalize() runs on the text, which has
    // already been through the pre-pass.
    if (nemoNormalizeSentence_ == nullptr || nemoFreeString_ == nullptr) {
        return normalize(text);
    }
    return adopt(nemoNormalizeSentence_(text.c_str()), text);
}

std::string TextNormalizer::normalizeSentence(const std::string& text) const
{
    if (!isNativeAvailable_) {
        return text;
    }
    // The pre-pass runs before the library sees the text, so a null return hands back the rejoined
    // text rather than the caller's original.
    return sentenceStep(ambiguousWordPrePass(text));
}

std::string TextNormalizer::normalizeSentence(const std::string& text, std::uint32_t maxSpanTokens) const
{
    if (!isNativeAvailable_) {
        return text;
    }
    const std::string prepared = ambiguousWordPrePass(text);
    // Falls back with the prepared text, so the pre-pass is not run a second time.
    if (nemoNormalizeSentenceMaxSpan_ == nullptr || nemoFreeString_ == nullptr) {
        return sentenceStep(prepared);
    }
    return adopt(nemoNormalizeSentenceMaxSpan_(prepared.c_str(), maxSpanTokens), prepared);
}

ASRResult TextNormalizer::normalize(const ASRResult& result) const
{
    // When the library is missing, the text equals the input and the original result is returned
    // as it is.
    const std::string text = isNativeAvailable_ ? normalizeSentence(result.text) : result.text;
    if (canonicallyEqual(text, result.text)) {
        return result;
    }
    ASRResult normalized = result;
    normalized.text = text;
    // Metrics describe the unnormalised run, so they are dropped once the text differs.
    normalized.performanceMetrics.reset();
    return normalized;
}

void TextNormalizer::addRule(const std::string& spoken, const std::string& written) const
{
    if (nemoAddRule_ != nullptr) {
        nemoAddRule_(spoken.c_str(), written.c_str());
    }
}

bool TextNormalizer::removeRule(const std::string& spoken) const
{
    // False both when the function is absent and when the library reports zero.
    return nemoRemoveRule_ != nullptr && nemoRemoveRule_(spoken.c_str()) != 0;
}

void TextNormalizer::clearRules() const
{
    if (nemoClearRules_ != nullptr) {
        nemoClearRules_();
    }
}

std::int64_t TextNormalizer::ruleCount() const
{
    // An absent function reads as an empty rule set.
    return nemoRuleCount_ != nullptr ? static_cast<std::int64_t>(nemoRuleCount_()) : 0;
}

std::optional<std::string> TextNormalizer::version() const
{
    if (!isNativeAvailable_ || nemoVersion_ == nullptr) {
        return std::nullopt;
    }
    const char* text = nemoVersion_();
    if (text == nullptr) {
        return std::nullopt;
    }
    // The library keeps ownership of the version text, so it is copied and never freed.
    return repairedUtf8(text);
}

} // namespace Murmuro
