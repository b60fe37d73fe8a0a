#pragma once

#include "Corvale/model/CoachingIssue.h"

#include <QString>
#include <QStringList>

namespace Corvale {

// The library search's matching rule for one coaching issue. Stateless; it
// reads the current locale at every fold and keeps no index, so each call
// folds the issue's text anew.
class ReviewSearch {
public:
    ReviewSearch() = delete;

    // True when every white-space separated token of the folded query occurs
    // in the folded text of the issue (title, what happened, why it matters,
    // evidence, better version, practice focus, then the practice examples,
    // joined with single spaces), in any order, also inside a word. A query
    // without tokens matches every issue.
    static bool matches(const CoachingIssue& issue, const QString& query);

    // The same rule in two steps, for one query over many issues: the
    // query's folded tokens (empty pieces dropped), then the test of one
    // issue against them. matches(issue, query) is
    // matchesTokens(issue, tokens(query)).
    static QStringList tokens(const QString& query);
    static bool matchesTokens(const CoachingIssue& issue, const QStringList& tokens);

    // The test in two steps as well, for many queries over one issue: the
    // issue's searchable text folded (each field folded, joined with single
    // spaces), then the test of that text against a query's tokens.
    // matchesTokens(issue, tokens) is
    // foldedTextMatches(foldedText(issue), tokens) under the same locale.
    static QString foldedText(const CoachingIssue& issue);
    static bool foldedTextMatches(const QString& foldedText, const QStringList& tokens);

    // The two ways of folding case: the Turkic one under a Turkish or
    // Azerbaijani locale, the standard one under every other.
    enum class Folding { standard, turkic };
    static Folding currentFolding();

    // Case folding (Turkic rules under a Turkish or Azerbaijani locale) and
    // removal of diacritical marks, without width folding.
    static QString folded(const QString& text);

    // The same fold with every character taken through the full Unicode
    // rules, none through the per-code-unit shortcut table: the reference
    // that folded() must equal exactly.
    static QString foldedByFullRules(const QString& text);
};

} // namespace Corvale
