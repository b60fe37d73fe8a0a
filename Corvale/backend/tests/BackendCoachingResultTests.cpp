/*
 * Tests how backend coaching results are validated and mapped. It covers the stable UUID
 * derivation, source-text normalisation, the bounded and speakable text checks, conversion from a
 * review-task result, and mappedIssues, which turns a checked result into CoachingIssue values
 * tied to the submitted segments. Issues and results come from validIssue and validResult, and
 * calls expected to be refused are wrapped in expectInvalidResponse. Most tests change one field
 * of a valid issue and then check whether the whole result is kept or refused.
 */
#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/testing/CoachingResultFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Corvale {

// Forwards to BackendCoachingResult's bounded and speakable checks so tests can call them
// directly.
struct BackendCoachingResultTestAccess {
    static bool bounded(const QString& text, qsizetype limit) { return BackendCoachingResult::bounded(text, limit); }
    static bool speakable(const QString& text) { return BackendCoachingResult::speakable(text); }
};

} // namespace Corvale

using namespace Corvale;
using namespace Corvale::coaching_result_testing;
namespace json = Platform::json;
using Access = BackendCoachingResultTestAccess;
using Issue = BackendCoachingResult::Issue;

namespace {

// Normalises to "Hello world, we should align on the goal first." (the raw
// text has a tab and extra spaces between the first two words).
const QString rawSource = QStringLiteral("Hello \t  world, we should align on the goal first.");

std::vector<BackendSegment> submitted()
{
    // Issue evidence in these tests points into S1's normalised text, which is 47 UTF-16 units
    // long.
    return { { "S1", rawSource }, { "S2", "Another part." } };
}

std::vector<CoachingIssue> map(
    const BackendCoachingResult& result, const std::vector<BackendSegment>& segments = submitted())
{
    // Fixed account and task IDs make the mapped IDs comparable between calls.
    return result.mappedIssues("account-1", "task-1", segments);
}

} // namespace

TEST(BackendCoachingResult, StableIdentifiers)
{
    // Pins one derived UUID, so any change to the derivation fails here.
    EXPECT_EQ(BackendCoachingResult::stableID({ "abc" }).uuidString(), "AAB5F9AE-99B2-838F-B462-025C8F72F570");
    // The parts are length-delimited, so "a"+"bc" and "ab"+"c" differ even though they join to the
    // same text.
    EXPECT_NE(BackendCoachingResult::stableID({ "a", "bc" }), BackendCoachingResult::stableID({ "ab", "c" }));
    EXPECT_NE(BackendCoachingResult::stableID({ "é" }), BackendCoachingResult::stableID({ "e\u0301" }))
        << "lengths count UTF-8 bytes of the text as given";
    // Even an empty list yields a UUID whose version digit (index 14) is 8 and whose variant digit
    // (index 19) is one of 8, 9, A or B.
    const std::string empty = BackendCoachingResult::stableID({}).uuidString();
    EXPECT_EQ(empty[14], '8') << "version 8: " << empty;
    EXPECT_NE(std::string("89AB").find(empty[19]), std::string::npos) << "RFC 4122 variant: " << empty;
}

TEST(BackendCoachingResult, NormalizedSource)
{
    // Whitespace runs, including tab, CR LF, no-break space, ideographic space, line separator and
    // NEL, collapse to one space and are trimmed. Other controls such as U+0001, DEL and VT are
    // deleted outright, and the result is in NFC, so "cafe"+U+0301 becomes "café".
    const std::vector<std::pair<QString, QString>> cases {
        { rawSource, "Hello world, we should align on the goal first." },
        { "a\u0001b\u007Fc\u000Bd", "abcd" },
        { "line one\r\nline two\ttab", "line one line two tab" },
        { "\u00A0\u3000 padded\u2028text \u0085", "padded text" },
        { "cafe\u0301", "caf\u00E9" },
        { " \t\n", "" },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BackendCoachingResult::normalizedSource(text), expected) << text.toStdString();
    }
}

