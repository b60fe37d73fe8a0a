#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform::ml {

// How a model's process ended, as its server, which reaped it, tells (see
// ModelServerConnection::endOf).
struct ModelHostEnd {
    // As wait4 gives it.
    int status = 0;
    double processorSeconds = 0;
    std::uint64_t peakResidentBytes = 0;

    // Why it ended, as the loader's errors say it ("crashed (SIGSEGV)").
    std::string reason() const;

    // The status of a process that the sanitizers (CORVALE_SANITIZED) ended
    // as its memory ran out: they end it where a plain build's allocation
    // fails, with the status their findings exit with (1).
    static constexpr int outOfMemoryStatus = 4;

    std::string encode() const;
    static std::optional<ModelHostEnd> decode(const std::string& text);

    bool operator==(const ModelHostEnd&) const = default;
};

} // namespace Platform::ml
