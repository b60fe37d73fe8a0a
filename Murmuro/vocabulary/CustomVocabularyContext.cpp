/*
 * Builds a CustomVocabularyContext in one of three ways: from a JSON config (`load`), from a plain
 * list of lines (`loadFromSimpleFormat`), or from such a list with CTC token ids added
 * (`loadWithCtcTokens`). Every term text and alias goes through `sanitizeVocabularyTerm`. That
 * function only rewrites the text when it contains control or format characters; otherwise it just
 * collects warnings. Entries left empty afterwards are dropped. Defaults come from
 * ContextBiasingConstants through `withDefaults`, and only `load` overrides them with values from
 * the file.
 */
#include "Murmuro/vocabulary/CustomVocabularyContext.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/CustomVocabularyConfig.h"
#include "Murmuro/vocabulary/CtcTokenizer.h"
#include "Platform/PlatformError.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/text/GraphemeBoundaries.h"
#include "Platform/text/NfcNormalized.h"
#include "Platform/text/SplitText.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/Utf16Conversion.h"
#include "Platform/text/ValidUtf8.h"

#include <algorithm>

namespace Murmuro {

namespace {

using Constants = ContextBiasingConstants;
using Platform::text::TrimmedSet;

bool isLineBreak(char32_t scalar)
{
    // 0x0A to 0x0D covers LF, VT, FF and CR; 0x85 is NEL; U+2028 and U+2029 are the line and
    // paragraph separators.
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool hasControlCharacter(const std::u32string& scalars)
{
    return std::any_of(scalars.begin(), scalars.end(), Platform::text::isControlOrFormat);
}

// Line breaks and every whitespace but SPACE go; other control characters
// stay. Decided per user-perceived character by its first scalar.
std::string withoutBreaksAndTabs(const std::string& text)
{
    // The text is worked through as grapheme clusters, so a combining mark stays with its base. A
    // cluster whose first scalar is dropped is dropped whole: "a\tb" becomes "ab", and CR LF goes
    // as a single cluster.
    const std::u16string utf16 = Platform::text::toUtf16(text);
    const auto boundaries = Platform::text::graphemeBoundaries(utf16);
    std::u16string kept;
    for (std::size_t index = 0; index + 1 < boundaries.size(); ++index) {
        const std::u16string_view character(
            utf16.data() + boundaries[index], static_cast<std::size_t>(boundaries[index + 1] - boundaries[index]));
        const char32_t first = Platform::text::unicodeScalars(Platform::text::toUtf8(character)).front();
        if (isLineBreak(first) || (first != U' ' && Platform::text::isWhiteSpace(first))) {
            continue;
        }
        kept += character;
    }
    return Platform::text::toUtf8(kept);
}

// Letters, marks, Zs, TAB, "-" and "'".
bool isPlainTermScalar(char32_t scalar)
{
    // This uses the trimming set's whitespace, which is why TAB and Zs characters count as plain
    // here.
    return Platform::text::isLetterOrMark(scalar) || scalar == U'-' || scalar == U'\''
        || Platform::text::isInTrimmedSet(scalar, TrimmedSet::whitespaces);
}

// Splits at LF, VT, FF, CR, CR LF, NEL, U+2028 and U+2029, dropping empty
// lines.
std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    // For example, "a\r\n\r\nb" gives ["a", "b"]: each break ends the current line, and a break
    // with an empty current line adds nothing.
    for (const char32_t scalar : Platform::text::unicodeScalars(text)) {
        if (isLineBreak(scalar)) {
            if (!current.empty()) {
                lines.push_back(std::move(current));
            }
            current.clear();
        } else {
            Platform::text::appendUtf8(current, scalar);
        }
    }
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

} // namespace

CustomVocabularyContext::Sanitized CustomVocabularyContext::sanitizeVocabularyTerm(const std::string& text)
{
    // The result starts as the original text and is replaced only when a control or format scalar
    // is present. Format characters survive the stripping, so the warning can be given while the
    // text stays unchanged.
    Sanitized result { text, {} };
    if (hasControlCharacter(Platform::text::unicodeScalars(text))) {
        result.warnings.push_back("contains control characters");
        result.sanitized = withoutBreaksAndTabs(text);
    }
    const std::string& sanitized = result.sanitized;
    // Any difference between the diacritic-folded text and its NFC form adds the warning.
    if (Platform::text::diacriticFolded(sanitized) != Platform::text::nfcNormalized(sanitized)) {
        result.warnings.push_back("contains diacritics - consider adding ASCII alias");
    }
    const std::u32string scalars = Platform::text::unicodeScalars(sanitized);
    if (std::any_of(scalars.begin(), scalars.end(), Platform::text::isDecimalDigit)) {
        result.warnings.push_back("contains numbers");
    }
    // An empty string passes all_of, so it collects no "unusual characters" warning.
    if (!std::all_of(scalars.begin(), scalars.end(), isPlainTermScalar)) {
        result.warnings.push_back("contains unusual characters");
    }
    return result;
}

std::optional<std::vector<std::string>> CustomVocabularyContext::sanitizedAliases(
    const std::vector<std::string>& aliases)
{
    std::vector<std::string> kept;
    for (const auto& alias : aliases) {
        std::string sanitized = sanitizeVocabularyTerm(alias).sanitized;
        if (!sanitized.empty()) {
            kept.push_back(std::move(sanitized));
        }
    }
    // A list whose aliases are all blank after sanitising becomes absent rather than an empty
    // list.
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

CustomVocabularyContext CustomVocabularyContext::withDefaults(std::vector<CustomVocabularyTerm> terms)
{
    return { std::move(terms), Constants::defaultAlpha, Constants::defaultMinVocabCtcScore,
        Constants::defaultMinSimilarity, Constants::defaultMinCombinedConfidence, Constants::defaultMinTermLength };
}

CustomVocabularyContext CustomVocabularyContext::load(const std::filesystem::path& file)
{
    const AppLogger logger("CustomVocabulary");
    const auto config = CustomVocabularyConfig::decode(Platform::json::parse(Platform::readWholeFile(file)));
    std::vector<CustomVocabularyTerm> terms;
    for (const auto& term : config.terms) {
        const Sanitized sanitized = sanitizeVocabularyTerm(term.text);
        // Warnings are only logged; the term is still kept unless its text came out empty.
        if (!sanitized.warnings.empty()) {
            logger.warning("Term '" + term.text + "': " + Platform::text::joined(sanitized.warnings, ", "));
        }
        if (sanitized.sanitized.empty()) {
            logger.warning("Term '" + term.text + "' is empty after sanitization, skipping");
            continue;
        }
        // Aliases are sanitised, while the weight and both id lists are passed through unchanged.
        terms.push_back(CustomVocabularyTerm::make(sanitized.sanitized, term.weight,
            term.aliases ? sanitizedAliases(*term.aliases) : std::nullopt, term.tokenIds, term.ctcTokenIds));
    }
    CustomVocabularyContext context = withDefaults(std::move(terms));
    // Each threshold replaces its default only when the file supplies it.
    context.alpha = config.alpha.value_or(context.alpha);
    context.minCtcScore = config.minCtcScore.value_or(context.minCtcScore);
    context.minSimilarity = config.minSimilarity.value_or(context.minSimilarity);
    context.minCombinedConfidence = config.minCombinedConfidence.value_or(context.minCombinedConfidence);
    context.minTermLength = config.minTermLength.value_or(context.minTermLength);
    return context;
}

std::optional<CustomVocabularyTerm> CustomVocabularyContext::termOfLine(std::string_view line)
{
    // Every term read from the simple format gets this same weight.
    constexpr float simpleFormatWeight = 10.0f;
    const std::size_t colon = line.find(':');
    // The caller has already trimmed the line, so without a colon the whole line is the term. For
    // example, "Kubernetes: k8s, kube ,," gives the term "Kubernetes" with the aliases ["k8s",
    // "kube"].
    const std::string_view termPart = colon == std::string_view::npos
        ? line
        : Platform::text::trimmed(line.substr(0, colon), TrimmedSet::whitespaces);
    std::string text = sanitizeVocabularyTerm(std::string(termPart)).sanitized;
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> aliases;
    if (colon != std::string_view::npos) {
        std::vector<std::string> pieces;
        // Empty pieces are skipped by the split, and pieces that are only whitespace are dropped
        // after trimming.
        for (const std::string_view piece : Platform::text::splitOmittingEmpty(line.substr(colon + 1), ',')) {
            const std::string_view alias = Platform::text::trimmed(piece, TrimmedSet::whitespaces);
            if (!alias.empty()) {
                pieces.emplace_back(alias);
            }
        }
        aliases = sanitizedAliases(pieces);
    }
    return CustomVocabularyTerm::make(std::move(text), simpleFormatWeight, std::move(aliases));
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const std::filesystem::path& file)
{
    const std::string content = Platform::readWholeFile(file);
    // Invalid UTF-8 is rejected before any line is scanned.
    if (!Platform::text::isValidUtf8(content)) {
        throw Platform::PlatformError("CustomVocabulary", 0, "The file is not UTF-8 text: " + file.string());
    }
    std::vector<CustomVocabularyTerm> terms;
    for (const std::string& rawLine : nonEmptyLines(content)) {
        const std::string_view line = Platform::text::trimmed(rawLine, TrimmedSet::whitespacesAndNewlines);
        // After trimming, a line that starts with '#' is a comment. A line such as ": x" has an
        // empty term part and is skipped by termOfLine.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (auto term = termOfLine(line)) {
            terms.push_back(std::move(*term));
        }
    }
    return withDefaults(std::move(terms));
}

CustomVocabularyContext::WithCtcModels CustomVocabularyContext::loadWithCtcTokens(
    const std::string& path, CtcModelVariant ctcVariant, const Platform::CancellationToken& token)
{
    // The models are downloaded and loaded before the vocabulary file is read, so a bad `path`
    // fails only after that work is done. With no target, `download` uses the same cache folder
    // that the tokenizer is loaded from below.
    const auto folder = CtcModels::download(std::nullopt, ctcVariant, false, token);
    CtcModels models = CtcModels::load(folder, ctcVariant, token);
    const CustomVocabularyContext simple = loadFromSimpleFormat(path);
    const auto tokenizer = CtcTokenizer::load(CtcModels::defaultCacheDirectory(ctcVariant));
    std::vector<CustomVocabularyTerm> terms;
    for (const auto& term : simple.terms) {
        std::vector<int> ids = tokenizer->encode(term.text);
        // A term whose text encodes to no ids is dropped. Kept terms retain their weight and
        // aliases, lose tokenIds and gain ctcTokenIds.
        if (ids.empty()) {
            continue;
        }
        terms.push_back(CustomVocabularyTerm::make(term.text, term.weight, term.aliases, std::nullopt, std::move(ids)));
    }
    // The thresholds are always the defaults, because the simple format carries none.
    return { withDefaults(std::move(terms)), std::move(models) };
}

} // namespace Murmuro
