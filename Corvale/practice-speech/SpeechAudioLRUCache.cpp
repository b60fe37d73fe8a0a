/*
 * Keeps synthesized audio in memory under two limits, bytes and entry count, and chooses what to
 * evict. Each read and insert stamps its entry from one rising counter, and eviction picks the
 * least recently stamped entry among keys that are not visible before touching any visible one.
 * Visibility is a separate per-key count that markVisible and markHidden raise and lower, so it
 * survives remove() and may name keys with no audio yet.
 */
#include "Corvale/practice-speech/SpeechAudioLRUCache.h"

#include <QSet>

namespace Corvale {

SpeechAudioLRUCache::SpeechAudioLRUCache(std::int64_t byteLimit, std::int64_t countLimit)
    : byteLimit_(byteLimit)
    , countLimit_(countLimit)
{
}

std::optional<QByteArray> SpeechAudioLRUCache::data(const QString& key)
{
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    // The pre-increment gives every access a fresh, strictly larger stamp, so the latest use
    // always ranks newest.
    found->lastAccess = ++accessSequence_;
    return found->data;
}

bool SpeechAudioLRUCache::insert(const QByteArray& audio, const QString& key)
{
    // Evicting for such audio would empty the cache and then drop the audio
    // itself.
    if (audio.size() > byteLimit_) {
        return false;
    }
    // Dropping the old entry first keeps totalBytes_ from counting a replaced key twice.
    remove(key);
    entries_.insert(key, Entry { audio, ++accessSequence_ });
    totalBytes_ += audio.size();
    // The new entry is evicted like any other, so a hidden new entry goes before any visible one.
    while (!entries_.isEmpty() && (entries_.size() > countLimit_ || totalBytes_ > byteLimit_)) {
        evictOne();
    }
    return true;
}

void SpeechAudioLRUCache::remove(const QString& key)
{
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
        totalBytes_ -= found->data.size();
        entries_.erase(found);
    }
}

void SpeechAudioLRUCache::evictOne()
{
    // Callers ensure the cache is not empty, so begin() is a real entry.
    auto victim = entries_.begin();
    bool victimVisible = isVisible(victim.key());
    for (auto entry = std::next(entries_.begin()); entry != entries_.end(); ++entry) {
        const bool visible = isVisible(entry.key());
        // A hidden entry always beats a visible victim; within the same group the smaller stamp
        // wins.
        if ((victimVisible && !visible) || (visible == victimVisible && entry->lastAccess < victim->lastAccess)) {
            victim = entry;
            victimVisible = visible;
        }
    }
    totalBytes_ -= victim->data.size();
    entries_.erase(victim);
}

void SpeechAudioLRUCache::markVisible(const QStringList& keys)
{
    for (const QString& key : QSet<QString>(keys.begin(), keys.end())) {
        ++visibleReferenceCounts_[key];
    }
}

void SpeechAudioLRUCache::markHidden(const QStringList& keys)
{
    for (const QString& key : QSet<QString>(keys.begin(), keys.end())) {
        const auto found = visibleReferenceCounts_.find(key);
        if (found == visibleReferenceCounts_.end()) {
            continue;
        }
        if (*found > 1) {
            --*found;
        } else {
            // Erasing at the last pin keeps the map to positive counts only.
            visibleReferenceCounts_.erase(found);
        }
    }
}

} // namespace Corvale
