/*
 * Tests SpeechAudioLRUCache, a string-keyed audio cache bounded both by total bytes and by entry
 * count, in which keys marked visible are pinned and evicted only after every unpinned entry has
 * gone. The helpers build payloads of repeated 'a' bytes and keys "k0", "k1" and so on. The
 * table-driven test replays insert, hit, show and hide steps, then compares the keys left among k0
 * to k9 and the cache's byte total. The other tests cover the count limit, refusal of audio over
 * the byte limit, byte bookkeeping on replace and remove, and visibility counts that are kept
 * apart from the stored audio.
 */
#include "Corvale/practice-speech/SpeechAudioLRUCache.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace Corvale {
namespace SpeechAudioLRUCacheTests {
namespace {

// Only the size of the payload matters to the cache limits; its content is never inspected.
QByteArray bytes(qsizetype size)
{
    return QByteArray(size, 'a');
}

QString key(int index)
{
    return QStringLiteral("k%1").arg(index);
}

// Inserts `count` entries k0, k1, … of `size` bytes, oldest first.
void fill(SpeechAudioLRUCache& cache, int count, qsizetype size = 1)
{
    for (int i = 0; i < count; ++i) {
        cache.insert(bytes(size), key(i));
    }
}

// Probes k0 to k(upTo-1) in index order, so the result is ascending by index whatever the recency
// order, matching what keys() builds.
std::vector<QString> keysPresent(const SpeechAudioLRUCache& cache, int upTo)
{
    std::vector<QString> present;
    for (int i = 0; i < upTo; ++i) {
        if (cache.contains(key(i))) {
            present.push_back(key(i));
        }
    }
    return present;
}

std::vector<QString> keys(std::initializer_list<int> indexes)
{
    std::vector<QString> result;
    for (int index : indexes) {
        result.push_back(key(index));
    }
    return result;
}

TEST(SpeechAudioLRUCache, EvictsUnpinnedEntriesLeastRecentlyUsedFirstThenPinnedOnes)
{
    // show and hide pin and unpin through markVisible and markHidden, hit reads through data(),
    // which the cases expect to count as a use, and size defaults to one byte.
    struct Step {
        enum Kind { insert, hit, show, hide } kind;
        int key;
        qsizetype size = 1;
    };
    struct Case {
        const char* name;
        std::int64_t byteLimit;
        std::int64_t countLimit;
        std::vector<Step> steps;
        std::vector<QString> remaining;
    };
    using S = Step;
    // Worked byte case: pinned k0 (4) plus k1 (4) plus k2 (1) is 9, and adding k3 (4) makes 13,
    // over 10, so the oldest unpinned entry, k1, goes and 9 bytes remain in k0, k2 and k3.
    const std::vector<Case> cases = {
        { "a full cache drops its oldest entry", 100, 3,
            { { S::insert, 0 }, { S::insert, 1 }, { S::insert, 2 }, { S::insert, 3 } }, keys({ 1, 2, 3 }) },
        { "a hit makes an entry the newest", 100, 3,
            { { S::insert, 0 }, { S::insert, 1 }, { S::insert, 2 }, { S::hit, 0 }, { S::insert, 3 } },
            keys({ 0, 2, 3 }) },
        { "replacing an entry makes it the newest", 100, 3,
            { { S::insert, 0 }, { S::insert, 1 }, { S::insert, 2 }, { S::insert, 0 }, { S::insert, 3 } },
            keys({ 0, 2, 3 }) },
        { "a pinned old entry outlives newer unpinned ones", 100, 3,
            { { S::show, 0 }, { S::insert, 0 }, { S::insert, 1 }, { S::insert, 2 }, { S::insert, 3 },
                { S::insert, 4 } },
            keys({ 0, 3, 4 }) },
        { "with every entry pinned, new unpinned audio goes at once", 100, 2,
            { { S::show, 0 }, { S::show, 1 }, { S::insert, 0 }, { S::insert, 1 }, { S::insert, 2 } }, keys({ 0, 1 }) },
        { "with every entry pinned, new pinned audio evicts the oldest pinned one", 100, 2,
            { { S::show, 0 }, { S::show, 1 }, { S::show, 2 }, { S::insert, 0 }, { S::insert, 1 }, { S::insert, 2 } },
            keys({ 1, 2 }) },
        { "a hidden entry is no longer protected", 100, 2,
            { { S::show, 0 }, { S::insert, 0 }, { S::insert, 1 }, { S::hide, 0 }, { S::insert, 2 } }, keys({ 1, 2 }) },
        { "bytes over the limit evict unpinned entries, oldest first", 10, 50,
            { { S::show, 0 }, { S::insert, 0, 4 }, { S::insert, 1, 4 }, { S::insert, 2, 1 }, { S::insert, 3, 4 } },
            keys({ 0, 2, 3 }) },
        { "bytes over the limit reach pinned entries once no other is left", 10, 50,
            { { S::show, 0 }, { S::show, 1 }, { S::insert, 0, 4 }, { S::insert, 1, 4 }, { S::show, 2 },
                { S::insert, 2, 4 } },
            keys({ 1, 2 }) },
        { "audio of exactly the byte limit stays", 10, 50, { { S::insert, 0, 4 }, { S::insert, 1, 10 } }, keys({ 1 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechAudioLRUCache cache(c.byteLimit, c.countLimit);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::insert:
                cache.insert(bytes(step.size), key(step.key));
                break;
            case Step::hit:
                // The hit must find the entry; reading it moves it to newest, so the next eviction
                // skips it.
                EXPECT_TRUE(cache.data(key(step.key)));
                break;
            case Step::show:
                cache.markVisible({ key(step.key) });
                break;
            case Step::hide:
                cache.markHidden({ key(step.key) });
                break;
            }
        }
        // Ten probes cover every key index the cases use.
        EXPECT_EQ(keysPresent(cache, 10), c.remaining);
        // The byte total must equal the sum of the survivors' sizes, which shows that each
        // eviction subtracted its bytes.
        std::int64_t remainingBytes = 0;
        for (const QString& remaining : c.remaining) {
            remainingBytes += cache.data(remaining)->size();
        }
        EXPECT_EQ(cache.totalBytes(), remainingBytes);
    }
}

TEST(SpeechAudioLRUCache, AtFiftyUnpinnedEntriesTheFiftyFirstEvictsTheOldestAccess)
{
    // 209'715'200 bytes is 200 MiB, far above fifty one-byte entries, so only the count limit of
    // 50 can bind.
    SpeechAudioLRUCache cache(209'715'200, 50);
    fill(cache, 50);
    // Reading k0 makes it the newest access, leaving k1 as the oldest when k50 arrives.
    ASSERT_TRUE(cache.data(key(0)));
    cache.insert(bytes(1), key(50));
    EXPECT_EQ(cache.count(), 50);
    EXPECT_TRUE(cache.contains(key(0)));
    EXPECT_FALSE(cache.contains(key(1)));
}

TEST(SpeechAudioLRUCache, RefusesAudioLargerThanTheByteLimitWithoutEvictingAnything)
{
    SpeechAudioLRUCache cache(100, 50);
    // The pin is set before k0 exists; fill then adds k0 to k3 at 10 bytes each, 40 in all.
    cache.markVisible({ key(0) });
    fill(cache, 4, 10);
    const std::int64_t before = cache.totalBytes();

    // 101 bytes exceeds the limit of 100, so insert returns false before touching any entry,
    // whether the key is new, pinned or already stored.
    EXPECT_FALSE(cache.insert(bytes(101), key(9)));
    EXPECT_FALSE(cache.insert(bytes(101), key(0))) << "even for a pinned key";
    EXPECT_FALSE(cache.insert(bytes(101), key(2))) << "nor replacing an entry";

    EXPECT_EQ(keysPresent(cache, 10), keys({ 0, 1, 2, 3 }));
    EXPECT_EQ(cache.totalBytes(), before);
    EXPECT_EQ(cache.data(key(2)), bytes(10));
}

TEST(SpeechAudioLRUCache, ReplacingAndRemovingKeepTheByteTotal)
{
    SpeechAudioLRUCache cache(100, 50);
    cache.insert(bytes(10), key(0));
    // Replacing k0 swaps its size rather than adding to it, so the total is 30, not 40.
    cache.insert(bytes(30), key(0));
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.totalBytes(), 30);
    EXPECT_EQ(cache.data(key(0)), bytes(30));

    cache.markVisible({ key(0) });
    cache.remove(key(0));
    // Removing a key that was never stored changes nothing.
    cache.remove(key(7));
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalBytes(), 0);
    EXPECT_EQ(cache.data(key(0)), std::nullopt);
    EXPECT_TRUE(cache.isVisible(key(0))) << "the pin outlives the audio";
}

TEST(SpeechAudioLRUCache, CountsVisibilityOncePerCallAndKeyIndependentlyOfTheAudio)
{
    SpeechAudioLRUCache cache(100, 50);
    // A key repeated within one call counts once, so these two calls leave a count of 2.
    cache.markVisible({ key(0), key(0) });
    cache.markVisible({ key(0) });
    EXPECT_TRUE(cache.isVisible(key(0)));
    EXPECT_FALSE(cache.contains(key(0))) << "marking adds no audio";

    cache.markHidden({ key(0), key(0) });
    EXPECT_TRUE(cache.isVisible(key(0))) << "count 2 became 1";
    cache.markHidden({ key(0) });
    EXPECT_FALSE(cache.isVisible(key(0)));
    // Hiding a key whose count is already zero does not go below zero, so one later markVisible
    // makes it visible again.
    cache.markHidden({ key(0), key(1) });
    cache.markVisible({ key(0) });
    EXPECT_TRUE(cache.isVisible(key(0))) << "hiding an unmarked key left no debt behind";
    EXPECT_FALSE(cache.isVisible(key(1)));
}

} // namespace
} // namespace SpeechAudioLRUCacheTests
} // namespace Corvale
