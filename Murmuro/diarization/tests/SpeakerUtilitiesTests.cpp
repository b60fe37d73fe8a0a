/*
 * Tests for the free helpers behind speaker handling: unit-length scaling, cosine distance,
 * embedding validation, the assignment decision under the platform presets, closest-speaker
 * search, speaker creation, embedding blending and the plain-list bookkeeping for raw embeddings
 * and merges. Unlike the Speaker methods, these helpers take plain values and return results,
 * leaving callers to store them. A SystemLogRecorder opened for "SpeakerUtilities" captures the
 * error lines each helper writes, so failures are checked by both their return value and their
 * exact log text. Shared fixtures supply axis vectors, raw-entry lists and the infinite distance
 * returned for unusable pairs.
 */
#include "Murmuro/diarization/SpeakerUtilities.h"
#include "Murmuro/diarization/VDSPOperations.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "SpeakerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Murmuro::RawEmbedding;
using Murmuro::SpeakerUtilities;
using Murmuro::VDSPOperations;
using Murmuro::testing::axis;
using Murmuro::testing::embedding;
using Murmuro::testing::infiniteDistance;
using Murmuro::testing::rawEntries;
using Murmuro::testing::referenceTime;
using Murmuro::testing::SystemLogRecorder;
using Line = SystemLogRecorder::Line;
using Type = Murmuro::AppLogger::SystemLogType;
using testing::ElementsAre;

namespace {

// Collects segment ids in list order so whole orderings can be compared in one assertion.
std::vector<Platform::Uuid> segmentIdsOf(const std::vector<RawEmbedding>& entries)
{
    std::vector<Platform::Uuid> ids;
    for (const RawEmbedding& entry : entries) {
        ids.push_back(entry.segmentId);
    }
    return ids;
}

} // namespace

TEST(VDSPOperations, ScalesToUnitLengthWithAFlooredNorm)
{
    // Empty stays empty, (3, 4) becomes (0.6, 0.8) and a zero vector comes back as zeros instead
    // of NaN, so the norm is floored before dividing; a NaN element spreads to every output
    // element.
    EXPECT_TRUE(VDSPOperations::l2Normalize({}).empty());
    const std::vector<float> threeFour { 3.0f, 4.0f };
    EXPECT_THAT(VDSPOperations::l2Normalize(threeFour), ElementsAre(testing::FloatEq(0.6f), testing::FloatEq(0.8f)));
    const std::vector<float> zeros(4, 0.0f);
    EXPECT_EQ(VDSPOperations::l2Normalize(zeros), zeros);
    const std::vector<float> withNaN { 1.0f, std::nanf("") };
    for (const float value : VDSPOperations::l2Normalize(withNaN)) {
        EXPECT_TRUE(std::isnan(value));
    }
}

TEST(SpeakerUtilities, CosineDistanceOfUnitAndInvalidPairs)
{
    SystemLogRecorder log("SpeakerUtilities");
    std::vector<float> opposite = axis(0);
    opposite[0] = -1.0f;
    // Unit pairs: identical gives 0, opposite 2, orthogonal 1.
    EXPECT_EQ(SpeakerUtilities::cosineDistance(axis(0), axis(0)), 0.0f);
    EXPECT_EQ(SpeakerUtilities::cosineDistance(axis(0), opposite), 2.0f);
    EXPECT_EQ(SpeakerUtilities::cosineDistance(axis(0), axis(1)), 1.0f);
    // Not unit: divided by both norms.
    EXPECT_FLOAT_EQ(
        SpeakerUtilities::cosineDistance(std::vector<float> { 3.0f, 0.0f }, std::vector<float> { 2.0f, 2.0f }),
        1.0f - std::sqrt(0.5f));
    EXPECT_TRUE(log.lines().empty());

    // Mismatched lengths, two empty vectors and a zero vector each give infiniteDistance with one
    // logged error; the log shows the default axis length is 256.
    EXPECT_EQ(SpeakerUtilities::cosineDistance(axis(0), axis(0, 255)), infiniteDistance);
    EXPECT_EQ(SpeakerUtilities::cosineDistance({}, {}), infiniteDistance);
    EXPECT_EQ(SpeakerUtilities::cosineDistance(axis(0), std::vector<float>(256, 0.0f)), infiniteDistance);
    EXPECT_THAT(log.lines(),
        ElementsAre(Line { Type::error, "Invalid embeddings: a.count=256, b.count=255" },
            Line { Type::error, "Invalid embeddings: a.count=0, b.count=0" },
            Line { Type::error, "Zero magnitude embedding detected" }));
}

