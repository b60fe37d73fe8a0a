/*
 * Tests for the Speaker record: construction defaults, identity by id, blending new embeddings
 * into the main embedding, the capped raw-embedding history, removal, merging, the numeric-id
 * sendable snapshot and JSON coding. The fixture's manual clock starts at referenceTime, and tests
 * advance it before a call to see whether that call stamps updatedAt. Most checks compare against
 * axis vectors from the shared fixtures, so an exact equality means the stored vector was scaled
 * or recomputed as predicted. Merge and history tests rely on the ordering of rawEntries
 * timestamps to tell which entries survive the cap of 50.
 */
#include "Murmuro/diarization/SendableSpeaker.h"
#include "Murmuro/diarization/Speaker.h"
#include "Platform/json/Json.h"
#include "SpeakerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using Murmuro::RawEmbedding;
using Murmuro::SendableSpeaker;
using Murmuro::Speaker;
using Murmuro::testing::axis;
using Murmuro::testing::Date;
using Murmuro::testing::embedding;
using Murmuro::testing::rawEntries;
using Murmuro::testing::referenceTime;
using testing::ElementsAre;
using testing::FloatNear;
namespace json = Platform::json;

namespace {

class SpeakerRecord : public testing::Test {
protected:
    // Builds a non-permanent speaker with no name, zero duration and the fixture clock, whose main
    // embedding is axis(index); the id defaults to "s" so tests that ignore identity need not pass
    // one.
    Speaker speakerAlong(std::size_t index, std::string id = "s")
    {
        return Speaker(std::move(id), std::nullopt, axis(index), 0.0f, std::nullopt, std::nullopt, false, clock);
    }

    // Shared by every speaker built in a test, so advancing it moves the time every later update
    // stamps.
    Platform::ManualClock clock { referenceTime() };
};

} // namespace

TEST_F(SpeakerRecord, ConstructionDefaultsAndUnitLength)
{
    // With no id a UUID string is generated (36 characters, parsed and reprinted unchanged), the
    // name falls back to that id, both dates come from the clock, the count starts at 1 and (3, 4)
    // is stored at unit length as (0.6, 0.8).
    const Speaker unnamed(std::nullopt, std::nullopt, embedding({ { 0, 3.0f }, { 1, 4.0f } }), 0.0f, std::nullopt,
        std::nullopt, false, clock);
    EXPECT_EQ(unnamed.id().size(), 36u);
    EXPECT_TRUE(Platform::Uuid::fromString(unnamed.id()));
    EXPECT_EQ(unnamed.id(), Platform::Uuid::fromString(unnamed.id())->uuidString());
    EXPECT_EQ(unnamed.name, unnamed.id());
    EXPECT_EQ(unnamed.createdAt, referenceTime());
    EXPECT_EQ(unnamed.updatedAt, referenceTime());
    EXPECT_EQ(unnamed.updateCount, 1);
    EXPECT_FLOAT_EQ(unnamed.currentEmbedding[0], 0.6f);
    EXPECT_FLOAT_EQ(unnamed.currentEmbedding[1], 0.8f);

    // A given createdAt is kept while updatedAt still comes from the clock; an empty embedding is
    // accepted and stays empty rather than failing.
    const Speaker empty(
        "e", "Empty", std::vector<float> {}, 1.5f, referenceTime() - std::chrono::hours(1), std::nullopt, true, clock);
    EXPECT_TRUE(empty.currentEmbedding.empty());
    EXPECT_EQ(empty.createdAt, referenceTime() - std::chrono::hours(1));
    EXPECT_EQ(empty.updatedAt, referenceTime());
    EXPECT_TRUE(empty.isPermanent);
}

TEST_F(SpeakerRecord, EqualityAndHashFollowTheIdAlone)
{
    // Both speakers share the id "same" but differ in name and embedding, so equal results and
    // equal hashes show that only the id is compared and hashed.
    Speaker first = speakerAlong(0, "same");
    first.name = "One";
    Speaker second = speakerAlong(1, "same");
    second.name = "Two";
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<Speaker> {}(first), std::hash<Speaker> {}(second));
    EXPECT_FALSE(first == speakerAlong(0, "other"));
}

