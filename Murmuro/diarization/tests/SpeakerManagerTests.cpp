/*
 * Tests SpeakerManager's assignment core: attributing an embedding to a stored speaker, refining
 * it, or founding a new one, and the comparisons at each threshold. It also covers
 * embedding-length checks, the import modes of initializeKnownSpeakers, the id counter through
 * imports and at the int64 limit, upsert, reset, lookup order and settings. The fixture matches
 * the maintenance tests and adds known(), which builds an unnamed record. Log lines are checked
 * with their levels as well as their text.
 */
#include "Murmuro/diarization/SpeakerManager.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "SpeakerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Murmuro::RawEmbedding;
using Murmuro::Speaker;
using Murmuro::SpeakerInitializationMode;
using Murmuro::SpeakerManager;
using Murmuro::testing::axis;
using Murmuro::testing::embedding;
using Murmuro::testing::halfway;
using Murmuro::testing::infiniteDistance;
using Murmuro::testing::rawEntries;
using Murmuro::testing::referenceTime;
using Murmuro::testing::SystemLogRecorder;
using testing::ElementsAre;
using Mode = SpeakerInitializationMode;
using Type = Murmuro::AppLogger::SystemLogType;

namespace {

class SpeakerDatabase : public testing::Test {
protected:
    // Records have 1.0 s of duration and no name, and the tests show such a record's name read
    // back as its id.
    std::shared_ptr<Speaker> known(const std::string& id, std::vector<float> values, bool isPermanent = false)
    {
        return std::make_shared<Speaker>(
            id, std::nullopt, values, 1.0f, std::nullopt, std::nullopt, isPermanent, clock);
    }

    // Creates speakers "1".."count" along the first axes.
    void createSpeakers(std::size_t count)
    {
        // Distinct axes lie at cosine distance 1, above the 0.6 threshold, so each call founds the
        // next numbered speaker.
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_NE(manager.assignSpeaker(axis(i), 2.0f), nullptr);
        }
    }

    Platform::ManualClock clock { referenceTime() };
    SystemLogRecorder log { "SpeakerManager" };
    // Attribution below 0.6, refinement below 0.4, founding from 1 s.
    SpeakerManager manager { 0.6f, 0.4f, 1.0f, 2.0f, clock };
};

} // namespace

TEST_F(SpeakerDatabase, TheFirstEmbeddingFoundsSpeakerOne)
{
    // A component of 2 is stored scaled to the unit axis(0). With nothing to compare against, the
    // logged distance is inf.
    const auto speaker = manager.assignSpeaker(embedding({ { 0, 2.0f } }), 1.0f);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->id(), "1");
    EXPECT_EQ(speaker->name, "Speaker 1");
    EXPECT_EQ(speaker->currentEmbedding, axis(0));
    EXPECT_EQ(speaker->duration, 1.0f);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_EQ(speaker->rawEmbeddings.size(), 1u);
    EXPECT_EQ(speaker->createdAt, referenceTime());
    EXPECT_EQ(speaker->updatedAt, referenceTime());
    EXPECT_EQ(manager.getSpeaker("1"), speaker);
    EXPECT_EQ(manager.nextSpeakerId(), 2);
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line { Type::info, "Created new speaker 1 (distance to closest: inf)" }));
}

TEST_F(SpeakerDatabase, SpeechTooShortFoundsNobody)
{
    // 0.5 s is under the 1 s founding minimum, and NaN is refused too. Neither call advances the
    // counter, and each logs at debug level.
    EXPECT_EQ(manager.assignSpeaker(axis(0), 0.5f), nullptr);
    EXPECT_EQ(manager.assignSpeaker(axis(0), std::nanf("")), nullptr);
    EXPECT_EQ(manager.speakerCount(), 0u);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line { Type::debug, "Audio segment too short (0.5s) to create new speaker" },
            SystemLogRecorder::Line { Type::debug, "Audio segment too short (nans) to create new speaker" }));
}