// Squared norms within 0.001 of 1 count as unit: the dot product is taken as
// the similarity without dividing by the norms.
TEST(SpeakerUtilities, CosineDistanceTreatsNearUnitVectorsAsUnit)
{
    // Scales a direction so its squared norm is exactly the given value.
    const auto scaled = [](float squaredNorm, float x, float y) {
        const float scale = std::sqrt(squaredNorm);
        return std::vector<float> { scale * x, scale * y };
    };
    // Squared norms 1.0005 and 0.9995 are both within 0.001 of 1, so the raw dot
    // 0.96·√(1.0005·0.9995) is used and stays slightly off 0.96.
    const float inside = SpeakerUtilities::cosineDistance(scaled(1.0005f, 0.6f, 0.8f), scaled(0.9995f, 0.8f, 0.6f));
    EXPECT_NEAR(inside, 1.0f - 0.96f * std::sqrt(1.0005f * 0.9995f), 1e-6f);
    // 1.002 is outside the band, so dividing by both norms removes the scale and the distance is
    // exactly 1 − 0.96.
    const float outside = SpeakerUtilities::cosineDistance(scaled(1.002f, 0.6f, 0.8f), scaled(1.002f, 0.8f, 0.6f));
    EXPECT_NEAR(outside, 0.04f, 1e-6f);
}

TEST(SpeakerUtilities, ValidateEmbeddingChecksEmptinessMagnitudeAndFiniteness)
{
    const struct {
        std::vector<float> embedding;
        float minMagnitude;
        bool valid;
        std::vector<Line> lines;
    } cases[] = {
        { {}, 0.1f, false, { { Type::error, "Empty embedding" } } },
        { embedding({ { 0, 0.5f } }), 0.5f, false, { { Type::error, "Low magnitude embedding: 0.5" } } },
        { embedding({ { 0, 0.5f } }), 0.4999f, true, {} },
        { embedding({ { 0, std::nanf("") } }), 0.1f, false, { { Type::error, "Low magnitude embedding: nan" } } },
        { embedding({ { 0, std::numeric_limits<float>::infinity() } }), 0.1f, false,
            { { Type::error, "Embedding contains NaN or Inf" } } },
    };
    for (const auto& c : cases) {
        SystemLogRecorder log("SpeakerUtilities");
        EXPECT_EQ(SpeakerUtilities::validateEmbedding(c.embedding, c.minMagnitude), c.valid);
        EXPECT_EQ(log.lines(), c.lines);
    }
}

TEST(SpeakerUtilities, ShouldAssignSpeakerUnderTheCurrentPreset)
{
    const auto& config = SpeakerUtilities::AssignmentConfig::current;
    // The current preset is the macOS one, so the expected reasons below follow its thresholds.
    EXPECT_EQ(config, SpeakerUtilities::AssignmentConfig::macOS);
    const struct {
        float distance;
        float duration;
        bool assign;
        bool update;
        const char* reason;
    } cases[] = {
        { 0.1f, 0.5f, true, false, "Very high confidence match" },
        { 0.1f, 5.0f, true, true, "Very high confidence match" },
        { 0.5f, 5.0f, true, false, "Sufficient confidence and duration" },
        { 0.45f, 4.0f, true, true, "Sufficient confidence and duration" },
        { 0.4f, 5.0f, true, true, "Sufficient confidence and duration" },
        { 0.4f, 1.0f, true, false, "Sufficient confidence and duration" },
        { 0.4f, 0.5f, false, false, "Duration too short" },
        { 0.7f, 5.0f, false, false, "Distance too far" },
        { 0.65f, 5.0f, false, false, "Distance too far" },
        { 0.7f, 0.5f, false, false, "Distance too far" },
    };
    for (const auto& c : cases) {
        const auto decision = SpeakerUtilities::shouldAssignSpeaker(c.distance, c.duration, config);
        EXPECT_EQ(decision, (SpeakerUtilities::AssignmentDecision { c.assign, c.update, 1.0f - c.distance, c.reason }))
            << c.distance << " " << c.duration;
    }
    // The iOS preset rejects 0.6 at five seconds.
    EXPECT_FALSE(
        SpeakerUtilities::shouldAssignSpeaker(0.6f, 5.0f, SpeakerUtilities::AssignmentConfig::iOS).shouldAssign);
}

