#pragma once

namespace Corvale {

// Where a review run stands, in the order a run passes through the stages.
enum class ReviewProcessingStage {
    // The last transcript segment is being finished before the run starts.
    finalizingTranscript,
    // The rule prescreen examines every turn.
    preselecting,
    // The on-device language model re-examines the prescreened candidates.
    localReview,
    // The final selection picks excerpts by value and spread over the day.
    candidateSelection,
    // The selected excerpts are prepared for the cloud review.
    packing,
    cloudReview,
    // The resulting review is being archived.
    saving,
};

} // namespace Corvale
