/*
 * Builds value snapshots of speakers with an integer id: a numeric speaker id is used as it is,
 * any other id becomes a non-negative value from its string hash, and label() falls back to that
 * id when the name is empty.
 */
#include "Murmuro/diarization/SendableSpeaker.h"

#include "Murmuro/diarization/NumericSpeakerId.h"
#include "Murmuro/diarization/Speaker.h"

#include <limits>
#include <utility>

namespace Murmuro {

SendableSpeaker::SendableSpeaker(
    std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding, Date createdAt, Date updatedAt)
    : id(id)
    , name(std::move(name))
    , duration(duration)
    , mainEmbedding(std::move(mainEmbedding))
    , createdAt(createdAt)
    , updatedAt(updatedAt)
{
}

// value_or evaluates its argument first, so the string hash is computed even for a numeric id.
SendableSpeaker::SendableSpeaker(const Speaker& speaker)
    : SendableSpeaker(numericSpeakerId(speaker.id()).value_or(idFromHash(std::hash<std::string> {}(speaker.id()))),
        speaker.name, speaker.duration, speaker.currentEmbedding, speaker.createdAt, speaker.updatedAt)
{
}

std::int64_t SendableSpeaker::idFromHash(std::size_t hash)
{
    const auto value = static_cast<std::int64_t>(hash);
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return value < 0 ? -value : value;
}

std::string SendableSpeaker::label() const
{
    return name.empty() ? "Speaker #" + std::to_string(id) : name;
}

} // namespace Murmuro
