/*
 * Rescores prescreened candidates with the system's on-device language model. rerank first gives
 * every candidate its fallback score. If the model is available, it splits the candidates into
 * consecutive batches of batchSize and asks about each batch in turn through askModel, which runs
 * on the engine's pool. For each answered batch, applyAnswer overwrites that batch's scores from
 * the signals that pass its checks, while an unanswered batch keeps its fallback scores. After
 * each batch, report passes that batch's scores to the progress callback, and the result returns
 * every candidate, rescored in input order, with a label chosen from the outcome.
 */
#include "Corvale/coaching/OnDeviceCandidateReviewer.h"

#include "Corvale/coaching/CandidateSelector.h"
#include "Corvale/coaching/CoachingLog.h"
#include "Corvale/model/IssueType.h"
#include "Platform/DescribeException.h"
#include "Platform/GeneratedContent.h"
#include "Platform/GenerationSchema.h"
#include "Platform/LanguageModelSession.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// Qt's `signals` keyword macro would swallow the model answer's field of that
// name; nothing below declares Qt signals.
#undef signals

namespace Corvale {

namespace {

using Platform::GeneratedContent;
using Platform::GenerationSchema;
using ScoreMap = OnDeviceCandidateReviewer::ScoreMap;

// The model's judgement of one excerpt. Its ranges (an index inside the
// batch, severity and confidence 1 to 5, a known issue type) are stated to
// the model in words only; the answer is checked against them afterwards.
struct LocalIssueSignal {
    std::int64_t index = 0;
    QString issueType;
    std::int64_t severity = 0;
    std::int64_t confidence = 0;

    static GenerationSchema generationSchema()
    {
        return GenerationSchema::object(std::nullopt,
            {
                GenerationSchema::property(
                    "index", "Zero-based index of the excerpt in this batch", GenerationSchema::integer()),
                GenerationSchema::property("issueType",
                    "One taxonomy identifier, such as grammar, clarity, or concision", GenerationSchema::string()),
                GenerationSchema::property(
                    "severity", "How useful this issue would be to coach, from 1 to 5", GenerationSchema::integer()),
                GenerationSchema::property("confidence",
                    "Confidence that the exact excerpt supports this issue, from 1 to 5", GenerationSchema::integer()),
            });
    }

    // Reads the four fields by name from the model's structured answer; no range is checked here,
    // applyAnswer does that.
    explicit LocalIssueSignal(const GeneratedContent& content)
        : index(content.value<std::int64_t>("index"))
        , issueType(QString::fromStdString(content.value<std::string>("issueType")))
        , severity(content.value<std::int64_t>("severity"))
        , confidence(content.value<std::int64_t>("confidence"))
    {
    }
};

// The model's whole answer for one batch.
struct LocalIssueSignalBatch {
    std::vector<LocalIssueSignal> signals;

    static GenerationSchema generationSchema()
    {
        return GenerationSchema::object(std::nullopt,
            { GenerationSchema::property("signals",
                "Only excerpts with a clear, trainable problem; omit good or uncertain utterances",
                GenerationSchema::array(LocalIssueSignal::generationSchema())) });
    }

