#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform::ml {

// Memory that one channel's program and model process both map (see
// ModelHostConnection, HostChannel): a request's input bytes, or a reply's
// output bytes, cross in it instead of through the channel's socket whenever
// they all fit: the program copies them in and out, the model's process
// takes its inputs where they lie and copies its outputs in, and no side
// waits to be woken for each socket buffer's worth. Both sides tell by the
// same rule, from the arrays' headers alone (carries), so no message says
// where the bytes are.
//
// The program makes it and the model's process maps it before it is
// confined (a confined process makes no shared mapping). The program seals
// its size: a model's process taken over by its code can write anything in
// it, which the program copies out as numbers, but cannot shrink it under
// the program's reads.
class TransferArea {
public:
    // Each channel's, in the program's processes: room for the largest
    // request or reply the engine's models exchange at every step, PocketTTS's
    // six key/value caches of 4 MB each way. A request that does not fit
    // crosses the socket, several times slower. Only what a transfer touches
    // takes memory.
    static constexpr std::size_t defaultBytes = std::size_t { 32 } << 20;

    struct Made;
    // A new area of `bytes`, and a descriptor of it for the model's process
    // (close-on-exec; the caller's to close); none when the system makes no
    // such memory, saying why.
    static std::optional<Made> make(std::size_t bytes, std::string& fault);
    // The area behind `descriptor`, whatever its size; none when it cannot be
    // mapped.
    static std::optional<TransferArea> map(int descriptor);

    TransferArea(TransferArea&& other) noexcept;
    TransferArea& operator=(TransferArea&& other) noexcept;
    TransferArea(const TransferArea&) = delete;
    TransferArea& operator=(const TransferArea&) = delete;
    ~TransferArea();

    // Whether arrays of `bytes` in all cross in the area.
    bool carries(std::uint64_t bytes) const { return bytes <= bytes_; }
    std::byte* data() const { return data_; }
    std::size_t size() const { return bytes_; }

private:
    TransferArea(std::byte* data, std::size_t bytes)
        : data_(data)
        , bytes_(bytes)
    {
    }

    std::byte* data_ = nullptr;
    std::size_t bytes_ = 0;
};

struct TransferArea::Made {
    TransferArea area;
    int descriptor = -1;
};

} // namespace Platform::ml
