#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Corvale {

// Synthesized audio in memory, bounded by bytes and by entries. Keys that are
// visible (on screen) are evicted only after every other entry, each group
// least recently used first. Visibility is counted per key and kept apart from
// the entries: a key may be visible before its audio exists. A value type,
// used from one thread.
class SpeechAudioLRUCache {
public:
    SpeechAudioLRUCache(std::int64_t byteLimit, std::int64_t countLimit);

    // The audio, counted as an access; none on a miss.
    std::optional<QByteArray> data(const QString& key);
    // Stores the audio under the key (replacing what was there), then evicts
    // until both limits hold, the new entry included. Audio larger than the
    // whole byte limit could never stay, so it is refused before anything is
    // evicted for it: returns false and the cache is unchanged.
    bool insert(const QByteArray& audio, const QString& key);
    // Forgets the key's audio; its visibility stays.
    void remove(const QString& key);

    // Each key counts once per call, however often it is listed.
    void markVisible(const QStringList& keys);
    void markHidden(const QStringList& keys);

    bool contains(const QString& key) const { return entries_.contains(key); }
    bool isVisible(const QString& key) const { return visibleReferenceCounts_.value(key) > 0; }
    qsizetype count() const { return entries_.size(); }
    std::int64_t totalBytes() const { return totalBytes_; }

private:
    struct Entry {
        QByteArray data;
        std::uint64_t lastAccess = 0;
    };

    void evictOne();

    std::int64_t byteLimit_;
    std::int64_t countLimit_;
    QHash<QString, Entry> entries_;
    QHash<QString, qsizetype> visibleReferenceCounts_;
    std::uint64_t accessSequence_ = 0;
    std::int64_t totalBytes_ = 0;
};

} // namespace Corvale