    explicit LocalIssueSignalBatch(const GeneratedContent& content)
    {
        // One signal per array element, in the model's order; an empty array leaves no signals,
        // which applyAnswer turns into every excerpt of the batch scoring 0.
        for (const GeneratedContent& element : content.property("signals").elements()) {
            signals.emplace_back(element);
        }
    }
};

// The status a run ends with; the four unavailable outcomes match the model's unavailability
// reasons one to one.
enum class Outcome {
    noCandidates,
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    otherUnavailable,
    noBatchAnswered,
    modelAnswered,
};

// The labels name the model the way a Linux user knows it: the system's own
// local model.
QString statusLabel(Outcome outcome)
{
    switch (outcome) {
    case Outcome::noCandidates:
        return QStringLiteral("本机没有找到需要继续分析的表达");
    case Outcome::deviceNotEligible:
        return QStringLiteral("此设备不支持系统本地模型，已用本机规则再次筛选");
    case Outcome::appleIntelligenceNotEnabled:
        return QStringLiteral("系统本地模型未启用，已用本机规则再次筛选");
    case Outcome::modelNotReady:
        return QStringLiteral("系统本地模型尚未准备好，已用本机规则再次筛选");
    case Outcome::otherUnavailable:
        return QStringLiteral("系统本地模型不可用，已用本机规则再次筛选");
    case Outcome::noBatchAnswered:
        return QStringLiteral("系统本地模型未完成，已使用本机基础检查");
    case Outcome::modelAnswered:
        return QStringLiteral("本机检查 + 系统本地模型");
    }
    // Reached only for a value outside the named enumerators, which then gets the generic
    // unavailable label.
    return QStringLiteral("系统本地模型不可用，已用本机规则再次筛选");
}

Outcome unavailableOutcome(Platform::SystemLanguageModel::UnavailableReason reason)
{
    using Reason = Platform::SystemLanguageModel::UnavailableReason;
    switch (reason) {
    case Reason::deviceNotEligible:
        return Outcome::deviceNotEligible;
    case Reason::appleIntelligenceNotEnabled:
        return Outcome::appleIntelligenceNotEnabled;
    case Reason::modelNotReady:
        return Outcome::modelNotReady;
    case Reason::other:
        return Outcome::otherUnavailable;
    }
    // Reached only for a value outside the named reasons.
    return Outcome::otherUnavailable;
}

// Copies each candidate with its score taken from scores, or 0 when its id is absent, keeping
// order and every other field as OnDeviceScreeningResult promises.
std::vector<CandidateMoment> rescored(const std::vector<CandidateMoment>& candidates, const ScoreMap& scores)
{
    std::vector<CandidateMoment> result;
    result.reserve(candidates.size());
    for (const CandidateMoment& candidate : candidates) {
        const auto found = scores.find(candidate.id);
        result.push_back(CandidateMoment { candidate.id, candidate.turn, candidate.metrics,
            found == scores.end() ? 0.0 : found->second, candidate.redactedText });
    }
    return result;
}

// Only this batch's ids, so a progress call sees just the batch it reports; an id missing from
// scores gets 0.
ScoreMap batchScores(const std::vector<CandidateMoment>& batch, const ScoreMap& scores)
{
    ScoreMap result;
    for (const CandidateMoment& candidate : batch) {
        const auto found = scores.find(candidate.id);
        result[candidate.id] = found == scores.end() ? 0.0 : found->second;
    }
    return result;
}

ScoreMap fallbackScores(const std::vector<CandidateMoment>& candidates)
{
    ScoreMap scores;
    for (const CandidateMoment& candidate : candidates) {
        scores[candidate.id] = OnDeviceCandidateReviewer::fallbackScore(candidate);
    }
    return scores;
}

// The candidates of the zero-based batch `index`, in input order.
std::vector<CandidateMoment> batchAt(const std::vector<CandidateMoment>& candidates, std::size_t index)
{
    // Example: with 20 candidates, batch 2 starts at 16 and ends at min(20, 24) = 20, giving the
    // last four; callers pass only indices below the batch count.
    const std::size_t begin = index * OnDeviceCandidateReviewer::batchSize;
    const std::size_t end = std::min(candidates.size(), begin + OnDeviceCandidateReviewer::batchSize);
    return std::vector<CandidateMoment>(
        candidates.begin() + static_cast<std::ptrdiff_t>(begin), candidates.begin() + static_cast<std::ptrdiff_t>(end));
}

// Each line "[i] excerpt", i counting from 0 within the batch, after the head.
std::string batchPrompt(const std::vector<CandidateMoment>& batch)
{
    QStringList lines;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The bracketed number is what the model returns as LocalIssueSignal::index, so it must
        // count from 0 within the batch to match applyAnswer's lookup.
        lines.append(QStringLiteral("[%1] ").arg(static_cast<qulonglong>(i)) + batch[i].redactedText);
    }
    return OnDeviceCandidateReviewer::promptHead + lines.join(QLatin1Char('\n')).toStdString();
}

// One fresh session per batch, so no batch sees another's excerpts. Runs on
// the engine executor; any failure of the call (cancellation included, and a
// shut-down executor) is no answer.
// A plain function rather than a coroutine: g++ 12 destroys a capturing
// lambda that is a temporary of a co_await expression twice, which would
// release the model once per batch too often.
QFuture<std::optional<LocalIssueSignalBatch>> askModel(
    Platform::qt::Executor& engine, std::shared_ptr<Platform::SystemLanguageModel> model, std::string prompt)
{
    QThreadPool* const pool = engine.pool();
    // With no pool the batch counts as unanswered, and no exception is thrown.
    if (pool == nullptr) {
        return QtFuture::makeReadyFuture(std::optional<LocalIssueSignalBatch>());
    }
    return QtConcurrent::run(
        pool, [model = std::move(model), prompt = std::move(prompt)]() -> std::optional<LocalIssueSignalBatch> {
            try {
                Platform::LanguageModelSession session(model, OnDeviceCandidateReviewer::instructions);
                // Only the parsed content is kept; an exception from creating the session,
                // generating or parsing the answer ends in the catch below.
                return session.respond<LocalIssueSignalBatch>(prompt, true, Platform::GenerationOptions {}).content;
            } catch (...) {
                qCInfo(coachingLog, "on-device model gave no answer: %s", Platform::describeCurrentException().c_str());
                return std::nullopt;
            }
        });
}

bool isInScale(std::int64_t value)
{
    return value >= 1 && value <= 5;
}

// An answered batch: every excerpt starts from 0, and each signal that passes
// the checks raises its excerpt to at most its own weighted value.
void applyAnswer(const std::vector<CandidateMoment>& batch, const LocalIssueSignalBatch& answer,
    const FeedbackStore& feedback, ScoreMap& scores)
{
    // Resetting to 0 first means an answered batch drops its fallback scores, so an excerpt the
    // model leaves out ends at 0.
    for (const CandidateMoment& candidate : batch) {
        scores[candidate.id] = 0;
    }
    for (const LocalIssueSignal& signal : answer.signals) {
        // Drops signals pointing outside this batch, such as index 8 in a full batch of eight, or
        // any negative index.
        if (signal.index < 0 || static_cast<std::size_t>(signal.index) >= batch.size()) {
            continue;
        }
        // An identifier IssueType does not recognise discards the signal.
        const auto type = IssueType::fromCloudIdentifier(signal.issueType);
        if (!type || !isInScale(signal.severity) || !isInScale(signal.confidence)) {
            continue;
        }
        // Example: severity 4 and confidence 5 give 20 / 5 = 4.0, which is then scaled by both
        // feedback multipliers; unweighted, the largest value is 5.0.
        const double value = static_cast<double>(signal.severity * signal.confidence) / 5.0
            * feedback.importanceMultiplier(*type) * feedback.accuracyMultiplier(*type);
        double& score = scores[batch[static_cast<std::size_t>(signal.index)].id];
        // Several signals for one excerpt keep the highest value rather than adding up.
        score = std::max(score, value);
    }
}

QCoro::Task<> report(const OnDeviceCandidateReviewer::Progress& progress, int finished, int total,
    const std::vector<CandidateMoment>& batch, ScoreMap scores)
{
    // A null callback is skipped; scores is taken by value, so moving it into the call leaves the
    // caller's map untouched.
    if (progress) {
        co_await progress(finished, total, batch, std::move(scores));
    }
}

} // namespace

