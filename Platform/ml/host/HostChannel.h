#pragma once

#include "Platform/ml/ModelHostMessages.h"
#include "Platform/ml/TransferArea.h"
#include "Platform/ml/host/LoadedModule.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Platform::ml {

// One channel of a model's process to the program, as the process reads and
// writes it (see ModelHostMessages), blocking: a request at a time, its
// input bytes, then its reply; the arrays' bytes in the channel's area where
// they fit (see TransferArea).
class HostChannel {
public:
    HostChannel(int descriptor, const TransferArea& area)
        : descriptor_(descriptor)
        , area_(area)
    {
    }

    // The next request; none once the program closed the channel. Throws
    // HostMessageError when what came is not a request whose inputs hold at
    // most `mostBytes`.
    std::optional<HostRequest> nextRequest(std::uint64_t mostBytes);

    // The next `bytes` of the request's inputs; false when the channel
    // closed, or the request holds fewer.
    bool readInput(void* destination, std::size_t bytes);

    // Where the request's inputs lie one after another, while it is served:
    // in the area; null when they cross the socket (readInput).
    std::byte* inputsInPlace() const { return inputInArea_ == std::size_t { 0 } ? area_.data() : nullptr; }

    // Reads and drops what the request's inputs hold beyond what was read,
    // so that the next request starts where it should; false when the
    // channel closed.
    bool dropUnreadInput();

    // The reply, and the bytes of its outputs; false when the channel closed.
    bool send(const HostReply& reply, const std::vector<OutputArray>& outputs = {});

private:
    bool readExactly(void* destination, std::size_t bytes);

    const int descriptor_;
    const TransferArea& area_;
    std::uint64_t inputLeft_ = 0;
    // Where the next input bytes are in the area, while the request's are
    // there.
    std::optional<std::size_t> inputInArea_;
};

} // namespace Platform::ml
