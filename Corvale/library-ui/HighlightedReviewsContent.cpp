/*
 * Builds the favourites page from saved reviews: make copies the notice, sets the explanation only
 * when no review stores a starred id, and always fills the cards from highlightedCards, which may
 * still come back empty.
 */
#include "Corvale/library-ui/HighlightedReviewsContent.h"

#include <algorithm>

namespace Corvale {

HighlightedReviewsContent HighlightedReviewsContent::make(
    const std::vector<ReviewArchive>& history, std::optional<QString> notice)
{
    HighlightedReviewsContent content;
    content.notice = std::move(notice);
    if (!hasHighlightedIDs(history)) {
        content.emptyText = QStringLiteral("在复盘卡片右上角点星标，重要的练习就会出现在这里。");
    }
    content.cards = highlightedCards(history);
    return content;
}

bool HighlightedReviewsContent::hasHighlightedIDs(const std::vector<ReviewArchive>& history)
{
    return std::any_of(history.begin(), history.end(),
        [](const ReviewArchive& archive) { return !archive.highlightedIssueIDs().empty(); });
}

std::vector<SearchResult> HighlightedReviewsContent::highlightedCards(const std::vector<ReviewArchive>& history)
{
    std::vector<SearchResult> cards;
    for (const ReviewArchive& archive : history) {
        // Reviews without stored ids are skipped before asking for their issues; each card carries
        // its archive's id and workday start, so every issue of one review shares that date.
        if (archive.highlightedIssueIDs().empty()) {
            continue;
        }
        for (CoachingIssue& issue : archive.highlightedIssues()) {
            cards.push_back(SearchResult { archive.id(), archive.workdayStartedAt(), std::move(issue) });
        }
    }
    return cards;
}

} // namespace Corvale