double OnDeviceCandidateReviewer::fallbackScore(const CandidateMoment& candidate)
{
    constexpr double strong = CandidateSelector::strongThreshold;
    constexpr double uncertain = CandidateSelector::uncertainThreshold;
    // Checked from the highest band down, so a rule score of exactly twice the strong threshold
    // takes this branch.
    if (candidate.score >= 2 * strong) {
        return strong;
    }
    if (candidate.score >= strong) {
        return (strong + uncertain) * 0.5;
    }
    return 0;
}

QCoro::Task<OnDeviceScreeningResult> OnDeviceCandidateReviewer::rerank(std::vector<CandidateMoment> candidates,
    Progress progress, FeedbackStore feedback, Platform::qt::Executor& engine,
    std::shared_ptr<Platform::SystemLanguageModel> model)
{
    // An empty input returns at once, before any model is fetched or progress is called.
    if (candidates.empty()) {
        co_return OnDeviceScreeningResult { candidates, false, 0, statusLabel(Outcome::noCandidates) };
    }
    if (!model) {
        // An explicitly passed null model is replaced by the default one before availability is
        // asked.
        model = Platform::SystemLanguageModel::defaultModel();
    }
    // Fallback scores come first, so every candidate has a score whatever the model does later.
    ScoreMap scores = fallbackScores(candidates);

    const auto availability = model->availability();
    if (!availability.isAvailable()) {
        // With the model unavailable, progress sees one step of one that covers all candidates.
        co_await report(progress, 1, 1, candidates, scores);
        co_return OnDeviceScreeningResult { rescored(candidates, scores), false, 0,
            statusLabel(unavailableOutcome(*availability.unavailableReason())) };
    }

    // Ceiling division: 17 candidates make (17 + 7) / 8 = 3 batches.
    const auto batchCount = static_cast<int>((candidates.size() + batchSize - 1) / batchSize);
    int answeredBatches = 0;
    for (int number = 1; number <= batchCount; ++number) {
        const std::vector<CandidateMoment> batch = batchAt(candidates, static_cast<std::size_t>(number - 1));
        // Suspends until the engine thread answers, which keeps batches strictly one after
        // another.
        const std::optional<LocalIssueSignalBatch> answer = co_await askModel(engine, model, batchPrompt(batch));
        if (answer) {
            ++answeredBatches;
            applyAnswer(batch, *answer, feedback, scores);
        }
        // Reported whether or not the batch was answered, so the last call always reads batchCount
        // of batchCount.
        co_await report(progress, number, batchCount, batch, batchScores(batch, scores));
    }
    // modelUsed and the label both depend on at least one answered batch; with none, the result
    // holds only fallback scores.
    co_return OnDeviceScreeningResult { rescored(candidates, scores), answeredBatches > 0, answeredBatches,
        statusLabel(answeredBatches > 0 ? Outcome::modelAnswered : Outcome::noBatchAnswered) };
}

} // namespace Corvale
