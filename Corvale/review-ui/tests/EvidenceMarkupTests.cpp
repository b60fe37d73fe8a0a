/*
 * Checks EvidenceMarkup::html. It HTML-escapes the evidence text, wraps all of it in one pre-wrap
 * span, and turns each highlight range into an inner span carrying the given background and text
 * colours. Ranges are (start, length) counted on the unescaped text, so escaping never shifts
 * them. A range that runs past the end, or starts before the previous one ends, is dropped.
 */
#include "Corvale/review-ui/EvidenceMarkup.h"

#include <gtest/gtest.h>

namespace evidence_markup_tests {

using Corvale::EvidenceMarkup;
using Corvale::HighlightedEvidence;

const QString red = QStringLiteral("rgba(255, 59, 48, 0.240)");
const QString label = QStringLiteral("rgba(0, 0, 0, 1.000)");

QString marked(const QString& inner)
{
    // Expected highlight span, spelling out red as the background and label as the text colour, so
    // html must put both strings into the style unchanged.
    return QStringLiteral("<span style=\"background-color: rgba(255, 59, 48, 0.240); color: rgba(0, 0, 0, 1.000);\">")
        + inner + QStringLiteral("</span>");
}

QString wrapped(const QString& inner)
{
    // The pre-wrap outer span is what keeps line breaks and double spaces as written, without
    // turning them into other markup.
    return QStringLiteral("<span style=\"white-space: pre-wrap;\">") + inner + QStringLiteral("</span>");
}

TEST(EvidenceMarkupTest, EscapesTheUsersWordsBeforeMarkingTheSpans)
{
    struct Case {
        const char* name;
        HighlightedEvidence evidence;
        QString expected;
    };
    // Highlights in these cases are framed by this thin space, the same character the card content
    // places around quoted words.
    const QString thin = QString(QChar(0x2009));
    // In the third case {4, 20} starts right after "say " and covers the thin space, the 18
    // characters of link markup and the closing thin space. In the fourth, {0, 4} is thin space,
    // "um", thin space, and {9, 6} starts after the 5 characters of " and ".
    const Case cases[] = {
        { "plain text", { QStringLiteral("so basically"), {} }, wrapped(QStringLiteral("so basically")) },
        { "markup outside a span", { QStringLiteral("<b>x</b> & \"y\""), {} },
            wrapped(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;")) },
        { "markup inside a span",
            { QStringLiteral("say ") + thin + QStringLiteral("<a href=\"x\">go</a>") + thin, { { 4, 20 } } },
            wrapped(QStringLiteral("say ")
                + marked(thin + QStringLiteral("&lt;a href=&quot;x&quot;&gt;go&lt;/a&gt;") + thin)) },
        { "two spans with text between and after",
            { thin + QStringLiteral("um") + thin + QStringLiteral(" and ") + thin + QStringLiteral("like") + thin
                    + QStringLiteral(" <3"),
                { { 0, 4 }, { 9, 6 } } },
            wrapped(marked(thin + QStringLiteral("um") + thin) + QStringLiteral(" and ")
                + marked(thin + QStringLiteral("like") + thin) + QStringLiteral(" &lt;3")) },
        { "line breaks and double spaces stay", { QStringLiteral("a  b\nc"), {} }, wrapped(QStringLiteral("a  b\nc")) },
        { "a span past the end is ignored", { QStringLiteral("abc"), { { 2, 5 } } }, wrapped(QStringLiteral("abc")) },
        { "an overlapping span is ignored", { QStringLiteral("abcdef"), { { 0, 3 }, { 2, 2 } } },
            wrapped(marked(QStringLiteral("abc")) + QStringLiteral("def")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EvidenceMarkup::html(c.evidence, red, label), c.expected);
    }
}

} // namespace evidence_markup_tests
