/*
 * Tests EvidenceHighlighter: matchingRanges finds phrases quoted in an issue's title and
 * explanation inside its evidence, and attributedText turns those ranges into display text padded
 * with thin spaces plus highlight ranges. issue builds a word-choice issue from just the three
 * strings that matter, and evidenceText reads a range back out of the evidence so matches can be
 * compared as text.
 */
#include "Corvale/coaching/EvidenceHighlighter.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using Range = EvidenceHighlighter::Range;
using Highlight = HighlightedEvidence::Highlight;

CoachingIssue issue(QString title, QString whatHappened, QString evidence)
{
    return CoachingIssue(Platform::Uuid::random(), IssueType::wordChoice, std::move(title), std::move(whatHappened),
        "为什么重要", "Better.", "练习", std::move(evidence));
}

// Range offsets and length are UTF-16 indices into the evidence, the units QString::mid expects.
QString evidenceText(const CoachingIssue& issue, const Range& range)
{
    return issue.evidence.mid(range.start, range.length());
}

// U+2009, the padding placed on each side of every highlight.
const QString thin = QString(QChar(u'\u2009'));

TEST(EvidenceHighlighter, WhichQuotesAreMatched)
{
    struct Case {
        const char* name;
        QString title;
        QString whatHappened;
        QString evidence;
        QList<Range> expected;
    };
    const QString eighty(80, QLatin1Char('a'));
    const QString eightyOne(81, QLatin1Char('a'));
    const QString longEvidence = QStringLiteral("x ") + eightyOne + QStringLiteral(" y");
    // These cases show the rules: a quote opens with a left curly or straight mark and closes with
    // either, while a right curly mark cannot open one; it spans 2 to 80 code points and must
    // contain a letter; only its first occurrence counts, matched without regard to case; a later
    // quote overlapping an earlier match is dropped but an adjacent one is kept; ranges come in
    // quote order; title and explanation are joined by one space, so a quote may span both.
    const QList<Case> cases {
        { "no quotation marks", "用词问题", "你说了 basically 很多次", "basically we are fine", {} },
        { "curly marks", "少用“basically”", "", "So basically we are fine", { { 3, 12 } } },
        { "straight marks", "", "你说了\"we are\"", "So basically we are fine", { { 13, 19 } } },
        { "curly open, straight close", "“we are\" 太弱", "", "So basically we are fine", { { 13, 19 } } },
        { "opened by a right mark", "\u201Dwe are\u201D", "", "So basically we are fine", {} },
        { "one character", "“a”", "", "a b c", {} },
        { "two characters", "“So”", "", "So basically", { { 0, 2 } } },
        { "eighty code points", "“" + eighty + "”", "", "x " + eighty + " y", { { 2, 82 } } },
        { "eighty-one code points", "“" + eightyOne + "”", "", longEvidence, {} },
        { "digits and punctuation only", "“42%”", "“...”", "it grew 42% ...", {} },
        { "not in the evidence", "“we were”", "", "So basically we are fine", {} },
        { "first of two occurrences", "“OK”", "", "ok, so ok then", { { 0, 2 } } },
        { "quoted twice", "“fine”", "他说“fine”", "we are fine", { { 7, 11 } } },
        // The title is searched first, then the explanation after one space.
        { "order of the quotes, not of the evidence", "“fine”", "“So”", "So basically we are fine",
            { { 20, 24 }, { 0, 2 } } },
        { "overlap: the earlier quote wins", "“basically we”", "“we are”", "So basically we are fine", { { 3, 15 } } },
        { "adjacent phrases both count", "“So”", "“ basically”", "So basically we are fine", { { 0, 2 }, { 2, 12 } } },
        { "a quote spanning title and explanation", "他说“we", "are”", "we are fine", { { 0, 6 } } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EvidenceHighlighter::matchingRanges(issue(c.title, c.whatHappened, c.evidence)), c.expected)
            << c.name;
    }
}