TEST(BackendCoachingResult, Bounded)
{
    const QString astral = QString::fromUcs4(U"\U0001F600");
    // The limit counts UTF-16 units: 118 letters plus a two-unit emoji make 120 and pass, while
    // 119 plus the emoji make 121 and fail. Blank text, tab, newline and DEL fail, while
    // surrounding spaces and U+2028 pass.
    const std::vector<std::tuple<QString, qsizetype, bool>> cases {
        { QString(120, u'a'), 120, true },
        { QString(121, u'a'), 120, false },
        { QString(118, u'a') + astral, 120, true },
        { QString(119, u'a') + astral, 120, false },
        { "   ", 120, false },
        { "", 120, false },
        { " padded ", 120, true },
        { "tab\there", 120, false },
        { "line\nbreak", 120, false },
        { "delete\u007F", 120, false },
        { "line\u2028separator", 120, true },
    };
    for (const auto& [text, limit, expected] : cases) {
        EXPECT_EQ(Access::bounded(text, limit), expected) << text.toStdString();
    }
}

TEST(BackendCoachingResult, Speakable)
{
    // Refused: leading or trailing whitespace, lead-ins such as "Try saying:" or "FOR EXAMPLE," in
    // any case, and unbalanced straight or curly quotes at either end. Also refused are the
    // sentence with CJK characters and single-word sentences like "Yes." or "Well-known.".
    // Balanced single quotes, "For examples", a curly apostrophe and two-word "Let's go." pass.
    const std::vector<std::pair<QString, bool>> cases {
        { "Let's align on the goal first.", true },
        { " Let's align on the goal first.", false },
        { "Let's align on the goal first.\u3000", false },
        { "Try saying: let's align.", false },
        { "FOR EXAMPLE, we could ship.", false },
        { "For examples we could ship.", true },
        { "you could say we are done", false },
        { "\"We can ship today.", false },
        { "We can ship today.\u201D", false },
        { "\u2018We can ship today.", false },
        { "'We can ship today'", true },
        { "We can ship 今天.", false },
        { "Yes.", false },
        { "Re-plan.", false },
        { "Let's go.", true },
        { "It's well-known.", true },
        { "Well-known.", false },
        { "It’s well-known today.", true },
        { "", false },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Access::speakable(text), expected) << text.toStdString();
    }
}

TEST(BackendCoachingResult, CoachingResultFromTaskResult)
{
    BackendReviewTask::Result result;
    result.localOnly = false;
    result.schemaVersion = "coaching-review-v2";
    const Issue strict = validIssue();
    // Copies the fixture issue field by field into the task's issue type, so the converted JSON
    // can be compared with the original.
    BackendReviewTask::Issue issue { strict.title, strict.explanation, strict.example, strict.evidence, strict.type,
        strict.whyItMatters, strict.practiceFocus, strict.practiceExamples, strict.relevanceScore };
    result.issues = { issue };

    const BackendCoachingResult converted = result.coachingResult();
    EXPECT_EQ(converted.schemaVersion, "coaching-review-v2");
    ASSERT_EQ(converted.issues.size(), 1u);
    EXPECT_EQ(json::write(converted.issues[0].toJson()), json::write(strict.toJson()));

    BackendReviewTask::Result localOnly = result;
    localOnly.localOnly = true;
    expectInvalidResponse([&] { localOnly.coachingResult(); }, "local-only result");
    // The schema must be exactly "coaching-review-v2": absent, an older version and a different
    // case are refused.
    for (const std::optional<QString>& schema : { std::optional<QString>(),
             std::optional<QString>("coaching-review-v1"), std::optional<QString>("Coaching-Review-V2") }) {
        BackendReviewTask::Result other = result;
        other.schemaVersion = schema;
        expectInvalidResponse([&] { other.coachingResult(); }, schema.value_or("absent").toStdString());
    }

    BackendReviewTask::Result noScore = result;
    noScore.issues[0].relevanceScore.reset();
    // A missing relevanceScore fails as a JSON keyNotFound decoding error, not as an invalid
    // response.
    try {
        noScore.coachingResult();
        ADD_FAILURE() << "an issue without relevanceScore converted";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
    }
}