TEST_F(SpeakerDatabase, AThresholdDistanceIsNotAttributedButIsFound)
{
    createSpeakers(1);
    log.clear();
    // halfway() lies exactly 0.5 from speaker 1.
    const auto found = manager.findSpeaker(halfway(), 0.5f);
    EXPECT_EQ(found.id, "1");
    EXPECT_EQ(found.distance, 0.5f);
    EXPECT_THAT(
        manager.findMatchingSpeakers(halfway(), 0.5f), ElementsAre(SpeakerManager::SpeakerDistance { "1", 0.5f }));
    const auto notFound = manager.findSpeaker(halfway(), 0.4999f);
    EXPECT_FALSE(notFound.id);
    EXPECT_EQ(notFound.distance, infiniteDistance);

    // Attribution is strict: at a threshold of 0.5, a distance of 0.5 founds speaker 2 instead of
    // joining speaker 1.
    const auto created = manager.assignSpeaker(halfway(), 2.0f, 1.0f, 0.5f);
    EXPECT_EQ(created->id(), "2");
    EXPECT_THAT(log.messages(), ElementsAre("Created new speaker 2 (distance to closest: 0.5)"));

    // Found in ascending distance, and attributed under the default threshold.
    EXPECT_THAT(manager.findMatchingSpeakers(halfway()),
        ElementsAre(SpeakerManager::SpeakerDistance { "2", 0.0f }, SpeakerManager::SpeakerDistance { "1", 0.5f }));
    EXPECT_EQ(manager.assignSpeaker(axis(0), 2.0f)->id(), "1");
}

// Attribution (below 0.6) and refinement (below the embedding threshold) are separate tests. At
// exactly 0.5 the speaker gains only duration (2 + 3 = 5 s) and updatedAt. Its embedding, raw
// history and update count stay as they were.
TEST_F(SpeakerDatabase, ADistanceAtTheEmbeddingThresholdAddsOnlyDurationAndTime)
{
    manager.setEmbeddingThreshold(0.5f);
    createSpeakers(1);
    const auto speaker = manager.getSpeaker("1");
    clock.advance(std::chrono::seconds(1));

    EXPECT_EQ(manager.assignSpeaker(halfway(), 3.0f), speaker);
    EXPECT_EQ(speaker->currentEmbedding, axis(0));
    EXPECT_EQ(speaker->rawEmbeddings.size(), 1u);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_EQ(speaker->duration, 5.0f);
    EXPECT_EQ(speaker->updatedAt, referenceTime() + std::chrono::seconds(1));

    // Just inside it, the embedding is refined as well.
    manager.setEmbeddingThreshold(0.5001f);
    EXPECT_EQ(manager.assignSpeaker(halfway(), 3.0f), speaker);
    EXPECT_NE(speaker->currentEmbedding, axis(0));
    EXPECT_EQ(speaker->rawEmbeddings.size(), 2u);
    EXPECT_EQ(speaker->updateCount, 2);
    EXPECT_EQ(speaker->duration, 8.0f);
}

TEST_F(SpeakerDatabase, EmbeddingsOfAnotherLengthAreRefused)
{
    createSpeakers(1);
    log.clear();
    // Only 256-value embeddings are accepted. Other lengths return null, log an error, and leave
    // the stored speaker untouched.
    EXPECT_EQ(manager.assignSpeaker(axis(0, 255), 5.0f), nullptr);
    EXPECT_EQ(manager.assignSpeaker(axis(0, 257), 5.0f), nullptr);
    EXPECT_EQ(manager.speakerCount(), 1u);
    EXPECT_EQ(manager.getSpeaker("1")->duration, 2.0f);

    // Lookups use the embedding as passed: every distance is infinite.
    const auto found = manager.findSpeaker(axis(0, 255), 2.0f);
    EXPECT_FALSE(found.id);
    EXPECT_EQ(found.distance, infiniteDistance);

    // The import skips the wrong-length records. It counts the 2 speakers now stored, and sets the
    // next id from its own list, which has no numeric ids, so 1.
    manager.initializeKnownSpeakers(
        { known("a", axis(0, 255)), known("b", axis(0, 257)), known("c", axis(5)) }, Mode::skip, true);
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line { Type::error, "Invalid embedding size: 255" },
            SystemLogRecorder::Line { Type::error, "Invalid embedding size: 257" },
            SystemLogRecorder::Line { Type::error, "Skipping speaker a - invalid embedding size: 255" },
            SystemLogRecorder::Line { Type::error, "Skipping speaker b - invalid embedding size: 257" },
            SystemLogRecorder::Line { Type::info, "Initialized known speaker: c with 0 raw embeddings" },
            SystemLogRecorder::Line { Type::info, "Initialized with 2 known speakers, next ID will be: 1" }));
}

