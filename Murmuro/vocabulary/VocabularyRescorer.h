#pragma once

#include "Murmuro/shared/TokenTiming.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/vocabulary/CtcKeywordSpotter.h"
#include "Murmuro/vocabulary/CtcTokenizer.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The vocabulary-boosting subsystem's search structure for near words.
class BKTree;

// Rewrites transcripts against a custom vocabulary where the CTC evidence
// supports a term. The vocabulary-boosting subsystem supplies the
// implementation; this is what the recogniser relies on.
class VocabularyRescorer {
public:
    struct Config {
        bool useAdaptiveThresholds = false;
        int referenceTokenCount = 0;

        bool operator==(const Config&) const = default;
    };

    // One transcript word considered for replacement.
    struct RescoringResult {
        std::string originalWord;
        float originalScore = 0;
        std::optional<std::string> replacementWord;
        std::optional<float> replacementScore;
        bool shouldReplace = false;
        std::string reason;

        bool operator==(const RescoringResult&) const = default;
    };

    struct RescoreOutput {
        std::string text;
        std::vector<RescoringResult> replacements;
        bool wasModified = false;

        bool operator==(const RescoreOutput&) const = default;
    };

    // Loads the CTC tokenizer from `ctcModelDirectory` and returns a rescorer
    // over the spotter, vocabulary and configuration; a tokenizer failure
    // propagates.
    using Create = std::function<std::shared_ptr<const VocabularyRescorer>(
        std::shared_ptr<const CtcKeywordSpotter> spotter, const CustomVocabularyContext& vocabulary,
        const Config& config, const std::filesystem::path& ctcModelDirectory)>;

    virtual ~VocabularyRescorer() = default;

    // Rescores a transcript with the CTC log-probabilities of its audio
    // (frames of `frameDuration` seconds): the word-centric pass when
    // `useBKTree` is set, the term-centric pass otherwise. Never fails.
    virtual RescoreOutput ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>& tokenTimings,
        const std::vector<std::vector<float>>& logProbs, double frameDuration, float cbw, double marginSeconds,
        float minSimilarity) const
        = 0;

    AppLogger logger;
    std::shared_ptr<const CtcKeywordSpotter> spotter;
    CustomVocabularyContext vocabulary;
    std::shared_ptr<const CtcTokenizer> ctcTokenizer;
    bool debugMode = false;
    bool useBKTree = false;
    std::shared_ptr<const BKTree> bkTree;
    int bkTreeMaxDistance = 3;
    Config config;

protected:
    // The settings every created rescorer starts with.
    VocabularyRescorer(std::shared_ptr<const CtcKeywordSpotter> spotter, CustomVocabularyContext vocabulary,
        Config config, std::shared_ptr<const CtcTokenizer> ctcTokenizer);
};

} // namespace Murmuro