TEST(BackendCoachingResult, MapsEveryFieldWithDeterministicIdentifiers)
{
    Issue unclear = validIssue(" Unclear Point ");
    // In the normalised "Hello world…", offsets [4,9) are "o wor". In the raw text, where a tab
    // and spaces follow "Hello", the same range would not match.
    unclear.evidence = { "S1", 0, 4, 9, "o wor" };
    const std::vector<CoachingIssue> issues = map(validResult({ unclear }));
    ASSERT_EQ(issues.size(), 1u);
    const CoachingIssue& issue = issues[0];
    // The key is a JSON array of strings: source ID, part index, start, end and the trimmed,
    // lower-cased title. It is 34 UTF-16 units long and is hashed after the account and task IDs.
    const QString key = R"(["S1","0","4","9","unclear point"])";
    ASSERT_EQ(key.size(), 34);
    EXPECT_EQ(issue.id, BackendCoachingResult::stableID({ "account-1", "task-1", key }));
    EXPECT_EQ(issue.type, IssueType::clarity);
    EXPECT_EQ(issue.title, " Unclear Point ") << "kept as received";
    EXPECT_EQ(issue.whatHappened, "The main point came last.");
    EXPECT_EQ(issue.betterVersion, "Let's align on the goal first.");
    EXPECT_EQ(issue.whyItMatters, "Listeners lose track.");
    EXPECT_EQ(issue.practiceFocus, "Lead with the point.");
    EXPECT_EQ(issue.practiceExamples, (QStringList { "Let's align on the goal first.", "We should ship it today." }));
    EXPECT_EQ(issue.relevanceScore, 72.5);
    EXPECT_EQ(issue.evidence, "o wor");
    EXPECT_EQ(issue.evidenceReference, (CoachingEvidenceReference { "S1", 0, 4, 9, "o wor" }));

    EXPECT_EQ(map(validResult({ unclear }))[0].id, issue.id) << "same on every run";
    // The ID changes with the account ID and with the task ID.
    EXPECT_NE(validResult({ unclear }).mappedIssues("account-2", "task-1", submitted())[0].id, issue.id);
    EXPECT_NE(validResult({ unclear }).mappedIssues("account-1", "task-2", submitted())[0].id, issue.id);

    Issue slashed = validIssue("A/B \"test\" 标题");
    slashed.evidence = { "S/1", 2, 0, 5, "Hello" };
    // In the key, slashes are escaped as "\/" and quotes as "\"", non-ASCII stays literal, and the
    // title is lower-cased to "a/b".
    const QString slashedKey = QString::fromUtf8(R"(["S\/1","2","0","5","a\/b \"test\" 标题"])");
    const auto mapped = validResult({ slashed }).mappedIssues("account-1", "task-1", { { "S/1", "Hello there" } });
    EXPECT_EQ(mapped[0].id, BackendCoachingResult::stableID({ "account-1", "task-1", slashedKey }));
}

