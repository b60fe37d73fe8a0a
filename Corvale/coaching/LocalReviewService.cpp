/*
 * Builds up to four coaching cards on the device from fixed templates. Each card is filled with
 * the redacted text of one candidate chosen by its metrics: the most hedges, the most fillers, or
 * the latest long answer. The latest long answer feeds the structure card and, when long enough,
 * the concision card. The cards are then ordered by their template score times the feedback
 * store's importance and accuracy multipliers, and each multiplier reads the stored policy again.
 */
#include "Corvale/coaching/LocalReviewService.h"

#include "Corvale/coaching/FeedbackStore.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace Corvale {

namespace {

// A candidate of at least this many words counts as a long answer.
constexpr std::int64_t longAnswerWords = 10;
// A long answer of at least this many words also earns the concision card.
constexpr std::int64_t concisionWords = 18;

// A fixed card: its base relevance score and the texts copied into every issue it makes.
struct Template {
    IssueType type;
    double relevanceScore;
    const char* title;
    const char* whatHappened;
    const char* whyItMatters;
    const char* practiceFocus;
    // The first example is the better version.
    std::array<const char*, 3> practiceExamples;
};

// The base scores run 85, 82, 75, 68 across the four templates, so with equal multipliers the
// cards sort as hedging, fillers, structure, concision.
const Template confidenceHedging { IssueType::confidenceHedging, 85, "减少不必要的保留语",
    "这段表达里出现了较多可能削弱立场的保留语。", "在工作讨论中，清晰的建议更容易被理解和推进。", "明确建议 → 简短理由",
    { "I recommend that we move forward with this plan.", "My recommendation is to launch the change next week.",
        "The best next step is to review the proposal together." } };

const Template fluencyFillers { IssueType::fluencyFillers, 82, "用停顿替代填充词", "你在组织观点时使用了填充词。",
    "短暂停顿通常比填充词更显得从容和专业。", "停顿 → 关键结论",
    { "Let me think for a moment. The key point is that we need more time.",
        "The main point is that this change reduces risk.",
        "I would summarize it this way: we should simplify the process." } };

const Template answerStructure { IssueType::answerStructure, 75, "先给结论，再补背景",
    "这段较长的回答可以尝试先给出结论。", "先说结论能让技术讨论更容易跟上。", "答案 → 理由 → 补充条件",
    { "Yes, I recommend this approach because it is simpler to maintain.",
        "My short answer is yes, because this option carries less risk.",
        "I recommend the second option because it is easier to support." } };

const Template concision { IssueType::concision, 68, "把一句话说短", "这段较长的表达可以更快进入重点。",
    "更紧凑的表达能减少会议中的理解成本。", "删去铺垫 → 保留主句",
    { "The short answer is that we should simplify the process.",
        "The key point is that the current design is too complex.",
        "In one sentence, I recommend delaying the launch." } };

// Each call draws a random id, so two cards from the same template never share one. The first
// example also fills the better-version field. The evidence is the candidate's redacted text,
// never the raw turn text.
CoachingIssue fill(const Template& issueTemplate, const CandidateMoment& evidence)
{
    QStringList examples;
    for (const char* example : issueTemplate.practiceExamples) {
        examples.append(QString::fromUtf8(example));
    }
    return CoachingIssue(Platform::Uuid::random(), issueTemplate.type, QString::fromUtf8(issueTemplate.title),
        QString::fromUtf8(issueTemplate.whatHappened), QString::fromUtf8(issueTemplate.whyItMatters),
        QString::fromUtf8(issueTemplate.practiceExamples[0]), QString::fromUtf8(issueTemplate.practiceFocus),
        evidence.redactedText, issueTemplate.relevanceScore, std::move(examples), std::nullopt);
}

// The latest of the long candidates; the first of equal starts wins.
const CandidateMoment* latestLongCandidate(const std::vector<CandidateMoment>& candidates)
{
    // The strict > keeps the earliest of equal start times. A null result means no candidate
    // reached 10 words.
    const CandidateMoment* latest = nullptr;
    for (const CandidateMoment& candidate : candidates) {
        if (candidate.metrics.wordCount >= longAnswerWords
            && (latest == nullptr || candidate.turn.startedAt > latest->turn.startedAt)) {
            latest = &candidate;
        }
    }
    return latest;
}

// The candidate with the greatest count; the first of equal counts wins.
template <typename Count> const CandidateMoment& mostOf(const std::vector<CandidateMoment>& candidates, Count count)
{
    // Needs a nonempty list, which generate checks first. The strict > keeps the first maximum:
    // with filler counts 0, 2, 2 the second candidate wins.
    const CandidateMoment* most = &candidates.front();
    for (const CandidateMoment& candidate : candidates) {
        if (count(candidate) > count(*most)) {
            most = &candidate;
        }
    }
    return *most;
}

double weightedRelevance(const CoachingIssue& issue, const FeedbackStore& feedback)
{
    // For example, a fillers card with multipliers 1.2 and 1.0 weighs 82 × 1.2 × 1.0 = 98.4.
    return issue.relevanceScore * feedback.importanceMultiplier(issue.type) * feedback.accuracyMultiplier(issue.type);
}

std::vector<CoachingIssue> orderedByWeightedRelevance(
    const std::vector<CoachingIssue>& issues, const FeedbackStore& feedback)
{
    // Each issue is scored once here, so the comparator does not reload the stored policy on every
    // comparison.
    std::vector<std::pair<double, CoachingIssue>> weighted;
    for (const CoachingIssue& issue : issues) {
        weighted.emplace_back(weightedRelevance(issue, feedback), issue);
    }
    // Sorting with > orders by descending weight. The stable sort leaves equal weights in push
    // order: hedging, fillers, structure, concision.
    std::stable_sort(
        weighted.begin(), weighted.end(), [](const auto& left, const auto& right) { return left.first > right.first; });
    std::vector<CoachingIssue> ordered;
    for (auto& entry : weighted) {
        ordered.push_back(std::move(entry.second));
    }
    return ordered;
}

} // namespace

std::vector<CoachingIssue> LocalReviewService::generate(
    const std::vector<CandidateMoment>& candidates, const FeedbackStore& feedback)
{
    // An empty list gives no cards and keeps mostOf from reading front() of an empty vector.
    if (candidates.empty()) {
        return {};
    }
    const CandidateMoment* latestLong = latestLongCandidate(candidates);
    const CandidateMoment& fillerCandidate
        = mostOf(candidates, [](const CandidateMoment& candidate) { return candidate.metrics.fillerCount; });
    const CandidateMoment& hedgeCandidate
        = mostOf(candidates, [](const CandidateMoment& candidate) { return candidate.metrics.hedgeCount; });

    std::vector<CoachingIssue> issues;
    // A winner with a zero count means no candidate had a hedge, so the card is skipped; the
    // filler check below works the same way.
    if (hedgeCandidate.metrics.hedgeCount >= 1) {
        issues.push_back(fill(confidenceHedging, hedgeCandidate));
    }
    if (fillerCandidate.metrics.fillerCount >= 1) {
        issues.push_back(fill(fluencyFillers, fillerCandidate));
    }
    // The structure and concision cards point to the same candidate. Concision needs 18 words or
    // more, so a 12-word answer gets only the structure card.
    if (latestLong != nullptr) {
        issues.push_back(fill(answerStructure, *latestLong));
        if (latestLong->metrics.wordCount >= concisionWords) {
            issues.push_back(fill(concision, *latestLong));
        }
    }
    return orderedByWeightedRelevance(issues, feedback);
}

} // namespace Corvale
