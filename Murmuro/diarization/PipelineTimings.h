#pragma once

#include "Platform/json/Json.h"

#include <map>
#include <string>

namespace Murmuro {

// How long each stage of one diarization run took, in seconds. The two
// totals are worked out once, at construction, and stored: a decoded record
// keeps the totals it was written with even when they disagree with its
// stages. Immutable.
class PipelineTimings {
public:
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
        double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds);

    // Reads the eight keys of encode(), all required, each stored as read.
    // Throws Platform::json::DecodingError for a missing key or a value that
    // is not a number.
    static PipelineTimings decode(const Platform::json::Json& json);

    // The eight fields as numbers, keyed by their names, in declaration
    // order (write it with Platform::json::writeInOrder).
    Platform::json::OrderedJson encode() const;

    double modelCompilationSeconds() const noexcept { return modelCompilationSeconds_; }
    double audioLoadingSeconds() const noexcept { return audioLoadingSeconds_; }
    double segmentationSeconds() const noexcept { return segmentationSeconds_; }
    double embeddingExtractionSeconds() const noexcept { return embeddingExtractionSeconds_; }
    double speakerClusteringSeconds() const noexcept { return speakerClusteringSeconds_; }
    double postProcessingSeconds() const noexcept { return postProcessingSeconds_; }
    // Segmentation, embedding extraction and speaker clustering.
    double totalInferenceSeconds() const noexcept { return totalInferenceSeconds_; }
    // All six stages, summed in declaration order.
    double totalProcessingSeconds() const noexcept { return totalProcessingSeconds_; }

    // Each stage's share of the stored total, in percent, by stage label
    // ("Model Compilation", "Audio Loading", "Segmentation", "Embedding
    // Extraction", "Speaker Clustering", "Post Processing"); empty unless the
    // total is greater than 0.
    std::map<std::string, double> stagePercentages() const;

    // The label of the longest stage; ties go to the earlier stage, so all
    // zeros give "Model Compilation".
    std::string bottleneckStage() const;

    bool operator==(const PipelineTimings&) const = default;

private:
    PipelineTimings() = default;

    double modelCompilationSeconds_ = 0;
    double audioLoadingSeconds_ = 0;
    double segmentationSeconds_ = 0;
    double embeddingExtractionSeconds_ = 0;
    double speakerClusteringSeconds_ = 0;
    double postProcessingSeconds_ = 0;
    double totalInferenceSeconds_ = 0;
    double totalProcessingSeconds_ = 0;
};

} // namespace Murmuro
