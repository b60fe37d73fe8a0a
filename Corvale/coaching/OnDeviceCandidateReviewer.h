#pragma once

#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/coaching/OnDeviceScreeningResult.h"
#include "Corvale/coaching/FeedbackStore.h"
#include "Platform/SystemLanguageModel.h"
#include "Platform/Uuid.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Corvale {

// The second screening stage of a review run: the system's on-device language
// model judges the prescreened candidates in batches of eight and its judgement
// replaces their rule scores. Where the model cannot be used, or a batch
// fails, a candidate keeps a score derived from its rule score, so the stage
// always yields a complete set of scores. No state between calls; writes
// nothing.
class OnDeviceCandidateReviewer {
public:
    OnDeviceCandidateReviewer() = delete;

    // Scores by candidate id, on the scale of CandidateSelector's signal
    // levels.
    using ScoreMap = std::map<Platform::Uuid, double>;

    // Called once per finished batch with (batches finished so far counting
    // this one, number of batches, the batch's candidates, their current
    // scores) and awaited before the next batch starts. Must not throw.
    using Progress = std::function<QCoro::Task<>(int, int, std::vector<CandidateMoment>, ScoreMap)>;

    static constexpr std::size_t batchSize = 8;

    // The session instructions, the same for every batch.
    static constexpr const char instructions[]
        = "Judge spoken workplace English conservatively. Detect only specific, teachable problems supported by the "
          "text. Spoken fragments and transcription mistakes are not automatically grammar errors. Never infer "
          "workplace facts, identity, accent, or pronunciation. Return no signal for a sentence that is already "
          "clear. Allowed issueType values: answer_structure, clarity, concision, directness, confidence_hedging, "
          "tone_diplomacy, grammar, word_choice, fluency_fillers, pace_pauses.";

    // What every batch prompt starts with; the numbered excerpts follow.
    static constexpr const char promptHead[]
        = "Assess each numbered excerpt independently. Return at most one strongest issue per excerpt.\n";

    // Runs on the GUI thread and never throws. Each batch's model call runs
    // on `engine` (which must outlive the task) while the GUI thread stays free; batches go strictly one
    // after the other. Without candidates it returns at once: the model is
    // not asked and `progress` is not called. With the model unavailable,
    // `progress` is called once for all candidates with their fallback
    // scores. The feedback multipliers are read from `feedback`'s policy for
    // each signal that counts.
    static QCoro::Task<OnDeviceScreeningResult> rerank(std::vector<CandidateMoment> candidates, Progress progress,
        FeedbackStore feedback, Platform::qt::Executor& engine,
        std::shared_ptr<Platform::SystemLanguageModel> model = Platform::SystemLanguageModel::defaultModel());

    // The score a candidate keeps when the model does not judge it: the strong
    // threshold for a rule score of at least twice that threshold, the middle
    // of the two thresholds for one of at least the strong threshold, else 0.
    static double fallbackScore(const CandidateMoment& candidate);
};

} // namespace Corvale
