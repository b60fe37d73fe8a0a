/*
 * Tests SpeakerManager upkeep: permanence flags, merging, mergeable-pair search, removal by id,
 * age or predicate, segment reassignment and global statistics. The fixture holds a manual clock,
 * a recorder of "SpeakerManager" log lines, and a manager built on that clock. store() loads
 * speakers through initializeKnownSpeakers in skip mode, then clears the log, so each test sees
 * only the lines its own calls produce. The table-driven tests reset the manager between cases,
 * and SCOPED_TRACE names the failing row.
 */
#include "Murmuro/diarization/SpeakerManager.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "SpeakerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using Murmuro::RawEmbedding;
using Murmuro::Speaker;
using Murmuro::SpeakerInitializationMode;
using Murmuro::SpeakerManager;
using Murmuro::testing::axis;
using Murmuro::testing::embedding;
using Murmuro::testing::rawEntries;
using Murmuro::testing::referenceTime;
using Murmuro::testing::SystemLogRecorder;
using testing::ElementsAre;
using testing::IsEmpty;
using Candidate = SpeakerManager::MergeCandidate;

namespace {

class SpeakerMaintenance : public testing::Test {
protected:
    // Stores speakers by id with the given embeddings and permanence.
    void store(const std::vector<std::tuple<std::string, std::vector<float>, bool>>& records)
    {
        // Each record has 1.0 s of duration and no name, and is stamped by the fixture clock, so
        // merged durations and times are exact.
        std::vector<std::shared_ptr<Speaker>> speakers;
        for (const auto& [id, values, isPermanent] : records) {
            speakers.push_back(std::make_shared<Speaker>(
                id, std::nullopt, values, 1.0f, std::nullopt, std::nullopt, isPermanent, clock));
        }
        manager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
        // The import writes its own lines, which would otherwise precede every expected message.
        log.clear();
    }

    // The clock starts at referenceTime() and moves only through advance(), so every stored time
    // is known exactly.
    Platform::ManualClock clock { referenceTime() };
    SystemLogRecorder log { "SpeakerManager" };
    // Declared after clock, so clock is constructed first: members are initialized in declaration
    // order.
    SpeakerManager manager { 0.6f, 0.4f, 1.0f, 2.0f, clock };
};

} // namespace

// Changing permanence on an unknown id logs a failure and changes nothing. resetPermanentFlags()
// clears every flag silently.
TEST_F(SpeakerMaintenance, PermanenceIsSetAndRevokedOnExistingRecords)
{
    store({ { "1", axis(0), false }, { "2", axis(1), true } });
    manager.makeSpeakerPermanent("1");
    manager.revokePermanence("2");
    manager.makeSpeakerPermanent("9");
    manager.revokePermanence("9");
    EXPECT_THAT(manager.permanentSpeakerIds(), ElementsAre("1"));
    EXPECT_THAT(log.messages(),
        ElementsAre("Marking speaker 1 as permanent.", "Revoking permanence from speaker 2.",
            "Failed to mark speaker 9 as permanent (speaker not found).",
            "Failed to revoke permanence from speaker 9 (speaker not found)."));

    manager.makeSpeakerPermanent("2");
    log.clear();
    manager.resetPermanentFlags();
    EXPECT_THAT(manager.permanentSpeakerIds(), IsEmpty());
    EXPECT_THAT(log.messages(), IsEmpty());
}

