/*
 * Checks the coaching data model: IssueType's case list, its display and cloud names and its three
 * lookups; how the CoachingIssue constructor normalises practice examples, and how its JSON
 * round-trips and rejects missing or unknown values; PracticeSentence's reduction of text to a
 * speakable English sentence; and the fallback order of spokenBetterVersion. Each test stands
 * alone, and issueWith keeps every other field fixed.
 */
#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/PracticeSentence.h"

#include <gtest/gtest.h>

using namespace Corvale;
namespace json = Platform::json;

namespace {

// Builds a clarity issue with a fresh random id, relevance 42 and fixed text, so callers vary only
// the better version and the examples.
CoachingIssue issueWith(QString betterVersion, QStringList examples)
{
    return CoachingIssue(Platform::Uuid::random(), IssueType::clarity, "标题", "发生了什么", "为什么重要",
        std::move(betterVersion), "练习重点", "the evidence", 42, std::move(examples));
}

} // namespace

TEST(IssueType, NamesAndLookups)
{
    // The case list holds ten types in declaration order, from answerStructure to pacePauses, so
    // adding a type changes this count and possibly these ends.
    ASSERT_EQ(IssueType::allCases().size(), 10u);
    EXPECT_EQ(IssueType::allCases().front(), IssueType::answerStructure);
    EXPECT_EQ(IssueType::allCases().back(), IssueType::pacePauses);
    EXPECT_EQ(IssueType(IssueType::fluencyFillers).userFacingName(), "减少填充词");
    EXPECT_EQ(IssueType(IssueType::confidenceHedging).cloudIdentifier(), "confidence_hedging");

    EXPECT_EQ(IssueType::fromCloudIdentifier("confidence_hedging"), IssueType::confidenceHedging);
    // fromCloudIdentifier matches exactly: a different case, a leading space or the camelCase raw
    // value all yield nothing rather than a near match.
    for (const char* other : { "Confidence_Hedging", " clarity", "confidenceHedging" }) {
        EXPECT_FALSE(IssueType::fromCloudIdentifier(other).has_value()) << other;
    }
    // fromRawValue takes the camelCase raw value, not the snake_case cloud identifier; fromJson
    // expects raw values too but throws DecodingError where the lookups return empty.
    EXPECT_EQ(IssueType::fromRawValue("pacePauses"), IssueType::pacePauses);
    EXPECT_FALSE(IssueType::fromRawValue("pace_pauses").has_value());
    EXPECT_THROW(IssueType::fromJson(json::Json("pace_pauses")), json::DecodingError);
}

TEST(CoachingIssue, PracticeExamplesAreNormalisedOnlyByTheInitialiser)
{
    // With no examples the better version becomes the only example; five examples are cut to the
    // first three; two stay as given.
    EXPECT_EQ(issueWith("Ship it today.", {}).practiceExamples, QStringList { "Ship it today." });
    EXPECT_EQ(issueWith("x", { "1", "2", "3", "4", "5" }).practiceExamples, (QStringList { "1", "2", "3" }));
    EXPECT_EQ(issueWith("x", { "1", "2" }).practiceExamples, (QStringList { "1", "2" }));

    // Decoding skips that normalisation, so an empty array stored in JSON stays empty after
    // reading.
    json::Json stored = issueWith("x", { "1" }).toJson();
    stored["practiceExamples"] = json::Json::array();
    EXPECT_TRUE(CoachingIssue::fromJson(stored).practiceExamples.isEmpty());
}

TEST(CoachingIssue, JsonRoundTripAndOptionalEvidenceReference)
{
    CoachingIssue issue = issueWith("We can ship today.", { "We can ship today." });
    json::Json coded = issue.toJson();
    // An absent evidence reference is left out of the JSON instead of written as null, and the
    // issue still decodes equal.
    EXPECT_FALSE(coded.contains("evidenceReference"));
    EXPECT_EQ(CoachingIssue::fromJson(coded), issue);

    issue.evidenceReference = CoachingEvidenceReference { "turn-1", 0, 4, 16, "the evidence" };
    EXPECT_EQ(CoachingIssue::fromJson(issue.toJson()), issue);

    coded["evidenceReference"] = nullptr;
    EXPECT_FALSE(CoachingIssue::fromJson(coded).evidenceReference.has_value());

    // Each of these keys is required; removing any one makes decoding throw, as does a type string
    // that names no case.
    for (const char* key : { "practiceFocus", "id", "type", "relevanceScore", "practiceExamples" }) {
        json::Json broken = issueWith("x", {}).toJson();
        broken.erase(key);
        EXPECT_THROW(CoachingIssue::fromJson(broken), json::DecodingError) << key;
    }
    json::Json badType = issueWith("x", {}).toJson();
    badType["type"] = "word_choice";
    EXPECT_THROW(CoachingIssue::fromJson(badType), json::DecodingError);
}

TEST(PracticeSentence, NormalisesSpeakableEnglish)
{
    // Surrounding spaces are trimmed, and a lead-in ending in a colon is dropped along with curly
    // quotes around the rest, while straight single quotes stay; text with Chinese characters, a
    // single word, or a remainder as short as "ok" yields nothing.
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "  Let's ship it today.  ", QString("Let's ship it today.") },
        { "Ship.", std::nullopt },
        { QString::fromUtf8("我们今天发布 ship it"), std::nullopt },
        { QString::fromUtf8("You could say: \u201CLet's ship it today.\u201D"), QString("Let's ship it today.") },
        { "You could say let's ship it", std::nullopt },
        { "For example: ok", std::nullopt },
        { "Better version: 'We can ship today'", QString("'We can ship today'") },
        { "Say thisway: we ship today", QString("we ship today") },
        { "   ", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(PracticeSentence::normalized(text), expected) << text.toStdString();
    }
}

// A Chinese better version is not speakable, so the first example that normalises is used and
// "Ok." is skipped; if no example qualifies the better version is returned unchanged, and a
// speakable one loses its lead-in.
TEST(CoachingIssue, SpokenBetterVersionFallsBackThroughTheExamples)
{
    const QString chinese = QString::fromUtf8("先说结论");
    EXPECT_EQ(issueWith(chinese, { "Ok.", "We should ship today." }).spokenBetterVersion(), "We should ship today.");
    EXPECT_EQ(issueWith(chinese, { "Ok." }).spokenBetterVersion(), chinese);
    EXPECT_EQ(issueWith("Say this: We ship today", {}).spokenBetterVersion(), "We ship today");
}