TEST(BackendCoachingResult, WholeResultRules)
{
    // A result with no issues maps to nothing, but empty task or account IDs and an older schema
    // are refused even then.
    EXPECT_TRUE(map(validResult({})).empty());
    expectInvalidResponse([] { validResult({}).mappedIssues("account-1", "", submitted()); }, "empty task id");
    expectInvalidResponse([] { validResult({}).mappedIssues("", "task-1", submitted()); }, "empty account id");
    BackendCoachingResult v1 = validResult();
    v1.schemaVersion = "coaching-review-v1";
    expectInvalidResponse([&] { map(v1); }, "schema v1");

    std::vector<Issue> twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.push_back(validIssue(QStringLiteral("Point %1").arg(i)));
    }
    // At most 20 issues: the 21st makes the whole result invalid.
    EXPECT_EQ(map(validResult(twenty)).size(), 20u);
    twenty.push_back(validIssue("Point 20"));
    expectInvalidResponse([&] { map(validResult(twenty)); }, "21 issues");

    std::vector<BackendSegment> segments = submitted();
    // Pads the two submitted segments to exactly 5,000, the largest accepted count. The next one
    // is refused.
    for (int i = 0; segments.size() < 5000; ++i) {
        segments.push_back({ QStringLiteral("P%1").arg(i), "text" });
    }
    EXPECT_EQ(map(validResult(), segments).size(), 1u);
    segments.push_back({ "P-last", "text" });
    expectInvalidResponse([&] { map(validResult(), segments); }, "5001 segments");

    expectInvalidResponse(
        [] {
            // Duplicate segment IDs are refused even when no issue points at them and when there
            // are no issues at all.
            map(validResult(), { { "S1", rawSource }, { "S2", "a" }, { "S2", "b" } });
        },
        "duplicate segment ids nobody points at");
    expectInvalidResponse(
        [] {
            map(validResult({}), { { "S2", "a" }, { "S2", "b" } });
        },
        "duplicate segment ids without issues");
}

TEST(BackendCoachingResult, OneBrokenIssueRejectsTheWholeResult)
{
    using Change = std::function<void(Issue&)>;
    // Type names must match exactly. The failing lengths are 121 for the title, 601 for the
    // explanation, 401 for whyItMatters and 301 for practiceFocus. Practice examples must number
    // one to three, differ after canonical equivalence and each be speakable. Scores must be
    // finite and within 0..100. Evidence needs a known source, non-negative part index and start,
    // a non-empty range ending at or before 47, offsets into the normalised text and a quote
    // matching exactly.
    const std::vector<std::pair<std::string, Change>> cases {
        { "cloud name in other case", [](Issue& i) { i.type = "Clarity"; } },
        { "raw value instead of cloud name", [](Issue& i) { i.type = "answerStructure"; } },
        { "title of 121 units", [](Issue& i) { i.title = QString(121, u'a'); } },
        { "title of spaces", [](Issue& i) { i.title = "   "; } },
        { "title with a tab", [](Issue& i) { i.title = "Unclear\tpoint"; } },
        { "explanation of 601", [](Issue& i) { i.explanation = QString(601, u'a'); } },
        { "whyItMatters of 401", [](Issue& i) { i.whyItMatters = QString(401, u'a'); } },
        { "practiceFocus of 301", [](Issue& i) { i.practiceFocus = QString(301, u'a'); } },
        { "example with a lead-in", [](Issue& i) { i.example = "Try saying: let's align."; } },
        { "no practice examples", [](Issue& i) { i.practiceExamples.clear(); } },
        { "four practice examples",
            [](Issue& i) {
                i.practiceExamples = { "We go now.", "We go later.", "We go soon.", "We go home." };
            } },
        { "two equal practice examples",
            [](Issue& i) {
                i.practiceExamples = { "We go now.", "We go now." };
            } },
        { "canonically equal examples",
            [](Issue& i) {
                i.practiceExamples = { "We go caf\u00E9.", "We go cafe\u0301." };
            } },
        { "unspeakable second example",
            [](Issue& i) {
                i.practiceExamples = { "We go now.", "Yes." };
            } },
        { "score -0.5", [](Issue& i) { i.relevanceScore = -0.5; } },
        { "score 100.01", [](Issue& i) { i.relevanceScore = 100.01; } },
        { "score NaN", [](Issue& i) { i.relevanceScore = std::numeric_limits<double>::quiet_NaN(); } },
        { "score infinity", [](Issue& i) { i.relevanceScore = std::numeric_limits<double>::infinity(); } },
        { "unknown source", [](Issue& i) { i.evidence.sourceID = "S9"; } },
        { "negative part index", [](Issue& i) { i.evidence.partIndex = -1; } },
        { "negative start",
            [](Issue& i) {
                i.evidence = { "S1", 0, -1, 5, "Hello" };
            } },
        { "empty range",
            [](Issue& i) {
                i.evidence = { "S1", 0, 6, 6, "w" };
            } },
        { "end one past the normalised text",
            [](Issue& i) {
                i.evidence = { "S1", 0, 41, 48, "first." };
            } },
        { "offsets of the raw text",
            [](Issue& i) {
                // Raw offsets [9,14) spell "world", but in the normalised text they cover "ld, w",
                // so the quote fails.
                i.evidence = { "S1", 0, 9, 14, "world" };
            } },
        { "quote differs", [](Issue& i) { i.evidence.quote = "World"; } },
        { "quote holding a tab", [](Issue& i) { i.evidence.quote = "wor\tld"; } },
    };
    for (const auto& [label, change] : cases) {
        // A distinct title keeps its key apart from the first issue's, so only the changed field
        // can cause the refusal.
        Issue broken = validIssue("Second point");
        change(broken);
        expectInvalidResponse([&] { map(validResult({ validIssue(), broken })); }, label);
    }
}

