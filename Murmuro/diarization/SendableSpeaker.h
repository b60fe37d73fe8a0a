#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Murmuro {

class Speaker;

// A value snapshot of a Speaker, to hand to another thread.
struct SendableSpeaker {
    using Date = std::chrono::system_clock::time_point;

    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding, Date createdAt,
        Date updatedAt);

    // The id is the speaker's id when that is numeric ("+5" gives 5);
    // otherwise the absolute value of the id's std::hash read as a signed
    // 64-bit number, which differs between runs (INT64_MIN gives INT64_MAX).
    explicit SendableSpeaker(const Speaker& speaker);

    // The absolute value of a hash read as a signed 64-bit number, the one
    // value without one (INT64_MIN) taken as INT64_MAX.
    static std::int64_t idFromHash(std::size_t hash);

    // The name, or "Speaker #<id>" when the name is empty.
    std::string label() const;

    // Only the id and the name take part.
    bool operator==(const SendableSpeaker& other) const { return id == other.id && name == other.name; }

    std::int64_t id;
    std::string name;
    float duration;
    std::vector<float> mainEmbedding;
    Date createdAt;
    Date updatedAt;
};

} // namespace Murmuro

template <> struct std::hash<Murmuro::SendableSpeaker> {
    std::size_t operator()(const Murmuro::SendableSpeaker& speaker) const noexcept
    {
        return std::hash<std::int64_t> {}(speaker.id);
    }
};
