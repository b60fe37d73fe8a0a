#pragma once

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/testing/CoordinatorHarness.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace Corvale::result_testing {

// An issue as a review finds it: a Chinese title and explanations, the
// user's English words quoting one phrase, and `examples` as its practice
// sentences (none at all when empty).
inline CoachingIssue practiceIssue(IssueType type, QStringList examples,
    QString evidence = QStringLiteral("So basically I think we should maybe ship it on Friday."))
{
    CoachingIssue issue(Platform::Uuid::random(), type, type.userFacingName(),
        QString::fromUtf8("你用了“basically”开头，结论放在了最后。"),
        QString::fromUtf8("听的人要等很久才知道你的决定，容易打断或走神。"),
        QStringLiteral("We should ship it on Friday."), QString::fromUtf8("先说结论，再补充原因。"),
        std::move(evidence), 80, {});
    issue.practiceExamples = std::move(examples);
    return issue;
}

inline QStringList threeExamples()
{
    return { QStringLiteral("We should ship it on Friday."),
        QStringLiteral("My recommendation is to ship on Friday, because the tests are green."),
        QStringLiteral("Short answer: Friday. Here is why.") };
}

// A saved review holding `issues`, reviewed `age` ago.
inline ReviewArchive savedReview(const Platform::json::Date& now, std::vector<CoachingIssue> issues,
    std::chrono::hours age = std::chrono::hours(0), std::optional<ProgressSnapshot> snapshot = std::nullopt)
{
    return ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(), now - age - std::chrono::hours(8),
        now - age, QString::fromUtf8("本机初步分析"), QString::fromUtf8("本机筛选"), 12, 1, std::move(issues), {}, {},
        3, std::move(snapshot));
}

// `issues` as the visible cards of the coordinator's current review.
inline void showReview(AppCoordinator& coordinator, const std::vector<CoachingIssue>& issues)
{
    AppCoordinatorTestAccess::setRankedReviewCandidates(coordinator, issues);
    AppCoordinatorTestAccess::setDismissedReviewIssueIDs(coordinator, {});
    CoordinatorState::setReviewCardLimit(coordinator, 3);
    coordinator.refreshVisibleReview();
}

inline ProgressSnapshot comparableSnapshot()
{
    ProgressSnapshot snapshot;
    snapshot.turnCount = 12;
    snapshot.wordCount = 480;
    return snapshot;
}

} // namespace Corvale::result_testing
