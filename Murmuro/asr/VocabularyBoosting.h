#pragma once

#include "Murmuro/asr/ASRResult.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/CtcKeywordSpotter.h"
#include "Murmuro/vocabulary/CtcModels.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"
#include "Murmuro/vocabulary/VocabularyBoostingServices.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"
#include "Platform/CancellationToken.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// The recogniser's custom-vocabulary state and the hooks that set it up, drop
// it and rescore finished results with it. Off until configured; either all
// four fields are set or none is.
//
// Not thread-safe: like the recogniser that owns it, one call at a time.
class VocabularyBoosting {
public:
    // Logs through the owner's logger.
    explicit VocabularyBoosting(
        AppLogger logger, VocabularyBoostingServices services = VocabularyBoostingServices::standard());

    // Builds the spotter and the rescorer (which loads the CTC tokenizer from
    // the variant's cache folder) and only then replaces the configuration, so
    // a failure leaves the earlier one in place. Throws what the services
    // throw, or ASRError.unsupportedPlatform when there are none.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
        const std::optional<VocabularyRescorer::Config>& config = std::nullopt);

    void disableVocabularyBoosting();

    // The result rescored against the vocabulary, using the 16 kHz mono
    // samples that produced it; the result unchanged when boosting is off, it
    // has no token timings, the spotter fails or finds no frames, or nothing
    // was replaced. Never throws.
    ASRResult applyVocabularyRescoring(const ASRResult& result, std::span<const float> audioSamples,
        const Platform::CancellationToken& token = {}) const;

    // The transcript rescored with the CTC evidence of `audioSamples`, whose
    // first sample is time 0 of `tokenTimings`; none when boosting is off,
    // there are no timings, the spotter fails or finds no frames, or nothing
    // was replaced. Never throws.
    std::optional<VocabularyRescorer::RescoreOutput> rescore(const std::string& transcript,
        const std::vector<TokenTiming>& tokenTimings, std::span<const float> audioSamples,
        const Platform::CancellationToken& token = {}) const;

    // The result with the output's text and, as its term lists, the
    // replacement words the output detected and applied (absent when none).
    static ASRResult withRescoring(const ASRResult& result, const VocabularyRescorer::RescoreOutput& output);

    bool isConfigured() const { return customVocabulary_ && vocabularyRescorer_; }

    const std::optional<CustomVocabularyContext>& customVocabulary() const { return customVocabulary_; }
    const std::shared_ptr<const CtcKeywordSpotter>& ctcSpotter() const { return ctcSpotter_; }
    const std::shared_ptr<const VocabularyRescorer>& vocabularyRescorer() const { return vocabularyRescorer_; }
    const std::optional<ContextBiasingConstants::VocabSizeConfig>& vocabSizeConfig() const { return vocabSizeConfig_; }

private:
    AppLogger logger_;
    VocabularyBoostingServices services_;
    std::optional<CustomVocabularyContext> customVocabulary_;
    std::shared_ptr<const CtcKeywordSpotter> ctcSpotter_;
    std::shared_ptr<const VocabularyRescorer> vocabularyRescorer_;
    std::optional<ContextBiasingConstants::VocabSizeConfig> vocabSizeConfig_;
};

} // namespace Murmuro
