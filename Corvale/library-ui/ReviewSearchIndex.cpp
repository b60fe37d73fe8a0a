/*
 * Lists every issue of every review as an entry, in history order, at construction. Folding the
 * text is put off until results() first sees a non-blank query. After that, text is folded again
 * only when ReviewSearch::currentFolding() differs from the recorded folding_. Each query keeps
 * the entries whose folded text matches its tokens, in entry order.
 */
#include "Corvale/library-ui/ReviewSearchIndex.h"

#include "Corvale/library-ui/ReviewSearchContent.h"

namespace Corvale {

ReviewSearchIndex::ReviewSearchIndex(const std::vector<ReviewArchive>& history)
{
    for (const ReviewArchive& archive : history) {
        for (const CoachingIssue& issue : archive.issues()) {
            // The folded text starts empty and stays unused until fold() fills it.
            entries_.push_back({ SearchResult { archive.id(), archive.workdayStartedAt(), issue }, QString() });
        }
    }
}

std::vector<SearchResult> ReviewSearchIndex::results(const QString& query)
{
    std::vector<SearchResult> found;
    if (ReviewSearchContent::trimmedQuery(query).isEmpty()) {
        return found;
    }
    // folding_ is none before the first query, so the comparison is unequal and every entry gets
    // folded then.
    if (ReviewSearch::currentFolding() != folding_) {
        fold();
    }
    // The untrimmed query is matched: the tokens drop the white space anyway.
    const QStringList tokens = ReviewSearch::tokens(query);
    for (const Entry& entry : entries_) {
        if (ReviewSearch::foldedTextMatches(entry.foldedText, tokens)) {
            found.push_back(entry.result);
        }
    }
    return found;
}

void ReviewSearchIndex::fold()
{
    // Recording the folding before refolding means the next query skips fold() unless the folding
    // changes again.
    folding_ = ReviewSearch::currentFolding();
    for (Entry& entry : entries_) {
        entry.foldedText = ReviewSearch::foldedText(entry.result.issue);
    }
}

} // namespace Corvale