TEST(SpeakerUtilities, FindClosestSpeakerKeepsTheFirstOfATie)
{
    Platform::ManualClock clock(referenceTime());
    const auto first = std::make_shared<Murmuro::Speaker>(
        "a", std::nullopt, axis(0), 0.0f, std::nullopt, std::nullopt, false, clock);
    const auto second = std::make_shared<Murmuro::Speaker>(
        "b", std::nullopt, axis(0), 0.0f, std::nullopt, std::nullopt, false, clock);
    const auto far = std::make_shared<Murmuro::Speaker>(
        "c", std::nullopt, axis(1), 0.0f, std::nullopt, std::nullopt, false, clock);
    // far comes first but is farther; first and second tie at 0, the earlier one wins and the null
    // entry is skipped.
    const auto closest = SpeakerUtilities::findClosestSpeaker(axis(0), { far, first, nullptr, second });
    EXPECT_EQ(closest.speaker, first);
    EXPECT_EQ(closest.distance, 0.0f);

    // A length mismatch makes every candidate infinitely far, so no speaker is returned.
    const auto none = SpeakerUtilities::findClosestSpeaker(axis(0, 3), { first });
    EXPECT_EQ(none.speaker, nullptr);
    EXPECT_EQ(none.distance, infiniteDistance);
}

TEST(SpeakerUtilities, SpeakerCreationValidatesDurationAndEmbedding)
{
    Platform::ManualClock clock(referenceTime());
    SystemLogRecorder log("SpeakerUtilities");
    const auto& config = SpeakerUtilities::AssignmentConfig::current;

    // The preset's minimum of 4.0 seconds is enforced before the embedding is looked at.
    const auto tooShort = SpeakerUtilities::validateSpeakerCreation("7", std::nullopt, 3.9f, axis(0), config, clock);
    EXPECT_FALSE(tooShort.isSuccess());
    EXPECT_EQ(tooShort.reason, "Duration 3.9 < minimum 4.0");

    const auto created = SpeakerUtilities::validateSpeakerCreation(
        "7", std::nullopt, 4.0f, embedding({ { 0, 3.0f }, { 1, 4.0f } }), config, clock);
    ASSERT_TRUE(created.isSuccess());
    // Without a name the default is "Speaker " plus the id, the embedding is scaled to unit length
    // and both dates come from the clock.
    EXPECT_EQ(created.params->name, "Speaker 7");
    EXPECT_FLOAT_EQ(created.params->embedding[0], 0.6f);
    EXPECT_EQ(created.params->createdAt, referenceTime());
    EXPECT_EQ(created.params->updatedAt, referenceTime());
    EXPECT_EQ(SpeakerUtilities::SpeakerCreationParams("x", "Named", 1.0f, {}, {}, {}).name, "Named");

    // An empty embedding logs its zero magnitude, then the creation failure, and yields nullptr.
    EXPECT_EQ(SpeakerUtilities::createSpeaker("8", std::nullopt, 5.0f, embedding({}), config, clock), nullptr);
    EXPECT_THAT(log.lines(),
        ElementsAre(Line { Type::error, "Low magnitude embedding: 0.0" },
            Line { Type::error, "Failed to create speaker: Invalid embedding: failed quality checks" }));

    const auto speaker = SpeakerUtilities::createSpeaker("9", "Nine", 5.0f, axis(2), config, clock);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->id(), "9");
    EXPECT_EQ(speaker->name, "Nine");
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_TRUE(speaker->rawEmbeddings.empty());
    EXPECT_FALSE(speaker->isPermanent);
}

