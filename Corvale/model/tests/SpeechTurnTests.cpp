/*
 * Checks SpeechTurn's JSON coding, word count and text replacement; each test starts from
 * sampleTurn() and changes one thing. The written JSON is compared byte for byte, so key order and
 * number format both matter.
 */
#include "Corvale/model/SpeechTurn.h"

#include <gtest/gtest.h>

using namespace Corvale;
namespace json = Platform::json;

namespace {

SpeechTurn sampleTurn()
{
    // No split source here, so the first check sees it omitted.
    return SpeechTurn { *Platform::Uuid::fromString("00000000-0000-4000-8000-00000000000A"),
        json::decodeDate(800000000.25), 1500, QStringLiteral("We should ship it"), std::nullopt };
}

} // namespace

TEST(SpeechTurn, CodesItsFieldsAndOmitsAnAbsentSplitSource)
{
    SpeechTurn turn = sampleTurn();
    EXPECT_EQ(json::write(turn.toJson()),
        R"({"durationMilliseconds":1500,"id":"00000000-0000-4000-8000-00000000000A","startedAt":800000000.25,"text":"We should ship it"})");
    EXPECT_EQ(SpeechTurn::fromJson(turn.toJson()), turn);

    turn.splitSource = SpeechTurnSplitSource { turn.id, 1, 3, 10, 20 };
    const json::Json coded = turn.toJson();
    EXPECT_EQ(coded.at("splitSource").at("partCount"), 3);
    EXPECT_EQ(SpeechTurn::fromJson(coded), turn);
}

TEST(SpeechTurn, DecodingRequiresTheFourFields)
{
    // Each key is dropped alone from a fresh coding; the key names the case that failed to throw.
    for (const char* key : { "id", "startedAt", "durationMilliseconds", "text" }) {
        json::Json coded = sampleTurn().toJson();
        coded.erase(key);
        EXPECT_THROW(SpeechTurn::fromJson(coded), json::DecodingError) << key;
    }
    json::Json fractional = sampleTurn().toJson();
    // A fractional duration is rejected, not rounded.
    fractional["durationMilliseconds"] = 1.5;
    EXPECT_THROW(SpeechTurn::fromJson(fractional), json::DecodingError);
}

TEST(SpeechTurn, WordCountSplitsOnAnyWhitespace)
{
    // Tab, newline and U+3000 all split words; the Han pair without whitespace counts as one.
    const std::pair<QString, int> cases[] = {
        { "", 0 },
        { "   ", 0 },
        { "one", 1 },
        { " two\twords\n", 2 },
        { QString::fromUtf8("你好 world\u3000again"), 3 },
    };
    for (const auto& [text, count] : cases) {
        SpeechTurn turn = sampleTurn();
        turn.text = text;
        EXPECT_EQ(turn.wordCount(), count) << text.toStdString();
    }
}

TEST(SpeechTurn, ReplacingTextTrimsAndDropsTheSplitSource)
{
    SpeechTurn turn = sampleTurn();
    turn.splitSource = SpeechTurnSplitSource { turn.id, 0, 2, 0, 5 };
    // Leading spaces and the trailing newline go; the timing fields stay.
    const SpeechTurn edited = turn.replacingText(QStringLiteral("  Corrected text\n"));
    EXPECT_EQ(edited.id, turn.id);
    EXPECT_EQ(edited.startedAt, turn.startedAt);
    EXPECT_EQ(edited.durationMilliseconds, turn.durationMilliseconds);
    EXPECT_EQ(edited.text, "Corrected text");
    EXPECT_FALSE(edited.splitSource.has_value());
}