TEST_F(SpeakerRecord, UpdateMainEmbeddingBlendsTheNewVectorIntoTheMean)
{
    Speaker speaker = speakerAlong(0);
    // Files axis(0) in the history so the mean below is taken over two entries, the stored one and
    // the new one.
    speaker.addRawEmbedding(RawEmbedding(Platform::Uuid::random(), axis(0), referenceTime()));
    clock.advance(std::chrono::seconds(5));
    // The new vector (0, 3) is filed at unit length as axis(1); duration 2.0 is added to 0, the
    // count goes from 1 to 2 and updatedAt takes the clock advanced by five seconds.
    speaker.updateMainEmbedding(2.0f, embedding({ { 1, 3.0f } }), Platform::Uuid::random(), 0.9f);

    // Mean of (1, 0) and (0, 1) at unit length is (0.7071, 0.7071); 0.9 of it
    // plus 0.1 of (0, 1) is (0.6364, 0.7364), at unit length (0.6539, 0.7566).
    EXPECT_THAT(std::vector<float>(speaker.currentEmbedding.begin(), speaker.currentEmbedding.begin() + 3),
        ElementsAre(FloatNear(0.6538656f, 1e-6f), FloatNear(0.7566107f, 1e-6f), 0.0f));
    EXPECT_EQ(speaker.rawEmbeddings.size(), 2u);
    EXPECT_EQ(speaker.rawEmbeddings[1].embedding, axis(1));
    EXPECT_EQ(speaker.duration, 2.0f);
    EXPECT_EQ(speaker.updateCount, 2);
    EXPECT_EQ(speaker.updatedAt, referenceTime() + std::chrono::seconds(5));
}

TEST_F(SpeakerRecord, UpdateMainEmbeddingEdgeCases)
{
    // No stored embeddings: the new vector becomes the mean, and blending it
    // with itself leaves it.
    Speaker fresh = speakerAlong(0);
    fresh.updateMainEmbedding(1.5f, axis(1), Platform::Uuid::random(), 0.9f);
    EXPECT_EQ(fresh.currentEmbedding, axis(1));
    EXPECT_EQ(fresh.rawEmbeddings.size(), 1u);
    EXPECT_EQ(fresh.duration, 1.5f);
    EXPECT_EQ(fresh.updateCount, 2);

    // Too weak: nothing changes, not even the duration or the count.
    Speaker weak = speakerAlong(0);
    clock.advance(std::chrono::seconds(1));
    // Magnitude about 0.071, rejected before anything is filed, so even the advanced clock leaves
    // no trace.
    weak.updateMainEmbedding(1.5f, embedding({ { 0, 0.05f }, { 1, 0.05f } }), Platform::Uuid::random(), 0.9f);
    EXPECT_EQ(weak.currentEmbedding, axis(0));
    EXPECT_TRUE(weak.rawEmbeddings.empty());
    EXPECT_EQ(weak.duration, 0.0f);
    EXPECT_EQ(weak.updateCount, 1);
    EXPECT_EQ(weak.updatedAt, referenceTime());

    // Another length than the stored ones: filed but left out of the mean,
    // and not blended.
    Speaker shorter = speakerAlong(0);
    shorter.addRawEmbedding(RawEmbedding(Platform::Uuid::random(), axis(0), referenceTime()));
    // The history keeps entries of mixed lengths, but the mean is taken only over entries matching
    // the stored ones, so the main embedding stays axis(0) while duration, count and updatedAt
    // still change.
    shorter.updateMainEmbedding(1.0f, axis(1, 4), Platform::Uuid::random(), 0.9f);
    EXPECT_EQ(shorter.currentEmbedding, axis(0));
    EXPECT_EQ(shorter.rawEmbeddings.size(), 2u);
    EXPECT_EQ(shorter.duration, 1.0f);
    EXPECT_EQ(shorter.updateCount, 2);
    EXPECT_EQ(shorter.updatedAt, referenceTime() + std::chrono::seconds(1));
}

TEST_F(SpeakerRecord, HistoryKeepsFiftyEntriesDroppingTheFront)
{
    Speaker speaker = speakerAlong(0);
    // One more than the cap of 50, so exactly one entry, the first added, must be dropped from the
    // front.
    const auto entries = rawEntries(51, referenceTime());
    for (const RawEmbedding& entry : entries) {
        speaker.addRawEmbedding(entry);
    }
    ASSERT_EQ(speaker.rawEmbeddings.size(), 50u);
    EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, entries[1].segmentId);
    EXPECT_EQ(speaker.rawEmbeddings.back().segmentId, entries[50].segmentId);

    // An entry too weak to say anything is not filed.
    speaker.addRawEmbedding(RawEmbedding(Platform::Uuid::random(), embedding({}), referenceTime()));
    EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, entries[1].segmentId);
}

