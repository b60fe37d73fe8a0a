#pragma once

#include "Corvale/library-ui/SearchResult.h"
#include "Corvale/model/ReviewArchive.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

class ReviewSearchIndex;

// What the search page shows for one query over the review history, under
// the search field: the hint for a query of white space only, the text for
// no match, or the count line and the matching cards. The results are found
// once and serve the emptiness test, the count and the list.
struct ReviewSearchContent {
    QString title = QStringLiteral("搜索练习卡片");
    // The coordinator's review notice, shown under the title.
    std::optional<QString> notice {};
    QString placeholder = QStringLiteral("搜索标题、原文、建议或例句");
    // The hint or the no-match text; none while there are results.
    std::optional<QString> message {};
    // "找到 N 张卡片"; none without results.
    std::optional<QString> countLine {};
    std::vector<SearchResult> cards {};

    bool operator==(const ReviewSearchContent&) const = default;

    // The content for `query` over the history `index` searches.
    static ReviewSearchContent make(const QString& query, ReviewSearchIndex& index, std::optional<QString> notice);

    // Every issue of every review, dismissed ones and those beyond the
    // review's visible limit included, that matches `query`: newest review
    // first, each review's issues in stored order, without limit, ranking or
    // removal of duplicates. None for a query of white space only. For one
    // query; ReviewSearchIndex gives the same for many.
    static std::vector<SearchResult> results(const QString& query, const std::vector<ReviewArchive>& history);

    // `query` without leading and trailing white space and line breaks.
    static QString trimmedQuery(const QString& query);
};

} // namespace Corvale
