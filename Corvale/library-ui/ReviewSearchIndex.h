#pragma once

#include "Corvale/library-ui/SearchResult.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/ReviewSearch.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// The search over one review history for query after query, as the search
// page types: every issue's searchable text is folded once, at the first
// query (and again should the locale's way of folding change), so that each
// query then folds only itself. Its results are ReviewSearchContent::results():
// every issue of every review that matches, newest review first, each
// review's issues in stored order.
class ReviewSearchIndex {
public:
    explicit ReviewSearchIndex(const std::vector<ReviewArchive>& history);

    std::vector<SearchResult> results(const QString& query);

private:
    struct Entry {
        SearchResult result;
        QString foldedText;
    };

    void fold();

    std::vector<Entry> entries_;
    // How the texts were folded; none before the first query.
    std::optional<ReviewSearch::Folding> folding_;
};

} // namespace Corvale