TEST_F(SpeakerDatabase, AnAllZeroEmbeddingIsNeverAttributed)
{
    createSpeakers(1);
    log.clear();
    const std::vector<float> zeros(256, 0.0f);
    // An all-zero vector never lies within range of any speaker, so each one founds a new speaker,
    // stored as given with no raw entry.
    const auto first = manager.assignSpeaker(zeros, 2.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id(), "2");
    EXPECT_EQ(first->currentEmbedding, zeros);
    EXPECT_TRUE(first->rawEmbeddings.empty());
    EXPECT_EQ(manager.assignSpeaker(zeros, 2.0f)->id(), "3");
    EXPECT_THAT(log.messages(),
        ElementsAre(
            "Created new speaker 2 (distance to closest: inf)", "Created new speaker 3 (distance to closest: inf)"));
}

TEST_F(SpeakerDatabase, TheFirstSpeakerInIdOrderWinsATie)
{
    // Inserted "b" first, yet "a" wins every tie, because equal distances resolve in id order.
    manager.upsertSpeaker("b", axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    manager.upsertSpeaker("a", axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(manager.findSpeaker(axis(0)).id, "a");
    EXPECT_EQ(manager.assignSpeaker(axis(0), 1.0f)->id(), "a");
    EXPECT_THAT(manager.findMatchingSpeakers(axis(0)),
        ElementsAre(SpeakerManager::SpeakerDistance { "a", 0.0f }, SpeakerManager::SpeakerDistance { "b", 0.0f }));
}

// Each import mode is run against a stored record with the same id. Skip keeps it, merge folds
// into it (update count 2), and overwrite replaces the object. Merge and overwrite refuse a
// permanent record unless preservation is off. Reset clears first, so only a preserved permanent
// record remains, and the import then meets it as an overwrite. The counter ends at 2 only when
// the imported record was stored.
TEST_F(SpeakerDatabase, ImportModesAgainstAnExistingRecord)
{
    enum class Outcome { kept, replaced, merged };
    const std::string skipped = "Speaker 1 is already initialized. Skipping new speaker.";
    const std::string merging = "Speaker 1 is already initialized. Merging with old speaker.";
    const std::string overwriting = "Speaker 1 is already initialized. Overwriting old speaker.";
    const std::string mergeRefused
        = "Failed to merge Speaker 1 into Speaker 1 because the existing speaker is permanent. Skipping";
    const std::string overwriteRefused = "Failed to overwrite Speaker 1 because it is permanent. Skipping";
    const struct {
        Mode mode;
        bool permanent;
        bool preserve;
        Outcome outcome;
        std::vector<std::string> warnings;
    } cases[] = {
        { Mode::skip, false, true, Outcome::kept, { skipped } },
        { Mode::skip, true, false, Outcome::kept, { skipped } },
        { Mode::merge, false, true, Outcome::merged, { merging } },
        { Mode::merge, true, true, Outcome::kept, { mergeRefused } },
        { Mode::merge, true, false, Outcome::merged, { merging } },
        { Mode::overwrite, false, true, Outcome::replaced, { overwriting } },
        { Mode::overwrite, true, true, Outcome::kept, { overwriteRefused } },
        { Mode::overwrite, true, false, Outcome::replaced, { overwriting } },
        // The reset runs first: only a preserved permanent record is left.
        { Mode::reset, true, true, Outcome::kept, { overwriteRefused } },
        { Mode::reset, false, true, Outcome::replaced, {} },
        { Mode::reset, true, false, Outcome::replaced, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        // Each case gets a fresh manager, which shares the fixture's clock and log recorder.
        SpeakerManager database(0.6f, 0.4f, 1.0f, 2.0f, clock);
        const auto existing = known("1", axis(0), c.permanent);
        existing->name = "Old";
        database.initializeKnownSpeakers({ existing }, Mode::skip, true);
        const auto given = known("1", axis(1));
        given->name = "New";
        log.clear();

        database.initializeKnownSpeakers({ given }, c.mode, c.preserve);
        std::vector<std::string> expected;
        if (c.mode == Mode::reset) {
            expected.push_back("Speaker database reset");
        }
        expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
        if (c.outcome != Outcome::kept) {
            expected.push_back("Initialized known speaker: 1 with 0 raw embeddings");
        }
        expected.push_back(std::string("Initialized with 1 known speakers, next ID will be: ")
            + (c.outcome == Outcome::kept ? "1" : "2"));
        EXPECT_EQ(log.messages(), expected);

        const auto stored = database.getSpeaker("1");
        // Replacing stores the given object itself, while merging keeps the existing object and
        // takes the new name.
        EXPECT_EQ(stored, c.outcome == Outcome::replaced ? given : existing);
        EXPECT_EQ(stored->name, c.outcome == Outcome::kept ? "Old" : "New");
        EXPECT_EQ(stored->updateCount, c.outcome == Outcome::merged ? 2 : 1);
    }
}

TEST_F(SpeakerDatabase, ImportSetsTheCounterFromItsOwnNumericIds)
{
    manager.initializeKnownSpeakers(
        { known("1", axis(0)), known("7", axis(1)), known("+3", axis(2)) }, Mode::skip, true);
    // The largest numeric id among the imported records, 7, sets the counter to 8. A list with no
    // numeric id leaves it at 1.
    EXPECT_EQ(manager.nextSpeakerId(), 8);
    EXPECT_EQ(manager.assignSpeaker(axis(3), 2.0f)->id(), "8");

    SpeakerManager other(0.6f, 0.4f, 1.0f, 2.0f, clock);
    other.initializeKnownSpeakers({ known("alice", axis(0)) }, Mode::skip, true);
    EXPECT_EQ(other.nextSpeakerId(), 1);
    EXPECT_EQ(other.assignSpeaker(axis(1), 2.0f)->id(), "1");
}

// The import sets the counter from its own list, so it may point at an id
// an earlier import stored: creation passes over it instead of replacing it.
TEST_F(SpeakerDatabase, CreationSkipsIdsAnImportHolds)
{
    // The first import sets the counter to 4 and the second resets it to 2, but ids 2 and 3 are
    // taken. Creation skips them and founds "4", leaving the counter at 5.
    const auto two = known("2", axis(0));
    const auto three = known("3", axis(1));
    manager.initializeKnownSpeakers({ two, three }, Mode::skip, true);
    manager.initializeKnownSpeakers({ known("1", axis(2)) }, Mode::skip, true);
    EXPECT_EQ(manager.nextSpeakerId(), 2);

    const auto created = manager.assignSpeaker(axis(3), 2.0f);
    EXPECT_EQ(created->id(), "4");
    EXPECT_EQ(manager.getSpeaker("2"), two);
    EXPECT_EQ(two->currentEmbedding, axis(0));
    EXPECT_EQ(manager.getSpeaker("3"), three);
    EXPECT_EQ(manager.nextSpeakerId(), 5);
}

// The counter never wraps into negative ids: past the largest number a new
// voice takes the lowest number not in use.
TEST_F(SpeakerDatabase, PastTheLargestNumberCreationTakesTheLowestFreeOne)
{
    // Upserting INT64_MAX - 1 moves the counter to INT64_MAX. Creating that speaker leaves no next
    // number, and the counter becomes empty.
    manager.upsertSpeaker("9223372036854775806", axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(manager.nextSpeakerId(), INT64_MAX);
    EXPECT_EQ(manager.assignSpeaker(axis(1), 2.0f)->id(), "9223372036854775807");
    EXPECT_EQ(manager.nextSpeakerId(), std::nullopt);
    manager.upsertSpeaker("1", axis(2), 1.0f, {}, 1, std::nullopt, std::nullopt, false);

    // With "1" in use, creation takes the lowest free number, 2, and counting resumes from there.
    EXPECT_EQ(manager.assignSpeaker(axis(3), 2.0f)->id(), "2");
    EXPECT_EQ(manager.nextSpeakerId(), 3);
    EXPECT_EQ(manager.assignSpeaker(axis(4), 2.0f)->id(), "3");
    // Known speakers are still attributed.
    EXPECT_EQ(manager.assignSpeaker(axis(1), 2.0f)->id(), "9223372036854775807");

    // An imported speaker with the largest number leaves room for new voices.
    SpeakerManager imported(0.6f, 0.4f, 1.0f, 2.0f, clock);
    log.clear();
    // The import logs its empty counter as "none", and the first new voice still gets "1".
    imported.initializeKnownSpeakers({ known("9223372036854775807", axis(0)) }, Mode::overwrite, true);
    EXPECT_EQ(log.messages().back(), "Initialized with 1 known speakers, next ID will be: none");
    const auto created = imported.assignSpeaker(axis(1), 2.0f);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->id(), "1");
    EXPECT_EQ(imported.speakerCount(), 2u);
}

TEST_F(SpeakerDatabase, UpsertInsertsOrReplacesTheData)
{
    createSpeakers(2);
    log.clear();
    const auto entries = rawEntries(3, referenceTime());
    // A new record is stored with its embedding scaled to unit length, so (3, 4) becomes 0.6 and
    // 0.8. It takes the given creation time and the clock's time as updatedAt, and id 12 moves the
    // counter to 13.
    manager.upsertSpeaker("12", embedding({ { 0, 3.0f }, { 1, 4.0f } }), 2.5f, entries, 7,
        referenceTime() - std::chrono::hours(1), std::nullopt, true);
    const auto inserted = manager.getSpeaker("12");
    EXPECT_EQ(inserted->name, "12");
    EXPECT_FLOAT_EQ(inserted->currentEmbedding[0], 0.6f);
    EXPECT_EQ(inserted->rawEmbeddings.size(), 3u);
    EXPECT_EQ(inserted->updateCount, 7);
    EXPECT_EQ(inserted->createdAt, referenceTime() - std::chrono::hours(1));
    EXPECT_EQ(inserted->updatedAt, referenceTime());
    EXPECT_TRUE(inserted->isPermanent);
    EXPECT_EQ(manager.nextSpeakerId(), 13);

    // An existing record takes the embedding exactly and keeps its name,
    // creation time and permanence.
    clock.advance(std::chrono::seconds(9));
    const std::vector<float> unscaled = embedding({ { 0, 3.0f }, { 1, 4.0f } });
    // An existing record takes the embedding unscaled and the new duration, history and count. It
    // keeps its creation time and permanence despite the arguments, and the counter does not move.
    manager.upsertSpeaker("12", unscaled, 1.0f, {}, 2, referenceTime(), std::nullopt, false);
    EXPECT_EQ(manager.getSpeaker("12"), inserted);
    EXPECT_EQ(inserted->currentEmbedding, unscaled);
    EXPECT_EQ(inserted->duration, 1.0f);
    EXPECT_TRUE(inserted->rawEmbeddings.empty());
    EXPECT_EQ(inserted->updateCount, 2);
    EXPECT_EQ(inserted->createdAt, referenceTime() - std::chrono::hours(1));
    EXPECT_EQ(inserted->updatedAt, referenceTime() + std::chrono::seconds(9));
    EXPECT_TRUE(inserted->isPermanent);
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    EXPECT_THAT(log.messages(), ElementsAre("Inserted new speaker: 12", "Updated existing speaker: 12"));
}

TEST_F(SpeakerDatabase, UpsertOfALowerIdLeavesTheCounter)
{
    manager.initializeKnownSpeakers({ known("4", axis(0)) }, Mode::skip, true);
    EXPECT_EQ(manager.nextSpeakerId(), 5);
    // An id below the counter, or a negative one, leaves the counter at 5.
    manager.upsertSpeaker("2", axis(1), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    manager.upsertSpeaker("-9", axis(2), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(manager.nextSpeakerId(), 5);
}

TEST_F(SpeakerDatabase, UpsertOfARecordNeverCarriesItsName)
{
    createSpeakers(1);
    Speaker record("1", "Renamed", axis(4), 6.0f, std::nullopt, std::nullopt, false, clock);
    // Upserting a Speaker object copies its data but not its name: the existing record keeps
    // "Speaker 1", and a new one is named by its id.
    manager.upsertSpeaker(record);
    EXPECT_EQ(manager.getSpeaker("1")->name, "Speaker 1");
    EXPECT_EQ(manager.getSpeaker("1")->duration, 6.0f);

    Speaker fresh("20", "Named", axis(5), 1.0f, std::nullopt, std::nullopt, false, clock);
    manager.upsertSpeaker(fresh);
    EXPECT_EQ(manager.getSpeaker("20")->name, "20");
    // The registry stores its own object, not the address of the one passed in.
    EXPECT_NE(manager.getSpeaker("20").get(), &fresh);

    // One of the registry's own records, handed back.
    manager.upsertSpeaker(*manager.getSpeaker("20"));
    EXPECT_EQ(manager.getSpeaker("20")->currentEmbedding, axis(5));
}

TEST_F(SpeakerDatabase, ResetKeepsPermanentRecordsAndRecountsFromThem)
{
    manager.initializeKnownSpeakers(
        { known("3", axis(0), true), known("x", axis(1), true), known("5", axis(2)) }, Mode::skip, true);
    log.clear();
    // reset(true) keeps the permanent "3" and "x" and recounts from the numeric ids, so 3 leads to
    // 4. The next voice lies at distance 1.0 from every kept speaker.
    manager.reset(true);
    EXPECT_THAT(manager.speakerIds(), ElementsAre("3", "x"));
    EXPECT_EQ(manager.nextSpeakerId(), 4);
    EXPECT_EQ(manager.assignSpeaker(axis(3), 2.0f)->id(), "4");

    // reset(false) drops everything and restarts numbering at 1.
    manager.reset(false);
    EXPECT_EQ(manager.speakerCount(), 0u);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
    EXPECT_THAT(log.messages(),
        ElementsAre(
            "Speaker database reset", "Created new speaker 4 (distance to closest: 1.0)", "Speaker database reset"));
}

TEST_F(SpeakerDatabase, LookupsInTextOrder)
{
    manager.initializeKnownSpeakers(
        { known("9", axis(0)), known("10", axis(1), true), known("2", axis(2), true) }, Mode::skip, true);
    // Ids sort as text, so "10" comes before "2" and "2" before "9". The names, permanent ids,
    // filtered ids and list all follow that order.
    EXPECT_THAT(manager.speakerIds(), ElementsAre("10", "2", "9"));
    EXPECT_EQ(manager.getCurrentSpeakerNames(), manager.speakerIds());
    EXPECT_THAT(manager.permanentSpeakerIds(), ElementsAre("10", "2"));
    EXPECT_THAT(manager.findSpeakers([](const Speaker& speaker) { return speaker.currentEmbedding != axis(1); }),
        ElementsAre("2", "9"));
    EXPECT_TRUE(manager.hasSpeaker("10"));
    EXPECT_FALSE(manager.hasSpeaker("1"));
    EXPECT_EQ(manager.getSpeaker("1"), nullptr);

    const auto list = manager.getSpeakerList();
    const auto all = manager.getAllSpeakers();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], manager.getSpeaker("9"));
    EXPECT_EQ(all.at("10"), list[0]);
}

// After setMinSpeechDuration(5), 4 s is too short to found a speaker in the empty registry, so
// assignSpeaker returns null.
TEST_F(SpeakerDatabase, SettingsCanBeChanged)
{
    EXPECT_EQ(manager.speakerThreshold(), 0.6f);
    EXPECT_EQ(manager.minEmbeddingUpdateDuration(), 2.0f);
    manager.setSpeakerThreshold(0.3f);
    manager.setMinSpeechDuration(5.0f);
    manager.setMinEmbeddingUpdateDuration(1.0f);
    EXPECT_EQ(manager.speakerThreshold(), 0.3f);
    EXPECT_EQ(manager.minSpeechDuration(), 5.0f);
    EXPECT_EQ(manager.minEmbeddingUpdateDuration(), 1.0f);
    EXPECT_EQ(manager.assignSpeaker(axis(0), 4.0f), nullptr);
}
