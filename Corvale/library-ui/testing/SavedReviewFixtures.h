#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Corvale::library_ui_testing {

// An issue as a review finds it: the type's name as the title, Chinese
// explanations, the user's English words and three practice sentences.
inline CoachingIssue savedIssue(
    IssueType type, QString evidence = QStringLiteral("So basically I think we should maybe ship it on Friday."))
{
    return CoachingIssue(Platform::Uuid::random(), type, type.userFacingName(),
        QStringLiteral("你用了“basically”开头，结论放在了最后。"),
        QStringLiteral("听的人要等很久才知道你的决定，容易打断或走神。"),
        QStringLiteral("We should ship it on Friday."), QStringLiteral("先说结论，再补充原因。"), std::move(evidence),
        80,
        { QStringLiteral("We should ship it on Friday."),
            QStringLiteral("My recommendation is to ship on Friday, because the tests are green."),
            QStringLiteral("Short answer: Friday. Here is why.") });
}

// `count` issues cycling through the issue types from answerStructure on.
inline std::vector<CoachingIssue> savedIssues(int count)
{
    std::vector<CoachingIssue> issues;
    for (int index = 0; index < count; ++index) {
        const auto& types = IssueType::allCases();
        issues.push_back(savedIssue(types[static_cast<std::size_t>(index) % types.size()]));
    }
    return issues;
}

// A snapshot of `turnCount` turns and `wordCount` words; comparable from 5
// turns and 40 words on.
inline ProgressSnapshot snapshotOf(std::int64_t turnCount, std::int64_t wordCount = 400)
{
    return ProgressSnapshot { .turnCount = turnCount,
        .wordCount = wordCount,
        .fillerRate = 2,
        .hedgeRate = 1,
        .longTurnRate = 1,
        .practiceSignalRate = 1,
        .issueTypes = {} };
}

inline ProgressSignal fillerSignal(std::int64_t improvementPercent = 32)
{
    return ProgressSignal { .id = Platform::Uuid::random(),
        .metric = ProgressMetricKind::fillerRate,
        .title = QStringLiteral("填充词更少了"),
        .detail = QStringLiteral("和最近几次相比，“um”“like”这类词明显减少。"),
        .improvementPercent = improvementPercent };
}

// A saved review described field by field; make() builds it. The review
// is dated an hour after the workday began unless `reviewedAt` says.
struct SavedReview {
    std::chrono::system_clock::time_point workdayStartedAt;
    std::vector<CoachingIssue> issues {};
    std::set<Platform::Uuid> dismissed {};
    std::set<Platform::Uuid> highlighted {};
    std::int64_t visibleIssueLimit = 3;
    std::optional<ProgressSnapshot> snapshot {};
    std::vector<ProgressSignal> signals {};
    std::optional<IssueType> nextFocusType {};
    QString sourceLabel = QStringLiteral("本机初步分析");
    QString screeningLabel = QStringLiteral("本机筛选");
    std::int64_t candidateCount = 12;
    std::optional<std::chrono::system_clock::time_point> reviewedAt {};

    ReviewArchive make() const
    {
        return ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(), workdayStartedAt,
            reviewedAt.value_or(workdayStartedAt + std::chrono::hours(1)), sourceLabel, screeningLabel, candidateCount,
            1, issues, dismissed, highlighted, visibleIssueLimit, snapshot, signals, nextFocusType);
    }
};

} // namespace Corvale::library_ui_testing
