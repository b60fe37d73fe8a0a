/*
 * Implements the rescorer's shared steps: the default configuration and adaptive bonus,
 * construction with a CTC tokenizer, the choice between word-centric and term-centric passes, the
 * acoustic test of one candidate, carrying capitalisation over, and setting up a pass.
 * evaluateCTCMatch turns a candidate's transcript times into a clamped frame window. It then
 * scores the term's tokens and the original phrase's tokens over that same window with the
 * constrained CTC word spotter, and replaces only when the boosted term score beats the phrase's.
 * beginPass gathers word timings and the vocabulary's normal forms into the state a pass works on.
 */
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include "Murmuro/vocabulary/VocabularyRescorerPass.h"

#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/CtcDPAlgorithm.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/SplitText.h"
#include "Platform/text/TextBreaks.h"
#include "Platform/text/NumberText.h"
#include "Platform/text/UnicodeScalars.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Murmuro {

namespace {

using Constants = ContextBiasingConstants;

// Score given to any side that could not be measured, so such a result never wins the comparison.
constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

// Formats scores and times in reasons and traces.
std::string twoDecimals(double value)
{
    return Platform::text::fixedDecimal(value, 2);
}

// Frame bounds handed to the constrained word spotter as its start and end.
struct FrameWindow {
    int start = 0;
    int end = 0;
};

// The span's frames widened by the margin, each bound truncated toward zero
// and kept within [0, frameCount], which reads the same frames as the
// unclamped bounds would. None when a bound is not a finite number, so a
// broken time never reaches an integer conversion.
std::optional<FrameWindow> searchWindow(const VocabularyRescorer::CTCMatchCandidate& candidate, double frameDuration,
    double marginSeconds, std::size_t frameCount)
{
    // Rejects zero, negative, NaN and infinite durations; the negated comparison is what catches
    // NaN, since NaN compares false with everything.
    if (!(frameDuration > 0) || !std::isfinite(frameDuration)) {
        return std::nullopt;
    }
    // Example: frameDuration 0.25, margin 0.6 s and span 1.1–2.0 s give margin 2, first 4 and last
    // 8, so the window is [2, 10] before clamping.
    const double margin = std::trunc(marginSeconds / frameDuration);
    const double first = std::trunc(candidate.spanStartTime / frameDuration);
    const double last = std::trunc(candidate.spanEndTime / frameDuration);
    const double start = first - margin;
    const double end = last + margin;
    // A tiny duration or huge times can overflow to infinity, and NaN span times stay NaN; either
    // case ends here.
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return std::nullopt;
    }
    // Caps the upper bound at INT_MAX so the int cast stays defined; clamping turns a negative
    // start into 0, and a start past the frames becomes frameCount, which gives an empty window.
    const double frames = static_cast<double>(std::min<std::size_t>(frameCount, std::numeric_limits<int>::max()));
    return FrameWindow { static_cast<int>(std::clamp(start, 0.0, frames)),
        static_cast<int>(std::clamp(end, 0.0, frames)) };
}

// The first space-separated piece of the phrase, or the phrase itself.
std::string firstPiece(const std::string& phrase)
{
    // Empty pieces are omitted, so leading or repeated spaces never give an empty first word; a
    // phrase of only spaces comes back unchanged.
    const auto pieces = Platform::text::splitOmittingEmpty(phrase, ' ');
    return pieces.empty() ? phrase : std::string(pieces.front());
}

// Upper case only if lowering changes the character and raising leaves it; caseless characters
// such as digits are neither upper nor lower.
bool isUppercaseCharacter(const std::string& character)
{
    return Platform::text::lowercased(character) != character && Platform::text::uppercased(character) == character;
}

bool isLowercaseCharacter(const std::string& character)
{
    return Platform::text::uppercased(character) != character && Platform::text::lowercased(character) == character;
}

} // namespace

VocabularyRescorer::Config VocabularyRescorer::Config::defaultConfig()
{
    return { Constants::defaultUseAdaptiveThresholds, static_cast<int>(Constants::defaultReferenceTokenCount) };
}

float VocabularyRescorer::Config::adaptiveCbw(float baseCbw, int tokenCount) const
{
    // Only terms longer than the reference get more, which with a positive reference keeps the
    // ratio above 1 and the log positive.
    if (!useAdaptiveThresholds || referenceTokenCount >= tokenCount) {
        return baseCbw;
    }
    const float ratio = static_cast<float>(tokenCount) / static_cast<float>(referenceTokenCount);
    // Example: reference 3 and base 2; a 6-token term gets 2 × 1.3 = 2.6, a 12-token term 2 × 1.6
    // = 3.2.
    return baseCbw * (1.0f + 0.3f * std::log2(ratio));
}