TEST(BackendCoachingResult, EdgesThatPass)
{
    using Change = std::function<void(Issue&)>;
    // Score -0.0 counts as within range. The end may equal the normalised length (47), and S2 text
    // with part index 3 is accepted.
    const std::vector<std::pair<std::string, Change>> cases {
        { "title of 120 units", [](Issue& i) { i.title = QString(120, u'a'); } },
        { "score 0", [](Issue& i) { i.relevanceScore = 0; } },
        { "score 100", [](Issue& i) { i.relevanceScore = 100; } },
        { "score -0.0", [](Issue& i) { i.relevanceScore = -0.0; } },
        { "three examples",
            [](Issue& i) {
                i.practiceExamples = { "We go now.", "We go later.", "We go soon." };
            } },
        { "end at the normalised length",
            [](Issue& i) {
                i.evidence = { "S1", 0, 41, 47, "first." };
            } },
        { "another segment and part",
            [](Issue& i) {
                i.evidence = { "S2", 3, 0, 7, "Another" };
            } },
    };
    for (const auto& [label, change] : cases) {
        Issue issue = validIssue();
        change(issue);
        EXPECT_EQ(map(validResult({ issue })).size(), 1u) << label;
    }

    Issue decomposed = validIssue();
    decomposed.evidence = { "S3", 0, 0, 4, "cafe\u0301" };
    // The quote is given decomposed yet still matches the four-unit NFC slice "café" at [0,4).
    EXPECT_EQ(validResult({ decomposed }).mappedIssues("a", "t", { { "S3", "cafe\u0301 time" } }).size(), 1u)
        << "the source is compared in NFC";

    const QString astral = QString::fromUcs4(U"\U0001F600 ok");
    Issue split = validIssue();
    split.evidence = { "S4", 0, 1, 3, "\uFFFD " };
    expectInvalidResponse(
        [&] {
            // The emoji takes units 0 and 1, so [1,3) splits the pair. A quote of the replacement
            // character plus a space does not match.
            validResult({ split }).mappedIssues("a", "t", { { "S4", astral } });
        },
        "a range inside a surrogate pair does not match");
}

TEST(BackendCoachingResult, IssueKeysMustBeNew)
{
    expectInvalidResponse(
        [] {
            // Both issues share the fixture's evidence range, and their titles agree once trimmed
            // and lower-cased, so their keys collide.
            map(validResult({ validIssue("Unclear point"), validIssue(" UNCLEAR POINT ") }));
        },
        "same range, title differing in case and surrounding space");
    // Titles that differ give different keys and IDs, and issues keep the order of the result.
    const auto kept = map(validResult({ validIssue("Unclear point"), validIssue("Late point") }));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0].id, kept[1].id);
    EXPECT_EQ(kept[1].title, "Late point") << "order kept";
}
