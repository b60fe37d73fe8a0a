#pragma once

#include "Corvale/library-ui/SearchResult.h"
#include "Corvale/model/ReviewArchive.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// What the favourites page shows: every starred issue of every saved
// review under the date of its review, or the explanation when nothing is
// starred.
struct HighlightedReviewsContent {
    QString title = QStringLiteral("收藏的练习卡片");
    // The coordinator's review notice, shown under the title.
    std::optional<QString> notice {};
    // Shown only when no review stores a starred id.
    std::optional<QString> emptyText {};
    std::vector<SearchResult> cards {};

    bool operator==(const HighlightedReviewsContent&) const = default;

    static HighlightedReviewsContent make(const std::vector<ReviewArchive>& history, std::optional<QString> notice);

    // Whether any review stores a starred id, whether or not it names one of
    // the review's issues: ids that match nothing leave the page blank
    // rather than explained.
    static bool hasHighlightedIDs(const std::vector<ReviewArchive>& history);

    // In history order (newest first), each review's starred issues in
    // stored order, dismissed ones included.
    static std::vector<SearchResult> highlightedCards(const std::vector<ReviewArchive>& history);
};

} // namespace Corvale