// The tree settings come from the shared constants rather than from Config, so every rescorer
// built here finds candidates the same way.
VocabularyRescorer::VocabularyRescorer(std::shared_ptr<const CtcKeywordSpotter> spotter,
    CustomVocabularyContext vocabulary, Config config, std::shared_ptr<const CtcTokenizer> ctcTokenizer)
    : logger("VocabularyRescorer")
    , spotter(std::move(spotter))
    , vocabulary(std::move(vocabulary))
    , ctcTokenizer(std::move(ctcTokenizer))
    , useBKTree(Constants::useBkTree)
    , bkTreeMaxDistance(static_cast<int>(Constants::bkTreeMaxDistance))
    , config(config)
{
}

VocabularyRescorer::~VocabularyRescorer() = default;

std::shared_ptr<const VocabularyRescorer> VocabularyRescorer::create(std::shared_ptr<const CtcKeywordSpotter> spotter,
    const CustomVocabularyContext& vocabulary, const Config& config,
    const std::optional<std::filesystem::path>& ctcModelDirectory)
{
    // The tokenizer loads before the rescorer is built, so a load failure leaves no rescorer
    // behind.
    auto tokenizer = ctcModelDirectory ? CtcTokenizer::load(*ctcModelDirectory) : CtcTokenizer::load();
    return std::make_shared<const VocabularyRescorer>(std::move(spotter), vocabulary, config, std::move(tokenizer));
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::ctcTokenRescore(const std::string& transcript,
    const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs, double frameDuration, float cbw,
    double marginSeconds, float minSimilarity) const
{
    if (useBKTree) {
        return rescoreWithConstrainedCTCWordCentric(
            transcript, tokenTimings, logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
    }
    return rescoreWithConstrainedCTCTermCentric(
        transcript, tokenTimings, logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
}

std::string VocabularyRescorer::preserveCapitalization(const std::string& original, const std::string& replacement)
{
    // Either side empty returns the replacement as it is, which also keeps the front() calls below
    // off an empty list.
    if (original.empty() || replacement.empty()) {
        return replacement;
    }
    using Platform::text::BreakUnit;
    // Only the first character of the original is inspected: "Paris" against "paris" gives
    // "Paris", while "pARIS" leaves "paris" unchanged.
    if (!isUppercaseCharacter(Platform::text::breakText(original, BreakUnit::character).front())) {
        return replacement;
    }
    const auto characters = Platform::text::breakText(replacement, BreakUnit::character);
    // A replacement that starts with a capital or a caseless character keeps its own spelling.
    if (!isLowercaseCharacter(characters.front())) {
        return replacement;
    }
    // The rest is cut at the first character's byte size, so a multi-byte first character is
    // replaced whole even if raising changes its length.
    return Platform::text::uppercased(characters.front()) + replacement.substr(characters.front().size());
}

VocabularyRescorer::CTCMatchResult VocabularyRescorer::evaluateCTCMatch(const CTCMatchCandidate& candidate,
    const Frames& logProbs, double frameDuration, float cbw, double marginSeconds) const
{
    // Computed once and used for both scores, so the term and the phrase are judged on the same
    // frames.
    const auto window = searchWindow(candidate, frameDuration, marginSeconds, logProbs.size());
    if (!window) {
        // Both scores are -inf and no replacement happens, so the transcript's words stay.
        return { false, kNegativeInfinity, kNegativeInfinity, candidate.vocabTerm, "Invalid frame timing" };
    }
    // Scored before the tokenizer check, so the results without a tokenizer still report the
    // term's score.
    const float vocabScore
        = CtcDPAlgorithm::ctcWordSpotConstrained(logProbs, candidate.vocabTokens, window->start, window->end).score;
    if (!ctcTokenizer) {
        debug("  [WARN] No tokenizer - skipping CTC comparison for '" + candidate.originalPhrase + "'");
        return { false, kNegativeInfinity, vocabScore, candidate.vocabTerm, "No tokenizer available" };
    }
    // The transcript phrase is tokenised on every call; a phrase that yields no tokens cannot be
    // scored and is kept.
    const std::vector<int> originalTokens = ctcTokenizer->encode(candidate.originalPhrase);
    if (originalTokens.empty()) {
        debug("  [WARN] Empty tokens for '" + candidate.originalPhrase + "' - skipping");
        return { false, kNegativeInfinity, vocabScore, candidate.vocabTerm, "Empty tokens for original phrase" };
    }
    const float originalScore
        = CtcDPAlgorithm::ctcWordSpotConstrained(logProbs, originalTokens, window->start, window->end).score;
    // The bonus follows the term's token count, not the phrase's. Example with adaptive
    // thresholds, base 2 and reference 3: a 6-token term gets 2.6, so a term score of -10 becomes
    // -7.4 and beats an original score of -8.
    const float bonus = config.adaptiveCbw(cbw, static_cast<int>(candidate.vocabTokens.size()));
    const float boosted = vocabScore + bonus;
    // Strict, so equal scores and NaN keep the transcript's words.
    const bool shouldReplace = boosted > originalScore;
    // The reason is built for both verdicts and always reads "term > phrase" with the two scores.
    const std::string prefix = candidate.spanLength > 1 ? "CTC-vs-CTC (multi-word)" : "CTC-vs-CTC";
    // Capitalisation comes from the phrase's first word only, so a capitalised multi-word span
    // raises just the term's first letter.
    CTCMatchResult result { shouldReplace, originalScore, boosted,
        preserveCapitalization(firstPiece(candidate.originalPhrase), candidate.vocabTerm),
        prefix + ": '" + candidate.vocabTerm + "'=" + twoDecimals(boosted) + " > '" + candidate.originalPhrase
            + "'=" + twoDecimals(originalScore) };

    if (debugMode) {
        // With adaptive thresholds the trace shows the computed bonus with its base and token
        // count; otherwise it shows the base, which then is the bonus.
        const std::string bonusText = config.useAdaptiveThresholds ? "adaptive=" + twoDecimals(bonus) + " (base="
                + Platform::text::describe(cbw) + ", tokens=" + std::to_string(candidate.vocabTokens.size()) + ")"
                                                                   : twoDecimals(cbw);
        debug("  " + std::string(candidate.spanLength > 1 ? "[MULTI] " : "") + "'" + candidate.originalPhrase + "' vs '"
            + candidate.vocabTerm + "' (sim=" + twoDecimals(candidate.similarity)
            + ", span=" + std::to_string(candidate.spanLength) + ")");
        debug(
            "    TDT span: [" + twoDecimals(candidate.spanStartTime) + "-" + twoDecimals(candidate.spanEndTime) + "s]");
        debug("    CTC('" + candidate.originalPhrase + "'): " + twoDecimals(originalScore));
        debug("    CTC('" + candidate.vocabTerm + "'): " + twoDecimals(vocabScore) + " + cbw=" + bonusText + " = "
            + twoDecimals(boosted));
        debug(shouldReplace ? "    -> REPLACE (vocab > original)" : "    -> KEEP (vocab <= original)");
    }
    return result;
}

std::optional<VocabularyRescorer::PassState> VocabularyRescorer::beginPass(const std::string& mode,
    const std::string& vocabularySize, const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const
{
    auto words = buildWordTimings(tokenTimings);
    // Returns before any trace, so a pass without words or frames writes no header to the log.
    if (words.empty() || logProbs.empty()) {
        return std::nullopt;
    }
    debug("=== VocabularyRescorer (Constrained CTC - " + mode + ") ===");
    debug("Words: " + std::to_string(words.size()) + ", Frames: " + std::to_string(logProbs.size()) + vocabularySize);
    debug("Frame duration: " + Platform::text::fixedDecimal(frameDuration, 4) + "s");
    debug("CBW: " + Platform::text::describe(cbw) + ", Margin: " + Platform::text::describe(marginSeconds)
        + "s, MinSimilarity: " + Platform::text::describe(minSimilarity));
    // Builds the state in place from the frames, the settings, the debug flag, the words and the
    // vocabulary's normal-form set, which is computed afresh for each pass.
    return std::optional<PassState>(std::in_place, logProbs, frameDuration, cbw, marginSeconds, minSimilarity,
        debugMode, std::move(words), buildVocabularyNormalizedSet());
}

// Drops every message unless debugMode is set, though the caller has already built the string.
void VocabularyRescorer::debug(const std::string& message) const
{
    if (debugMode) {
        logger.debug(message);
    }
}

} // namespace Murmuro