TEST(SpeakerUtilities, UpdateEmbeddingBlendsUnitVectors)
{
    SystemLogRecorder log("SpeakerUtilities");
    // The main vector (2, 0) is scaled to (1, 0) first; 0.9·(1, 0) + 0.1·(0, 1) = (0.9, 0.1),
    // divided by its norm √0.82.
    const auto blended = SpeakerUtilities::updateEmbedding(embedding({ { 0, 2.0f } }), axis(1), 0.9f);
    ASSERT_TRUE(blended);
    EXPECT_NEAR((*blended)[0], 0.9f / std::sqrt(0.82f), 1e-6f);
    EXPECT_NEAR((*blended)[1], 0.1f / std::sqrt(0.82f), 1e-6f);

    // An empty main vector or a length mismatch yields no result and logs one line each.
    EXPECT_FALSE(SpeakerUtilities::updateEmbedding({}, axis(1), 0.9f));
    EXPECT_FALSE(SpeakerUtilities::updateEmbedding(axis(0), axis(1, 255), 0.9f));
    EXPECT_THAT(log.messages(), ElementsAre("Invalid embeddings for update", "Invalid embeddings for update"));
}

TEST(SpeakerUtilities, AddAndRemoveRawEmbeddingOnPlainLists)
{
    const auto id = Platform::Uuid::random();
    // Into an empty list no recalculation is asked for; with two entries already stored it is.
    const auto first = SpeakerUtilities::addRawEmbedding({}, id, axis(0), referenceTime(), 50);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->updated.size(), 1u);
    EXPECT_FALSE(first->shouldRecalculate);
    const auto third
        = SpeakerUtilities::addRawEmbedding(rawEntries(2, referenceTime()), id, axis(0), referenceTime(), 50);
    EXPECT_TRUE(third->shouldRecalculate);

    const std::vector<RawEmbedding> full = rawEntries(50, referenceTime());
    // At the cap the front entry is dropped and the new one appended at the back.
    const auto added = SpeakerUtilities::addRawEmbedding(full, id, axis(9), referenceTime(), 50);
    ASSERT_EQ(added->updated.size(), 50u);
    EXPECT_EQ(added->updated.front().segmentId, full[1].segmentId);
    EXPECT_EQ(added->updated.back().segmentId, id);
    EXPECT_TRUE(added->shouldRecalculate);

    SystemLogRecorder log("SpeakerUtilities");
    // An embedding failing validation yields no result and logs the segment's UUID string.
    EXPECT_FALSE(SpeakerUtilities::addRawEmbedding({}, id, embedding({}), referenceTime(), 50));
    EXPECT_EQ(log.messages().back(), "Invalid embedding for segment " + id.uuidString());

    // Removing the only entry returns it with an empty list and asks for no recalculation; an
    // unknown id leaves the list whole with nothing removed.
    const auto removed = SpeakerUtilities::removeRawEmbedding(first->updated, id);
    EXPECT_TRUE(removed.updated.empty());
    EXPECT_EQ(removed.removed->segmentId, id);
    EXPECT_FALSE(removed.shouldRecalculate);
    const auto missing = SpeakerUtilities::removeRawEmbedding(full, id);
    EXPECT_EQ(missing.updated.size(), 50u);
    EXPECT_FALSE(missing.removed);
    EXPECT_FALSE(missing.shouldRecalculate);
}