TEST_F(SpeakerRecord, RemoveRawEmbedding)
{
    Speaker speaker = speakerAlong(0);
    const auto entries = rawEntries(2, referenceTime(), 1);
    speaker.addRawEmbedding(entries[0]);
    speaker.addRawEmbedding(entries[1]);
    // An unknown segment id gives an empty result and leaves the history as it was.
    EXPECT_FALSE(speaker.removeRawEmbedding(Platform::Uuid::random()));
    EXPECT_EQ(speaker.rawEmbeddings.size(), 2u);

    const auto removed = speaker.removeRawEmbedding(entries[0].segmentId);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->segmentId, entries[0].segmentId);
    // After a removal the main embedding is recomputed from what remains, here the single entry
    // left.
    EXPECT_EQ(speaker.currentEmbedding, axis(2));

    // The last one leaves the main embedding as it was.
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(speaker.removeRawEmbedding(entries[1].segmentId));
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    EXPECT_EQ(speaker.currentEmbedding, axis(2));
    EXPECT_EQ(speaker.updatedAt, referenceTime());
}

// Thirty own entries plus thirty later ones exceed the cap; the merged history keeps the fifty
// newest sorted newest first, so the ten oldest own entries go and the last kept one is ten
// seconds past referenceTime.
TEST_F(SpeakerRecord, MergeBeyondCapacityKeepsTheNewestNewestFirst)
{
    Speaker speaker = speakerAlong(0, "a");
    Speaker other = speakerAlong(0, "b");
    speaker.rawEmbeddings = rawEntries(30, referenceTime());
    other.rawEmbeddings = rawEntries(30, referenceTime() + std::chrono::seconds(30), 30);
    other.updateCount = 4;
    other.duration = 2.0f;
    speaker.isPermanent = true;
    speaker.name = "Kept";

    // A null name keeps the current one; the counts add up (1 + 4 = 5), durations add (0 + 2),
    // isPermanent is kept and the other speaker is only read.
    speaker.mergeWith(other, std::nullopt);
    ASSERT_EQ(speaker.rawEmbeddings.size(), 50u);
    EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, other.rawEmbeddings.back().segmentId);
    EXPECT_EQ(speaker.rawEmbeddings.back().timestamp, referenceTime() + std::chrono::seconds(10));
    EXPECT_EQ(speaker.name, "Kept");
    EXPECT_EQ(speaker.updateCount, 5);
    EXPECT_EQ(speaker.duration, 2.0f);
    EXPECT_TRUE(speaker.isPermanent);
    EXPECT_EQ(other.rawEmbeddings.size(), 30u);

    // Newest first, so the next addition drops the newest stored entry.
    const auto newest = speaker.rawEmbeddings.front().segmentId;
    // Adding drops from the front, which after a newest-first merge is the newest entry, so
    // other's second-newest, index 28, becomes the front.
    speaker.addRawEmbedding(RawEmbedding(Platform::Uuid::random(), axis(7), referenceTime()));
    EXPECT_EQ(speaker.rawEmbeddings.size(), 50u);
    EXPECT_NE(speaker.rawEmbeddings.front().segmentId, newest);
    EXPECT_EQ(speaker.rawEmbeddings.front().segmentId, other.rawEmbeddings[28].segmentId);
}

