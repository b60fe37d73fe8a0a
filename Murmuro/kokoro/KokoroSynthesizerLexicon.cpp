/*
 * Prepares text and the phoneme lexicon for synthesis. sanitizeInput strips bracket characters and
 * collapses white space, refusing text that ends up empty. loadSimplePhonemeDictionary loads the
 * shared lexicon cache, limited to the vocabulary's tokens. validateTextHasDictionaryCoverage
 * splits text into words with hyphen parts apart and normalizes each to the lexicon's key form.
 * When any word is absent, it requires the grapheme-to-phoneme models to be available.
 */
#include "Murmuro/kokoro/KokoroSynthesizerLexicon.h"

#include "Murmuro/kokoro/KokoroVocabulary.h"
#include "Murmuro/kokoro/LexiconCache.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/tts-text/G2PModel.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/Environment.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/Utf16Conversion.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace Murmuro::KokoroSynthesizer {

namespace {

// The word scan stops after this many misses, duplicates included.
constexpr std::size_t kMaximumMissingWords = 8;
// At most this many distinct missing words appear in a message.
constexpr std::size_t kMissingWordSampleSize = 5;

std::string trimmedText(const std::string& text)
{
    return std::string(Platform::text::trimmed(text, Platform::text::TrimmedSet::whitespacesAndNewlines));
}

// The hyphen and the dashes that join the parts of a compound word
// ("twenty-five", "follow-up"); the chunker speaks each part on its own.
bool isWordJoiningDash(char32_t scalar)
{
    return scalar == U'-' || (scalar >= U'\u2010' && scalar <= U'\u2014') || scalar == U'\u2212';
}

// The words of the text, each part of a hyphenated word on its own.
std::vector<std::string> coverageWords(const std::string& text)
{
    // White space and joining dashes end a word, and runs of them produce no empty words:
    // "follow-up  call" gives follow, up, call.
    std::vector<std::string> words;
    std::string current;
    for (const char32_t scalar : Platform::text::unicodeScalars(text)) {
        if (Platform::text::isWhiteSpace(scalar) || isWordJoiningDash(scalar)) {
            if (!current.empty()) {
                words.push_back(std::move(current));
                current.clear();
            }
            continue;
        }
        Platform::text::appendUtf8(current, scalar);
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

// Lower-cased, curly apostrophes made straight, and only letters, decimal
// digits and apostrophes kept: the form lexicon keys are written in.
std::string coverageLookupForm(const std::string& word)
{
    // For example, "Don’t!" becomes "don't", while a word made only of punctuation becomes empty.
    std::string normalized;
    for (char32_t scalar : Platform::text::unicodeScalars(Platform::text::lowercased(word))) {
        if (scalar == U'\u2019' || scalar == U'\u2018') {
            scalar = U'\'';
        }
        if (scalar == U'\'' || Platform::text::isLetterOrMark(scalar) || Platform::text::isDecimalDigit(scalar)) {
            Platform::text::appendUtf8(normalized, scalar);
        }
    }
    return normalized;
}

std::vector<std::string> missingWords(const std::string& text, const PhonemeLexicon& lexicon)
{
    std::vector<std::string> missing;
    // Words that normalize to nothing, like "...", are skipped; with an empty lexicon every other
    // word counts as missing.
    for (const std::string& word : coverageWords(Platform::text::lowercased(text))) {
        const std::string normalized = coverageLookupForm(word);
        if (normalized.empty() || (!lexicon.empty() && lexicon.contains(normalized))) {
            continue;
        }
        missing.push_back(normalized);
        if (missing.size() >= kMaximumMissingWords) {
            break;
        }
    }
    return missing;
}

std::string missingWordSample(const std::vector<std::string>& missing)
{
    // The set removes duplicates and sorts the words, so [zeta, alpha, zeta] gives "alpha, zeta".
    const std::set<std::string> distinct(missing.begin(), missing.end());
    std::string sample;
    std::size_t count = 0;
    for (const std::string& word : distinct) {
        // The post-increment lets five words through and stops at the sixth.
        if (count++ == kMissingWordSampleSize) {
            break;
        }
        sample += (sample.empty() ? "" : ", ") + word;
    }
    return sample;
}

} // namespace

void loadSimplePhonemeDictionary(const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path kokoroDirectory
        = TtsModels::getCacheDirectory() / TtsConstants::defaultModelsSubdirectory / "kokoro";
    const KokoroVocabulary::Vocabulary vocabulary = KokoroVocabulary::shared().getVocabulary(cancellation);
    PhonemeSet allowedTokens;
    // Only the vocabulary's token strings form the allowed phoneme set; the ids are ignored.
    for (const auto& [token, id] : vocabulary) {
        allowedTokens.insert(token);
    }
    LexiconCache::shared().ensureLoaded(kokoroDirectory, allowedTokens);
}

std::string sanitizeInput(const std::string& text)
{
    // The raw text is checked first so blank input gets its own message. Text made only of
    // brackets, such as " ( ) ", passes here and fails below.
    if (trimmedText(text).empty()) {
        throw TTSError::processingFailed("Input text is empty");
    }
    // The pattern runs on UTF-16, so the text is converted there and back.
    const std::u16string collapsed = TtsConstants::whitespacePattern().replacingMatches(
        Platform::text::toUtf16(removeDelimiterCharacters(text)), u" ");
    const std::string cleaned = trimmedText(Platform::text::toUtf8(collapsed));
    if (cleaned.empty()) {
        throw TTSError::processingFailed("Input text is empty after stripping parentheses");
    }
    return cleaned;
}

std::string removeDelimiterCharacters(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    const auto& delimiters = TtsConstants::delimiterCharacters();
    // Removal is byte by byte; the bytes of multi-byte UTF-8 characters are never ASCII bracket
    // bytes, so those characters stay whole.
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [&](char c) { return !delimiters.contains(c); });
    return kept;
}

void validateTextHasDictionaryCoverage(const std::string& text, const Platform::CancellationToken& cancellation)
{
    // Uses a snapshot of the shared cache's word map; the overload below does the work.
    validateTextHasDictionaryCoverage(text, *LexiconCache::shared().wordToPhonemesSnapshot(), cancellation);
}

void validateTextHasDictionaryCoverage(
    const std::string& text, const PhonemeLexicon& lexicon, const Platform::CancellationToken& cancellation)
{
    const std::vector<std::string> missing = missingWords(text, lexicon);
    // Full coverage returns without checking cancellation or touching the G2P models.
    if (missing.empty()) {
        return;
    }
    const std::string sample = missingWordSample(missing);
    // Cancellation is checked only when model loading is about to happen.
    cancellation.throwIfCancelled();
    try {
        G2PModel::shared().ensureModelsAvailable();
    } catch (const Platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // When the CI variable is reported, missing models only print a warning to stdout and the
        // check passes.
        if (Platform::Environment::value("CI")) {
            std::printf("Warning: G2P models unavailable in CI environment. OOV words (%s) will be skipped or "
                        "incorrect.\n",
                sample.c_str());
            std::fflush(stdout);
            return;
        }
        throw TTSError::processingFailed(
            "G2P models unavailable but required for OOV words (" + sample + "): " + error.what());
    }
}

} // namespace Murmuro::KokoroSynthesizer