TEST(SpeakerUtilities, UpdateSpeakerWithSegment)
{
    Platform::ManualClock clock(referenceTime());
    const auto id = Platform::Uuid::random();
    // A segment duration of 0.5 gives no result, while 2.0 below with the same other limits is
    // accepted.
    EXPECT_FALSE(SpeakerUtilities::updateSpeakerWithSegment(axis(0), {}, 1.0f, 0.5f, axis(1), id, 0.9f, 1.0f, clock));

    SystemLogRecorder log("SpeakerUtilities");
    // With no main embedding the blend fails and is logged, yet the raw entry is still filed at
    // unit length with the clock's time, and the durations add to 1 + 2 = 3.
    const auto withoutMain = SpeakerUtilities::updateSpeakerWithSegment(
        {}, {}, 1.0f, 2.0f, embedding({ { 1, 3.0f } }), id, 0.9f, 1.0f, clock);
    ASSERT_TRUE(withoutMain);
    EXPECT_FALSE(withoutMain->updatedMainEmbedding);
    EXPECT_EQ(withoutMain->updatedRawEmbeddings.size(), 1u);
    EXPECT_EQ(withoutMain->updatedRawEmbeddings[0].embedding, axis(1));
    EXPECT_EQ(withoutMain->updatedRawEmbeddings[0].timestamp, referenceTime());
    EXPECT_EQ(withoutMain->updatedDuration, 3.0f);
    EXPECT_THAT(log.messages(), ElementsAre("Invalid embeddings for update"));

    // Blended into the given main embedding as it is, not into the mean.
    const auto blended = SpeakerUtilities::updateSpeakerWithSegment(
        axis(0), rawEntries(2, referenceTime(), 5), 1.0f, 2.0f, axis(1), id, 0.9f, 1.0f, clock);
    EXPECT_NEAR((*blended->updatedMainEmbedding)[0], 0.9f / std::sqrt(0.82f), 1e-6f);
    EXPECT_TRUE(blended->shouldRecalculate);
}

TEST(SpeakerUtilities, MergeSpeakersKeepsTheNewestBeyondCapacity)
{
    const auto older = rawEntries(30, referenceTime());
    // Timestamps overlap for fifteen seconds, so sixty entries compete for fifty places.
    const auto newer = rawEntries(30, referenceTime() + std::chrono::seconds(15), 30);

    const auto capped = SpeakerUtilities::mergeSpeakers(older, 1.0f, newer, 2.0f, 50);
    ASSERT_EQ(capped.mergedRaw.size(), 50u);
    // Newest first; of the two entries of each shared second the first list's
    // comes first (stable), and the ten oldest of the first list are gone.
    EXPECT_EQ(capped.mergedRaw.front().segmentId, newer.back().segmentId);
    for (std::size_t i = 1; i < capped.mergedRaw.size(); ++i) {
        EXPECT_GE(capped.mergedRaw[i - 1].timestamp, capped.mergedRaw[i].timestamp);
    }
    EXPECT_EQ(capped.mergedRaw[15].segmentId, older[29].segmentId);
    EXPECT_EQ(capped.mergedRaw[16].segmentId, newer[14].segmentId);
    EXPECT_EQ(capped.mergedRaw.back().segmentId, older[10].segmentId);
    EXPECT_EQ(capped.mergedDuration, 3.0f);
    EXPECT_TRUE(capped.newMainEmbedding);

    // Under the cap the lists are simply joined, first then second, with no sorting.
    const auto all = SpeakerUtilities::mergeSpeakers(older, 1.0f, newer, 2.0f, 100);
    std::vector<Platform::Uuid> expected = segmentIdsOf(older);
    for (const auto& id : segmentIdsOf(newer)) {
        expected.push_back(id);
    }
    EXPECT_EQ(segmentIdsOf(all.mergedRaw), expected);

    // Two empty lists leave nothing to average, so no main embedding is produced.
    EXPECT_FALSE(SpeakerUtilities::mergeSpeakers({}, 0.0f, {}, 0.0f, 50).newMainEmbedding);
}

TEST(SpeakerUtilities, AverageEmbeddingsSkipsVectorsOfAnotherLength)
{
    // The first vector fixes the length, so (5, 5) is skipped and the mean of the two
    // three-element axes is scaled to (√0.5, √0.5, 0).
    const std::vector<std::vector<float>> mixed { { 1.0f, 0.0f, 0.0f }, { 5.0f, 5.0f }, { 0.0f, 1.0f, 0.0f } };
    const auto mean = SpeakerUtilities::averageEmbeddings(mixed);
    ASSERT_TRUE(mean);
    EXPECT_THAT(*mean, ElementsAre(testing::FloatEq(std::sqrt(0.5f)), testing::FloatEq(std::sqrt(0.5f)), 0.0f));
    EXPECT_FALSE(SpeakerUtilities::averageEmbeddings(std::vector<std::vector<float>> {}));
    // An empty first vector fixes length zero, so no mean results even though a non-empty vector
    // follows.
    EXPECT_FALSE(SpeakerUtilities::averageEmbeddings(std::vector<std::vector<float>> { {}, { 1.0f } }));
}