// Thirty entries fit under the cap, so no sorting happens: own entries keep their order and the
// other's follow, even though they are an hour older.
TEST_F(SpeakerRecord, MergeWithinCapacityKeepsOwnEntriesThenTheOthers)
{
    Speaker speaker = speakerAlong(0, "a");
    Speaker other = speakerAlong(0, "b");
    speaker.rawEmbeddings = rawEntries(20, referenceTime() + std::chrono::hours(1));
    other.rawEmbeddings = rawEntries(10, referenceTime(), 20);
    clock.advance(std::chrono::seconds(2));

    // A given name replaces the current one; the count 1 + 1 = 2, updatedAt takes the clock and
    // the main embedding becomes the unit-length mean of the thirty entries.
    speaker.mergeWith(other, "Renamed");
    EXPECT_EQ(speaker.rawEmbeddings.size(), 30u);
    EXPECT_EQ(speaker.rawEmbeddings[19].embedding, axis(19));
    EXPECT_EQ(speaker.rawEmbeddings[20].segmentId, other.rawEmbeddings[0].segmentId);
    EXPECT_EQ(speaker.name, "Renamed");
    EXPECT_EQ(speaker.updatedAt, referenceTime() + std::chrono::seconds(2));
    EXPECT_EQ(speaker.updateCount, 2);
    // The mean of 30 orthogonal axes.
    EXPECT_NEAR(speaker.currentEmbedding[0], 1.0f / std::sqrt(30.0f), 1e-6f);
}

TEST_F(SpeakerRecord, SendableSnapshotIdsAndLabel)
{
    // Ids that parse as a signed 64-bit decimal, with an optional single sign, are sent as that
    // number, up to INT64_MAX.
    const struct {
        const char* id;
        std::int64_t expected;
    } numeric[] = { { "7", 7 }, { "-3", -3 }, { "+5", 5 }, { "9223372036854775807", INT64_MAX } };
    for (const auto& c : numeric) {
        EXPECT_EQ(speakerAlong(0, c.id).toSendable().id, c.expected) << c.id;
    }
    // Anything else, including empty, a double sign, trailing space or a value one past INT64_MAX,
    // falls back to idFromHash of the string's hash, which is never negative.
    for (const char* id : { "speaker_1", "", "+-5", "5 ", "9223372036854775808", "++5" }) {
        const Speaker speaker = speakerAlong(0, id);
        EXPECT_EQ(speaker.toSendable().id, SendableSpeaker::idFromHash(std::hash<std::string> {}(id))) << id;
        EXPECT_GE(speaker.toSendable().id, 0) << id;
    }
    // A hash whose bits read as a negative number maps to its absolute value, with INT64_MIN
    // clamped to INT64_MAX since its absolute value does not fit.
    EXPECT_EQ(SendableSpeaker::idFromHash(static_cast<std::size_t>(INT64_MIN)), INT64_MAX);
    EXPECT_EQ(SendableSpeaker::idFromHash(static_cast<std::size_t>(-5)), 5);

    Speaker named = speakerAlong(2, "7");
    named.name = "Ann";
    named.duration = 3.0f;
    const SendableSpeaker snapshot = named.toSendable();
    EXPECT_EQ(snapshot.label(), "Ann");
    EXPECT_EQ(snapshot.mainEmbedding, axis(2));
    EXPECT_EQ(snapshot.duration, 3.0f);
    EXPECT_EQ(snapshot.createdAt, referenceTime());
    named.name = "";
    // An empty name makes the label "Speaker #" followed by the numeric id.
    EXPECT_EQ(named.toSendable().label(), "Speaker #7");
    // Snapshots compare equal despite different duration and embeddings but differ on the name, so
    // equality looks at id and name only.
    EXPECT_EQ(snapshot, SendableSpeaker(7, "Ann", 0.0f, {}, {}, {}));
    EXPECT_FALSE(snapshot == SendableSpeaker(7, "Bob", 3.0f, {}, {}, {}));
}

TEST(SpeakerCoding, WritesTheKeysInOrderAndReadsBackExactly)
{
    // Every key in the order encode writes it, with dates as plain numbers that may carry
    // fractions; the test asks for a byte-exact reproduction of this text.
    const std::string text = R"({"id":"4","name":"Ann","currentEmbedding":[0.6,0.8,0.1],"duration":2.5,)"
                             R"("createdAt":721692800,"updatedAt":721692800.25,"updateCount":3,"rawEmbeddings":[)"
                             R"({"segmentId":"0F2C6A54-3E59-4C1B-9D7E-2B1A4C5D6E7F","embedding":[3,4],)"
                             R"("timestamp":721692801.5}],"isPermanent":true})";
    const Speaker speaker(json::parse(text));
    EXPECT_EQ(speaker.id(), "4");
    // Stored values are read as they are: neither embedding is scaled.
    EXPECT_EQ(speaker.currentEmbedding, (std::vector<float> { 0.6f, 0.8f, 0.1f }));
    EXPECT_EQ(speaker.rawEmbeddings[0].embedding, (std::vector<float> { 3.0f, 4.0f }));
    EXPECT_EQ(json::writeInOrder(speaker.encode()), text);
}