// Matching ignores case and accents, yet each range covers the evidence's own characters,
// including a combining mark or a folded ß, and counts surrogate pairs as two units, so an emoji
// before a match shifts its start by two.
TEST(EvidenceHighlighter, SearchIgnoresCaseAndDiacriticsAndReportsUtf16Offsets)
{
    struct Case {
        const char* name;
        QString quoted;
        QString evidence;
        QString found;
    };
    const QList<Case> cases {
        { "precomposed accent", "cafe", "At the Café today", "Café" },
        { "decomposed accent keeps its mark", "cafe", "At the Cafe\u0301 today", "Cafe\u0301" },
        { "accented phrase, plain evidence", "CAFÉ", "a cafe", "cafe" },
        { "case folding expands", "STRASSE", "die Straße hier", "Straße" },
        { "after an astral character", "résumé", "😀😀 my Resume", "Resume" },
        { "astral phrase", "go 🚀 now", "we go 🚀 NOW", "go 🚀 NOW" },
        { "Chinese", "好的", "嗯，好的，明白", "好的" },
    };
    for (const Case& c : cases) {
        const CoachingIssue subject = issue("“" + c.quoted + "”", "", c.evidence);
        const auto ranges = EvidenceHighlighter::matchingRanges(subject);
        ASSERT_EQ(ranges.size(), 1) << c.name;
        EXPECT_EQ(evidenceText(subject, ranges[0]), c.found) << c.name;
    }

    // A match must cover whole characters of the evidence: "s" is half of "ß".
    EXPECT_TRUE(EvidenceHighlighter::matchingRanges(issue("“as”", "", "daß")).isEmpty());
    EXPECT_EQ(EvidenceHighlighter::matchingRanges(issue("“as”", "", "daß, das")), (QList<Range> { { 6, 8 } }));
}

TEST(EvidenceHighlighter, StyledTextPadsEachHighlightWithThinSpaces)
{
    const CoachingIssue adjacent = issue("“ basically”", "“So”", "So basically we are fine");
    const HighlightedEvidence styled = EvidenceHighlighter::attributedText(adjacent);
    // Each highlight gains one thin space on either side, so adjacent matches get two between
    // them; ranges are in padded coordinates: {0,4} covers thin, "So", thin, and the next begins
    // at 4 with length 10 + 2 = 12.
    EXPECT_EQ(styled.text, thin + "So" + thin + thin + " basically" + thin + " we are fine");
    EXPECT_EQ(styled.highlights, (QList<Highlight> { { 0, 4 }, { 4, 12 } }));
    EXPECT_EQ(styled.text.size(), adjacent.evidence.size() + 4);

    // The evidence's own spelling is shown, not the quote's.
    const HighlightedEvidence cafe = EvidenceHighlighter::attributedText(issue("“CAFE”", "", "At the Café today"));
    EXPECT_EQ(cafe.text, "At the " + thin + "Café" + thin + " today");
    // "Café" starts at 7 in the padded text and its length of 6 includes both thin spaces.
    EXPECT_EQ(cafe.highlights, (QList<Highlight> { { 7, 6 } }));
    EXPECT_EQ(cafe.text.mid(cafe.highlights[0].start, cafe.highlights[0].length), thin + "Café" + thin);

    const HighlightedEvidence plain
        = EvidenceHighlighter::attributedText(issue("标题", "没有引号", "So basically we are fine"));
    EXPECT_EQ(plain.text, "So basically we are fine");
    EXPECT_TRUE(plain.highlights.isEmpty());

    // Highlights use the system red at 0.24 alpha behind the label colour.
    EXPECT_EQ(HighlightedEvidence::highlightBackground, HighlightedEvidence::ColorRole::systemRed);
    EXPECT_EQ(HighlightedEvidence::highlightBackgroundAlpha, 0.24);
    EXPECT_EQ(HighlightedEvidence::highlightForeground, HighlightedEvidence::ColorRole::label);
}

} // namespace
} // namespace Corvale
