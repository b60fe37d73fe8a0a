/*
 * Builds, serializes and summarizes the stage timings of one diarization run. The constructor sums
 * the stages into the two stored totals, while decode reads every field, totals included, straight
 * from JSON without recomputing them. stagePercentages and bottleneckStage both walk the shared
 * kStages table of labels and accessor pointers, so a new stage needs a row there as well as a
 * field.
 */
#include "Murmuro/diarization/PipelineTimings.h"

#include <array>
#include <utility>

namespace Murmuro {

namespace json = Platform::json;

namespace {

using StageField = double (PipelineTimings::*)() const noexcept;

// The stages in declaration order, which is also the bottleneck's walk.
const std::array<std::pair<const char*, StageField>, 6> kStages { {
    { "Model Compilation", &PipelineTimings::modelCompilationSeconds },
    { "Audio Loading", &PipelineTimings::audioLoadingSeconds },
    { "Segmentation", &PipelineTimings::segmentationSeconds },
    { "Embedding Extraction", &PipelineTimings::embeddingExtractionSeconds },
    { "Speaker Clustering", &PipelineTimings::speakerClusteringSeconds },
    { "Post Processing", &PipelineTimings::postProcessingSeconds },
} };

} // namespace

// The parentheses spell out the left-to-right order of the sums; regrouping floating-point
// additions can change the last bits of a total.
PipelineTimings::PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
    double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds)
    : modelCompilationSeconds_(modelCompilationSeconds)
    , audioLoadingSeconds_(audioLoadingSeconds)
    , segmentationSeconds_(segmentationSeconds)
    , embeddingExtractionSeconds_(embeddingExtractionSeconds)
    , speakerClusteringSeconds_(speakerClusteringSeconds)
    , postProcessingSeconds_(postProcessingSeconds)
    , totalInferenceSeconds_((segmentationSeconds + embeddingExtractionSeconds) + speakerClusteringSeconds)
    , totalProcessingSeconds_(
          ((((modelCompilationSeconds + audioLoadingSeconds) + segmentationSeconds) + embeddingExtractionSeconds)
              + speakerClusteringSeconds)
          + postProcessingSeconds)
{
}

// The private default constructor starts every field at 0, and each required key then overwrites
// one; if any require throws, no object reaches the caller.
PipelineTimings PipelineTimings::decode(const json::Json& object)
{
    PipelineTimings timings;
    timings.modelCompilationSeconds_ = json::require<double>(object, "modelCompilationSeconds");
    timings.audioLoadingSeconds_ = json::require<double>(object, "audioLoadingSeconds");
    timings.segmentationSeconds_ = json::require<double>(object, "segmentationSeconds");
    timings.embeddingExtractionSeconds_ = json::require<double>(object, "embeddingExtractionSeconds");
    timings.speakerClusteringSeconds_ = json::require<double>(object, "speakerClusteringSeconds");
    timings.postProcessingSeconds_ = json::require<double>(object, "postProcessingSeconds");
    // Reading the totals rather than summing them is what lets decode(encode(t)) compare equal to
    // t under the defaulted operator==, which compares all eight fields.
    timings.totalInferenceSeconds_ = json::require<double>(object, "totalInferenceSeconds");
    timings.totalProcessingSeconds_ = json::require<double>(object, "totalProcessingSeconds");
    return timings;
}

json::OrderedJson PipelineTimings::encode() const
{
    // An ordered object keeps insertion order, so the keys come out in the sequence assigned
    // below.
    json::OrderedJson object = json::OrderedJson::object();
    object["modelCompilationSeconds"] = modelCompilationSeconds_;
    object["audioLoadingSeconds"] = audioLoadingSeconds_;
    object["segmentationSeconds"] = segmentationSeconds_;
    object["embeddingExtractionSeconds"] = embeddingExtractionSeconds_;
    object["speakerClusteringSeconds"] = speakerClusteringSeconds_;
    object["postProcessingSeconds"] = postProcessingSeconds_;
    object["totalInferenceSeconds"] = totalInferenceSeconds_;
    object["totalProcessingSeconds"] = totalProcessingSeconds_;
    return object;
}

std::map<std::string, double> PipelineTimings::stagePercentages() const
{
    std::map<std::string, double> percentages;
    // Written so that a total that is not a number also gives nothing.
    if (!(totalProcessingSeconds_ > 0)) {
        return percentages;
    }
    for (const auto& [label, field] : kStages) {
        // Example: stages 1, 0, 2, 1, 0, 0 with a stored total of 4 give 25, 0, 50, 25, 0 and 0
        // percent; a decoded total that disagrees with its stages gives shares that do not sum to
        // 100.
        percentages[label] = (this->*field)() / totalProcessingSeconds_ * 100.0;
    }
    return percentages;
}

std::string PipelineTimings::bottleneckStage() const
{
    // Only a strictly greater value replaces the leader, which keeps ties with the earlier stage:
    // stages 0, 2, 2, 0, 0, 0 give "Audio Loading". A NaN never wins, and a NaN first stage is
    // never replaced.
    const char* label = kStages.front().first;
    double longest = (this->*kStages.front().second)();
    for (std::size_t index = 1; index < kStages.size(); ++index) {
        const double seconds = (this->*kStages[index].second)();
        if (seconds > longest) {
            label = kStages[index].first;
            longest = seconds;
        }
    }
    return label;
}

} // namespace Murmuro