// A merge needs two different, existing ids. A permanent source blocks it only when
// stopIfPermanent is set, and a permanent destination never does. A merge removes the source and
// adds to the destination 1 + 1 = 2 s and 2 updates, keeping its name and permanence. No case logs
// anything.
TEST_F(SpeakerMaintenance, MergeSpeakerRules)
{
    const struct {
        const char* source;
        const char* destination;
        bool sourcePermanent;
        bool destinationPermanent;
        bool stopIfPermanent;
        bool merged;
    } cases[] = {
        { "a", "a", false, false, true, false },
        { "a", "z", false, false, true, false },
        { "z", "b", false, false, true, false },
        { "a", "b", true, false, true, false },
        { "a", "b", true, false, false, true },
        { "a", "b", false, true, true, true },
        { "a", "b", true, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        // reset(false) also drops permanent records, so each case starts from an empty registry.
        manager.reset(false);
        store({ { "a", axis(0), c.sourcePermanent }, { "b", axis(1), c.destinationPermanent } });
        const auto destination = manager.getSpeaker("b");
        manager.mergeSpeaker(c.source, c.destination, std::nullopt, c.stopIfPermanent);
        EXPECT_EQ(manager.hasSpeaker("a"), !c.merged);
        EXPECT_EQ(destination->duration, c.merged ? 2.0f : 1.0f);
        EXPECT_EQ(destination->updateCount, c.merged ? 2 : 1);
        EXPECT_EQ(destination->name, "b");
        EXPECT_EQ(destination->isPermanent, c.destinationPermanent);
        EXPECT_THAT(log.messages(), IsEmpty());
    }

    // Run after the table, "b" still holds the last case's merge. The third argument renames the
    // destination.
    store({ { "c", axis(2), false } });
    manager.mergeSpeaker("c", "b", "Both", true);
    EXPECT_EQ(manager.getSpeaker("b")->name, "Both");
}

// With fewer than two speakers there is no pair.
TEST_F(SpeakerMaintenance, MergeablePairsInRegistryOrder)
{
    EXPECT_THAT(manager.findMergeablePairs(std::nullopt, true), IsEmpty());
    store({ { "A", axis(0), false } });
    EXPECT_THAT(manager.findMergeablePairs(std::nullopt, true), IsEmpty());

    manager.reset(false);
    // This vector lies about 0.006 from axis 0 in cosine distance, and B and C are identical at 0.
    // Every pair falls under 0.5 and is listed as (later, earlier) in registry order.
    const auto near = embedding({ { 0, 0.9f }, { 1, 0.1f } });
    store({ { "A", axis(0), false }, { "B", near, false }, { "C", near, false } });
    EXPECT_THAT(manager.findMergeablePairs(0.5f, true),
        ElementsAre(Candidate { "B", "A" }, Candidate { "C", "A" }, Candidate { "C", "B" }));

    // halfway() lies exactly 0.5 from axis 0: no candidate at the threshold.
    manager.reset(false);
    store({ { "A", axis(0), false }, { "B", Murmuro::testing::halfway(), false } });
    // The threshold is strict: a distance of exactly 0.5 is not below 0.5, and 0.5001 admits the
    // pair.
    EXPECT_THAT(manager.findMergeablePairs(0.5f, true), IsEmpty());
    EXPECT_THAT(manager.findMergeablePairs(0.5001f, true), ElementsAre(Candidate { "B", "A" }));
}

// When one side is permanent, the permanent speaker is the pair's second member. When both are,
// the exclude flag skips the pair with a log line; without the flag they pair as (A, B).
TEST_F(SpeakerMaintenance, MergeablePairsHonourPermanence)
{
    const struct {
        bool firstPermanent;
        bool secondPermanent;
        bool exclude;
        std::vector<Candidate> candidates;
        std::vector<std::string> lines;
    } cases[] = {
        { true, false, true, { { "B", "A" } }, {} },
        { false, true, true, { { "A", "B" } }, {} },
        { true, true, false, { { "A", "B" } }, {} },
        { true, true, true, {}, { "findMergeablePairs: Skipping A and B as both are permanent" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        manager.reset(false);
        store({ { "A", axis(0), c.firstPermanent }, { "B", axis(0), c.secondPermanent } });
        EXPECT_EQ(manager.findMergeablePairs(std::nullopt, c.exclude), c.candidates);
        EXPECT_EQ(log.messages(), c.lines);
    }
}

// A true second argument refuses to remove a permanent speaker, while false removes it. An unknown
// id only logs.
TEST_F(SpeakerMaintenance, RemoveSpeakerById)
{
    store({ { "1", axis(0), true }, { "2", axis(1), true } });
    manager.removeSpeaker("1", true);
    manager.removeSpeaker("2", false);
    manager.removeSpeaker("7", true);
    EXPECT_THAT(manager.speakerIds(), ElementsAre("1"));
    EXPECT_THAT(log.messages(),
        ElementsAre("Failed to remove speaker: 1 (Speaker is permanent)", "Removing speaker: 2",
            "Failed to remove speaker: 7 (Speaker not found)"));
}

// Removing speaker 3 does not hand its number out again: the next voice gets 4.
TEST_F(SpeakerMaintenance, RemovingNeverLowersTheCounter)
{
    manager.assignSpeaker(axis(0), 2.0f);
    manager.assignSpeaker(axis(1), 2.0f);
    manager.assignSpeaker(axis(2), 2.0f);
    manager.removeSpeaker("3", true);
    EXPECT_EQ(manager.assignSpeaker(axis(3), 2.0f)->id(), "4");
}

// "old" and "oldKept" were last updated 10 s before the reference time, and "edge" and "new" at
// it. A cutoff equal to updatedAt keeps the record, and the true flag spares permanent "oldKept".
TEST_F(SpeakerMaintenance, RemoveInactiveSpeakers)
{
    store({ { "old", axis(0), false }, { "oldKept", axis(1), true }, { "edge", axis(2), false } });
    manager.getSpeaker("old")->updatedAt = referenceTime() - std::chrono::seconds(10);
    manager.getSpeaker("oldKept")->updatedAt = referenceTime() - std::chrono::seconds(10);
    store({ { "new", axis(3), false } });

    // A cutoff equal to updatedAt keeps the record.
    manager.removeSpeakersInactive(referenceTime(), true);
    EXPECT_THAT(manager.speakerIds(), ElementsAre("edge", "new", "oldKept"));
    EXPECT_THAT(log.messages(), ElementsAre("Removing speaker old due to inactivity"));

    log.clear();
    // After 1 µs, a zero-second window puts the cutoff just past the reference time, so "edge" and
    // "new" now fall before it. Removal and logging follow id order.
    clock.advance(std::chrono::microseconds(1));
    manager.removeSpeakersInactive(0.0, true);
    EXPECT_THAT(manager.speakerIds(), ElementsAre("oldKept"));
    EXPECT_THAT(log.messages(),
        ElementsAre("Removing speaker edge due to inactivity", "Removing speaker new due to inactivity"));

    // With false, the permanent record goes too.
    manager.removeSpeakersInactive(5.0, false);
    EXPECT_THAT(manager.speakerIds(), IsEmpty());
}

// NaN, +infinity and 1e300 seconds remove nothing here, while -infinity removes the record.
TEST_F(SpeakerMaintenance, RemoveInactiveForOutOfRangeSeconds)
{
    store({ { "a", axis(0), false } });
    manager.removeSpeakersInactive(std::nan(""), false);
    manager.removeSpeakersInactive(std::numeric_limits<double>::infinity(), false);
    manager.removeSpeakersInactive(1e300, false);
    EXPECT_THAT(manager.speakerIds(), ElementsAre("a"));
    manager.removeSpeakersInactive(-std::numeric_limits<double>::infinity(), false);
    EXPECT_THAT(manager.speakerIds(), IsEmpty());
}

// The predicate sees every record in id order, permanent ones included. With the default second
// argument, permanent "1" is still kept and unlogged, and passing false removes it.
TEST_F(SpeakerMaintenance, RemoveSpeakersByPredicate)
{
    store({ { "1", axis(0), true }, { "2", axis(1), false }, { "3", axis(2), false } });
    std::vector<std::string> seen;
    manager.removeSpeakers([&](const Speaker& speaker) {
        seen.push_back(speaker.id());
        return true;
    });
    EXPECT_THAT(seen, ElementsAre("1", "2", "3"));
    EXPECT_THAT(manager.speakerIds(), ElementsAre("1"));
    EXPECT_THAT(
        log.messages(), ElementsAre("Removing speaker 2 based on predicate", "Removing speaker 3 based on predicate"));

    manager.removeSpeakers([](const Speaker&) { return true; }, false);
    EXPECT_THAT(manager.speakerIds(), IsEmpty());
}

TEST_F(SpeakerMaintenance, ReassignSegmentMovesOnlyTheFirstOccurrence)
{
    store({ { "1", axis(0), false }, { "2", axis(1), false } });
    const auto source = manager.getSpeaker("1");
    const auto target = manager.getSpeaker("2");
    // Source entries lie along axes 5, 6 and 7. Entry 2 is then given entry 0's segment id, so the
    // segment appears twice.
    auto entries = rawEntries(3, referenceTime(), 5);
    const Platform::Uuid segment = entries[0].segmentId;
    entries[2] = RawEmbedding(segment, axis(9), referenceTime());
    source->rawEmbeddings = entries;
    target->rawEmbeddings = rawEntries(50, referenceTime(), 10);
    clock.advance(std::chrono::seconds(1));

    // Only the first occurrence (axis 5) moves, and it is appended to the target's 50 entries. The
    // source keeps its second occurrence and its current embedding. The target's updatedAt and
    // updateCount stay unchanged although the clock moved 1 s.
    EXPECT_TRUE(manager.reassignSegment(segment, "1", "2"));
    ASSERT_EQ(source->rawEmbeddings.size(), 2u);
    EXPECT_EQ(source->rawEmbeddings[1].segmentId, segment);
    EXPECT_EQ(target->rawEmbeddings.size(), 51u);
    EXPECT_EQ(target->rawEmbeddings.back().embedding, axis(5));
    EXPECT_EQ(source->currentEmbedding, axis(0));
    EXPECT_EQ(target->updatedAt, referenceTime());
    EXPECT_EQ(target->updateCount, 1);

    const Platform::Uuid missing = Platform::Uuid::random();
    // An unknown target or a segment the source lacks returns false and logs. The success line
    // carries the segment's uuid text.
    EXPECT_FALSE(manager.reassignSegment(segment, "1", "9"));
    EXPECT_FALSE(manager.reassignSegment(missing, "1", "2"));
    EXPECT_THAT(log.messages(),
        ElementsAre("✅ Reassigned segment " + segment.uuidString() + " from 1 to 2",
            "One or both speakers not found: from=1, to=9",
            "Segment " + missing.uuidString() + " not found in speaker 1"));
}

TEST_F(SpeakerMaintenance, ReassignSegmentToTheSameSpeakerMovesItToTheEnd)
{
    store({ { "1", axis(0), false } });
    const auto speaker = manager.getSpeaker("1");
    speaker->rawEmbeddings = rawEntries(3, referenceTime());
    const Platform::Uuid first = speaker->rawEmbeddings[0].segmentId;
    // Reassigning to the same speaker removes the entry and appends it again: the count stays 3
    // and the entry moves to the back.
    EXPECT_TRUE(manager.reassignSegment(first, "1", "1"));
    EXPECT_EQ(speaker->rawEmbeddings.size(), 3u);
    EXPECT_EQ(speaker->rawEmbeddings.back().segmentId, first);
}

TEST_F(SpeakerMaintenance, GlobalStatistics)
{
    // An empty registry yields all zeros and writes no log line.
    EXPECT_EQ(manager.getGlobalSpeakerStats(), (SpeakerManager::GlobalSpeakerStats { 0, 0.0f, 0.0f, 0 }));
    EXPECT_THAT(log.messages(), IsEmpty());

    store({ { "1", axis(0), false }, { "2", axis(1), false } });
    const auto first = manager.getSpeaker("1");
    const auto second = manager.getSpeaker("2");
    first->updateCount = 3;
    first->duration = 2.25f;
    first->rawEmbeddings = rawEntries(1, referenceTime());
    second->updateCount = 5;
    second->duration = 10.0f;
    // Two speakers, 2.25 + 10 = 12.25 s, and one with raw history. The expected 0.4 equals the
    // mean update count of 4 divided by 10.
    EXPECT_EQ(manager.getGlobalSpeakerStats(), (SpeakerManager::GlobalSpeakerStats { 2, 12.25f, 0.4f, 1 }));

    first->updateCount = 30;
    second->updateCount = 20;
    // At a mean update count of 25, the log line shows 2.50 while the returned confidence is held
    // to 1.0. The logged duration shows one decimal, 12.2.
    EXPECT_EQ(manager.getGlobalSpeakerStats().averageConfidence, 1.0f);
    EXPECT_THAT(log.messages(),
        ElementsAre("Global stats - Speakers: 2, Duration: 12.2s, Avg confidence: 0.40, With history: 1",
            "Global stats - Speakers: 2, Duration: 12.2s, Avg confidence: 2.50, With history: 1"));
}
