#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Murmuro {

// Every tunable of whole-recording diarization, grouped by pipeline stage. A
// plain value: copies are independent and every stage keeps its own.
struct OfflineDiarizerConfig {
    struct Segmentation {
        // Length of one segmentation window, seconds.
        double windowDurationSeconds = 0;
        // Hz; recordings are converted to it.
        std::int64_t sampleRate = 0;
        // Seconds: the shortest speech segment and the shortest pause kept.
        double minDurationOn = 0;
        double minDurationOff = 0;
        // Hop between windows as a fraction of the window.
        double stepRatio = 0;
        // Frame activity probabilities; the offset is at most the onset.
        float speechOnsetThreshold = 0;
        float speechOffsetThreshold = 0;

        bool operator==(const Segmentation&) const = default;
        static const Segmentation& community();
    };

    struct Embedding {
        // Embeddings per model batch, at most the PLDA model's 32.
        std::int64_t batchSize = 0;
        // Leave frames where several speakers talk out of the masks.
        bool excludeOverlap = false;
        // Seconds of activity a mask must reach, and the shortest segment
        // reconstruction keeps.
        double minSegmentDurationSeconds = 0;

        bool operator==(const Embedding&) const = default;
        static const Embedding& community();
    };

    struct Clustering {
        // Cosine-similarity cut of the agglomerative clustering, in (0, √2].
        double threshold = 0;
        // VBx's Fa and Fb.
        double warmStartFa = 0;
        double warmStartFb = 0;
        // Speaker-count bounds; absent means unbounded. Not checked here.
        std::optional<std::int64_t> minSpeakers;
        std::optional<std::int64_t> maxSpeakers;
        std::optional<std::int64_t> numSpeakers;

        bool operator==(const Clustering&) const = default;
        static const Clustering& community();
    };

    struct VBx {
        std::int64_t maxIterations = 0;
        // VBx stops once its objective improves by less than this.
        double convergenceTolerance = 0;

        bool operator==(const VBx&) const = default;
        static const VBx& community();
    };

    struct PostProcessing {
        // Seconds: gaps shorter than this between one speaker's segments merge.
        double minGapDurationSeconds = 0;
        // The final segments of different speakers do not overlap.
        bool exclusiveSegments = false;

        bool operator==(const PostProcessing&) const = default;
        static const PostProcessing& community();
    };

    struct Export {
        // Where the embeddings are written; absent means no export.
        std::optional<std::string> embeddingsPath;

        bool operator==(const Export&) const = default;
        static const Export& none();
    };

    Segmentation segmentation;
    Embedding embedding;
    Clustering clustering;
    VBx vbx;
    PostProcessing postProcessing;
    // `export` is a keyword.
    Export export_;

    OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering, VBx vbx,
        PostProcessing postProcessing, Export exportSettings);

    // Each argument goes into the field its flat accessor names; the speaker
    // counts are absent.
    OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
        std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
        bool embeddingExcludeOverlap, double minSegmentDuration, double minGapDuration, bool exclusiveSegments,
        float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
        double segmentationMinDurationOff, std::int64_t maxVBxIterations, double convergenceTolerance,
        std::optional<std::string> embeddingExportPath);

    bool operator==(const OfflineDiarizerConfig&) const = default;

    // The six presets combined; a fresh value on every call.
    static OfflineDiarizerConfig defaultConfig();

    // Throws OfflineDiarizationError (invalidConfiguration or invalidBatchSize)
    // at the first field that fails its test; later fields are not looked at.
    void validate() const;

    // Copies with the speaker counts replaced; the arguments are not checked.
    OfflineDiarizerConfig withSpeakers(std::optional<std::int64_t> min, std::optional<std::int64_t> max) const;
    OfflineDiarizerConfig withSpeakers(std::int64_t exactly) const;

    // Samples in one window and between window starts (at least 1), from
    // float products truncated toward zero. Throw invalidConfiguration when
    // a product is not finite or does not fit a signed 64-bit integer.
    std::int64_t samplesPerWindow() const;
    std::int64_t samplesPerStep() const;

    // Flat accessors: each reads and writes exactly one field of a group.
    double& clusteringThreshold() { return clustering.threshold; }
    double clusteringThreshold() const { return clustering.threshold; }
    double& Fa() { return clustering.warmStartFa; }
    double Fa() const { return clustering.warmStartFa; }
    double& Fb() { return clustering.warmStartFb; }
    double Fb() const { return clustering.warmStartFb; }
    double& windowDuration() { return segmentation.windowDurationSeconds; }
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    std::int64_t& sampleRate() { return segmentation.sampleRate; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    double& segmentationStepRatio() { return segmentation.stepRatio; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    double& segmentationMinDurationOn() { return segmentation.minDurationOn; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    double& segmentationMinDurationOff() { return segmentation.minDurationOff; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    float& speechOnsetThreshold() { return segmentation.speechOnsetThreshold; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    float& speechOffsetThreshold() { return segmentation.speechOffsetThreshold; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    std::int64_t& embeddingBatchSize() { return embedding.batchSize; }
    std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
    bool& embeddingExcludeOverlap() { return embedding.excludeOverlap; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    // The same field as embeddingExcludeOverlap.
    bool& shouldExcludeOverlaps() { return embedding.excludeOverlap; }
    bool shouldExcludeOverlaps() const { return embedding.excludeOverlap; }
    double& minSegmentDuration() { return embedding.minSegmentDurationSeconds; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    std::int64_t& maxVBxIterations() { return vbx.maxIterations; }
    std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
    double& convergenceTolerance() { return vbx.convergenceTolerance; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    double& minGapDuration() { return postProcessing.minGapDurationSeconds; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    bool& exclusiveSegments() { return postProcessing.exclusiveSegments; }
    bool exclusiveSegments() const { return postProcessing.exclusiveSegments; }
    std::optional<std::string>& embeddingExportPath() { return export_.embeddingsPath; }
    const std::optional<std::string>& embeddingExportPath() const { return export_.embeddingsPath; }
};

} // namespace Murmuro
