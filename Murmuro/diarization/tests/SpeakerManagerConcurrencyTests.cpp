/*
 * Checks that SpeakerManager stays consistent when four writer threads call assignSpeaker while
 * two reader threads run its lookups. Each writer seeds its own generator from its index, makes 25
 * random voices and assigns each of them in three rounds, recording the ids handed out in round 0.
 * The readers loop until the writing flag clears. Afterwards the test expects exactly 100 distinct
 * speakers numbered 1 to 100, each updated three times, with 101 as the next id.
 */
#include "Murmuro/diarization/SpeakerManager.h"
#include "SpeakerFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

using Murmuro::Speaker;
using Murmuro::SpeakerManager;

namespace {

constexpr int assigningThreads = 4;
constexpr int voicesPerThread = 25;
constexpr int roundsPerVoice = 3;

} // namespace

// Writers found and refine voices while readers look them up. Random
// 256-value vectors lie about 1 apart, so each voice founds one speaker on
// its first round and is attributed to it (distance 0) afterwards.
TEST(SpeakerManagerConcurrency, AssignmentsAndLookupsLeaveAConsistentRegistry)
{
    // Going by the other test files, speakers are attributed below distance 0.3 and refined below
    // 0.2, and a new speaker is founded from 1 s of speech. The 2.0 s passed to every assignment
    // also meets the fourth value, so each round refines.
    SpeakerManager manager(0.3f, 0.2f, 1.0f, 2.0f);
    std::atomic<bool> writing { true };
    // One list per writer, each touched only by its own thread, so the lists need no lock.
    std::vector<std::vector<std::string>> createdIds(assigningThreads);

    std::vector<std::jthread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&manager, &writing, r] {
            // Reader seeds 100 and 101 differ from the writer seeds 0 to 3, so the probes are not
            // the stored voices.
            std::mt19937 generator(100 + r);
            while (writing.load()) {
                const auto probe = Murmuro::testing::randomEmbedding(generator);
                (void)manager.findSpeaker(probe);
                (void)manager.findMatchingSpeakers(probe);
                // Nothing is removed, so every listed id stays found.
                for (const std::string& id : manager.speakerIds()) {
                    EXPECT_NE(manager.getSpeaker(id), nullptr);
                }
                (void)manager.getGlobalSpeakerStats();
            }
        });
    }
    {
        // Each jthread joins when destroyed, so leaving this block waits for every writer before
        // the flag is cleared.
        std::vector<std::jthread> writers;
        for (int t = 0; t < assigningThreads; ++t) {
            writers.emplace_back([&manager, &createdIds, t] {
                std::mt19937 generator(static_cast<unsigned>(t));
                std::vector<std::vector<float>> voices;
                for (int v = 0; v < voicesPerThread; ++v) {
                    voices.push_back(Murmuro::testing::randomEmbedding(generator));
                }
                for (int round = 0; round < roundsPerVoice; ++round) {
                    for (const auto& voice : voices) {
                        const auto speaker = manager.assignSpeaker(voice, 2.0f);
                        // A failed ASSERT leaves only this lambda, not the test, and the missing
                        // id then shows up in the counts below.
                        ASSERT_NE(speaker, nullptr);
                        if (round == 0) {
                            createdIds[static_cast<std::size_t>(t)].push_back(speaker->id());
                        }
                    }
                }
            });
        }
    }
    writing = false;
    // Destroying the readers joins them, so the final checks run with no other thread touching the
    // manager.
    readers.clear();

    std::set<std::string> unique;
    for (const auto& ids : createdIds) {
        unique.insert(ids.begin(), ids.end());
    }
    const int total = assigningThreads * voicesPerThread;
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(total));
    EXPECT_EQ(manager.speakerCount(), static_cast<std::size_t>(total));
    // Ids come out gapless from 1 to 100 even though four threads created speakers at once.
    for (int number = 1; number <= total; ++number) {
        const auto speaker = manager.getSpeaker(std::to_string(number));
        ASSERT_NE(speaker, nullptr) << number;
        EXPECT_EQ(speaker->updateCount, roundsPerVoice);
    }
    EXPECT_EQ(manager.nextSpeakerId(), total + 1);
}