TEST(SpeakerCoding, RoundTripsEveryValueOfAConstructedSpeaker)
{
    // The clock carries a sub-second offset so the round trip must keep fractional seconds in both
    // dates.
    Platform::ManualClock clock(referenceTime() + std::chrono::microseconds(123457));
    std::mt19937 generator(7);
    Speaker speaker(
        "x", "Eve", Murmuro::testing::randomEmbedding(generator), 12.345f, std::nullopt, std::nullopt, false, clock);
    for (int i = 0; i < 3; ++i) {
        // Three accepted updates leave three raw entries and raise the count from 1 to 4.
        speaker.updateMainEmbedding(1.1f, Murmuro::testing::randomEmbedding(generator), Platform::Uuid::random(), 0.9f);
    }
    const Speaker read(json::parse(json::writeInOrder(speaker.encode())));
    EXPECT_EQ(read.id(), speaker.id());
    EXPECT_EQ(read.name, speaker.name);
    EXPECT_EQ(read.currentEmbedding, speaker.currentEmbedding);
    EXPECT_EQ(read.duration, speaker.duration);
    EXPECT_EQ(read.createdAt, speaker.createdAt);
    EXPECT_EQ(read.updatedAt, speaker.updatedAt);
    EXPECT_EQ(read.updateCount, 4);
    ASSERT_EQ(read.rawEmbeddings.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.rawEmbeddings[i].segmentId, speaker.rawEmbeddings[i].segmentId);
        EXPECT_EQ(read.rawEmbeddings[i].embedding, speaker.rawEmbeddings[i].embedding);
        EXPECT_EQ(read.rawEmbeddings[i].timestamp, speaker.rawEmbeddings[i].timestamp);
    }
    EXPECT_EQ(read.isPermanent, speaker.isPermanent);
}

TEST(SpeakerCoding, KeepsAHistoryLongerThanTheCap)
{
    // The three-argument constructor is used without a clock because only the history matters
    // here.
    Speaker speaker("long", std::nullopt, axis(0));
    speaker.rawEmbeddings = rawEntries(60, referenceTime());
    // Decoding does not apply the cap of 50 that adding applies, so all sixty entries come back.
    const Speaker read(json::parse(json::writeInOrder(speaker.encode())));
    EXPECT_EQ(read.rawEmbeddings.size(), 60u);
}

TEST(SpeakerCoding, EveryKeyIsRequiredAndTyped)
{
    Speaker speaker("k", std::nullopt, axis(0));
    speaker.rawEmbeddings = rawEntries(1, referenceTime());
    const json::Json complete = json::parse(json::writeInOrder(speaker.encode()));
    ASSERT_NO_THROW(Speaker { complete });

    // Removing any one of the nine top-level keys, or any of the three keys of a raw entry, makes
    // decoding throw DecodingError.
    for (const char* key : { "id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt", "updateCount",
             "rawEmbeddings", "isPermanent" }) {
        json::Json incomplete = complete;
        incomplete.erase(key);
        EXPECT_THROW(Speaker { incomplete }, json::DecodingError) << key;
    }
    for (const char* key : { "segmentId", "embedding", "timestamp" }) {
        json::Json incomplete = complete;
        incomplete["rawEmbeddings"][0].erase(key);
        EXPECT_THROW(Speaker { incomplete }, json::DecodingError) << key;
    }
    // Each value has a JSON type the field does not accept: a number for a bool, a fraction for a
    // count, a string for a number, a number for the id, an object for the list.
    const struct {
        const char* key;
        json::Json value;
    } wrongTypes[] = {
        { "isPermanent", 1 },
        { "updateCount", 1.5 },
        { "currentEmbedding", json::Json::array({ "0.5" }) },
        { "duration", "2" },
        { "id", 4 },
        { "rawEmbeddings", json::Json::object() },
    };
    for (const auto& c : wrongTypes) {
        json::Json wrong = complete;
        wrong[c.key] = c.value;
        EXPECT_THROW(Speaker { wrong }, json::DecodingError) << c.key;
    }
    json::Json extra = complete;
    extra["unknown"] = true;
    // Unknown keys are ignored.
    EXPECT_NO_THROW(Speaker { extra });
}
