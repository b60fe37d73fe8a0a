/*
 * Holds the optional custom-vocabulary setup and uses it to rescore finished transcripts.
 * configureVocabularyBoosting builds a spotter and a rescorer through the injected services and
 * picks a size configuration from the term count. It stores all four fields only after every build
 * step has returned, and disableVocabularyBoosting clears all four. applyVocabularyRescoring
 * passes the result's text and token timings to rescore. That runs the spotter over the audio for
 * CTC log probabilities and hands them, with the size-dependent weight and similarity, to the
 * rescorer. withRescoring then turns the rescorer's replacements into the result's detected and
 * applied term lists.
 */
#include "Murmuro/asr/VocabularyBoosting.h"

#include "Murmuro/shared/ASRError.h"

#include <exception>
#include <string>
#include <vector>

namespace Murmuro {

namespace {

using Constants = ContextBiasingConstants;

// max(sizeMinimum, vocabularyMinimum), keeping the size configuration's value
// when the two can't be ordered.
float minimumSimilarity(float sizeMinimum, float vocabularyMinimum)
{
    // Written so that a NaN on either side fails the comparison and yields sizeMinimum. For
    // example, (0.5, 0.7) gives 0.7, (0.5, NaN) gives 0.5 and (0.8, 0.7) gives 0.8.
    return vocabularyMinimum >= sizeMinimum ? vocabularyMinimum : sizeMinimum;
}

std::optional<std::vector<std::string>> presentOrAbsent(std::vector<std::string> terms)
{
    // An empty list becomes absent, so a result never carries an empty detected or applied list
    // from rescoring.
    if (terms.empty()) {
        return std::nullopt;
    }
    return terms;
}

} // namespace

VocabularyBoosting::VocabularyBoosting(AppLogger logger, VocabularyBoostingServices services)
    : logger_(std::move(logger))
    , services_(std::move(services))
{
}

void VocabularyBoosting::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
    const CtcModels& ctcModels, const std::optional<VocabularyRescorer::Config>& config)
{
    // Checked before anything is built, so an unavailable build throws without touching the
    // current configuration.
    if (!services_.isAvailable()) {
        throw ASRError::unsupportedPlatform("Vocabulary boosting is not available in this build");
    }
    const int termCount = static_cast<int>(vocabulary.terms.size());
    // The vocabulary size goes in as the second argument, the one the services' spotter factory
    // receives as its blank index.
    auto spotter = services_.makeSpotter(ctcModels, static_cast<int>(ctcModels.vocabulary.size()));
    // Taken from the term count alone, so the weight and similarity used later scale with
    // vocabulary size.
    const auto sizeConfig = ContextBiasingConstants::rescorerConfig(termCount);
    const auto ctcModelDirectory = CtcModels::defaultCacheDirectory(ctcModels.variant);
    auto rescorer = services_.createRescorer(
        spotter, vocabulary, config.value_or(VocabularyRescorer::Config::defaultConfig()), ctcModelDirectory);

    // Nothing is assigned until the spotter, the size configuration, the directory and the
    // rescorer all exist, so a throw above leaves the previous four fields as they were.
    customVocabulary_ = vocabulary;
    ctcSpotter_ = std::move(spotter);
    vocabSizeConfig_ = sizeConfig;
    vocabularyRescorer_ = std::move(rescorer);
    // The flag is true only when termCount exceeds largeVocabThreshold, so a count equal to the
    // threshold logs false.
    logger_.info("Vocabulary boosting configured with " + std::to_string(termCount)
        + " terms (isLargeVocab: " + (termCount > Constants::largeVocabThreshold ? "true" : "false") + ")");
}

void VocabularyBoosting::disableVocabularyBoosting()
{
    customVocabulary_.reset();
    ctcSpotter_.reset();
    vocabularyRescorer_.reset();
    vocabSizeConfig_.reset();
    logger_.info("Vocabulary boosting disabled");
}

ASRResult VocabularyBoosting::applyVocabularyRescoring(
    const ASRResult& result, std::span<const float> audioSamples, const Platform::CancellationToken& token) const
{
    // Rescoring aligns words by token timings, so a result without them is returned as it is.
    if (!result.tokenTimings) {
        return result;
    }
    const auto output = rescore(result.text, *result.tokenTimings, audioSamples, token);
    if (!output) {
        return result;
    }
    ASRResult rescoredResult = withRescoring(result, *output);
    // Counts 0 when withRescoring left the applied list absent because nothing had shouldReplace
    // set.
    const auto applied = rescoredResult.ctcAppliedTerms ? rescoredResult.ctcAppliedTerms->size() : 0;
    logger_.info("Vocabulary rescoring applied " + std::to_string(applied) + " replacement(s)");
    return rescoredResult;
}

std::optional<VocabularyRescorer::RescoreOutput> VocabularyBoosting::rescore(const std::string& transcript,
    const std::vector<TokenTiming>& tokenTimings, std::span<const float> audioSamples,
    const Platform::CancellationToken& token) const
{
    // Local copies of the shared pointers keep the spotter and rescorer alive for the whole call.
    const auto spotter = ctcSpotter_;
    const auto rescorer = vocabularyRescorer_;
    const auto& vocabulary = customVocabulary_;
    if (!spotter || !rescorer || !vocabulary || tokenTimings.empty()) {
        return std::nullopt;
    }

    CtcKeywordSpotter::SpotKeywordsResult spotted;
    // Only std::exception is caught, so a spotter error becomes a warning and an unchanged result
    // rather than a throw.
    try {
        spotted = spotter->spotKeywordsWithLogProbs(audioSamples, *vocabulary, std::nullopt, token);
    } catch (const std::exception& error) {
        logger_.warning("Vocabulary rescoring failed: " + std::string(error.what()));
        return std::nullopt;
    }
    if (spotted.logProbs.empty()) {
        logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
        return std::nullopt;
    }

    // Without a size configuration the default weight and the similarity floor are used instead.
    const float cbw = vocabSizeConfig_ ? vocabSizeConfig_->cbw : Constants::defaultCbw;
    const float minSimilarity = minimumSimilarity(
        vocabSizeConfig_ ? vocabSizeConfig_->minSimilarity : Constants::minSimilarityFloor, vocabulary->minSimilarity);
    auto output = rescorer->ctcTokenRescore(transcript, tokenTimings, spotted.logProbs, spotted.frameDuration, cbw,
        Constants::defaultMarginSeconds, minSimilarity);
    // An unmodified output counts the same as a failure, so callers keep the original result
    // untouched.
    if (!output.wasModified) {
        return std::nullopt;
    }
    return output;
}

ASRResult VocabularyBoosting::withRescoring(const ASRResult& result, const VocabularyRescorer::RescoreOutput& output)
{
    std::vector<std::string> detected;
    std::vector<std::string> applied;
    // A replacement with a word always goes into detected, and into applied only when
    // shouldReplace is set. Two words, one of them with shouldReplace, give detected of 2 and
    // applied of 1, while entries without a word are skipped.
    for (const auto& replacement : output.replacements) {
        if (!replacement.replacementWord) {
            continue;
        }
        detected.push_back(*replacement.replacementWord);
        if (replacement.shouldReplace) {
            applied.push_back(*replacement.replacementWord);
        }
    }
    return result.withRescoring(output.text, presentOrAbsent(std::move(detected)), presentOrAbsent(std::move(applied)));
}

} // namespace Murmuro
