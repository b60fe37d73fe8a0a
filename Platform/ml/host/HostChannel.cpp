/*
 * Carries requests and replies over the process's channel descriptor with blocking reads and
 * writes. nextRequest reads a length-prefixed header and decides whether that request's input
 * bytes lie in the shared area or follow on the descriptor. readInput and dropUnreadInput then
 * consume those bytes, and send writes the framed reply with its output bytes either copied into
 * the area or sent after the frame. inputLeft_ and inputInArea_ hold the current request's
 * position between these calls, so its inputs must be read or dropped before the next nextRequest.
 */
#include "Platform/ml/host/HostChannel.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace Platform::ml {

std::optional<HostRequest> HostChannel::nextRequest(std::uint64_t mostBytes)
{
    unsigned char prefix[ModelHostMessages::prefixBytes];
    if (!readExactly(prefix, sizeof(prefix))) {
        return std::nullopt;
    }
    const std::uint64_t length = ModelHostMessages::headerLength(prefix);
    // The length is checked before the header string is allocated, so a bad prefix cannot make it
    // allocate an arbitrary amount.
    if (length > ModelHostMessages::longestHeader) {
        throw HostMessageError("a request longer than any");
    }
    std::string header(length, '\0');
    if (!readExactly(header.data(), header.size())) {
        return std::nullopt;
    }
    HostRequest request = ModelHostMessages::decodeRequest(header, mostBytes);
    inputLeft_ = ModelHostMessages::bytesOf(request.inputs);
    // The area is used only when all the inputs fit in it together; offset 0 means they start at
    // the area's beginning.
    inputInArea_ = area_.carries(inputLeft_) ? std::optional<std::size_t>(0) : std::nullopt;
    return request;
}

bool HostChannel::readInput(void* destination, std::size_t bytes)
{
    if (bytes > inputLeft_) {
        return false;
    }
    if (inputInArea_ && bytes > 0) {
        std::memcpy(destination, area_.data() + *inputInArea_, bytes);
        *inputInArea_ += bytes;
    } else if (!inputInArea_ && !readExactly(destination, bytes)) {
        return false;
    }
    inputLeft_ -= bytes;
    return true;
}

bool HostChannel::dropUnreadInput()
{
    // In the area, nothing of the inputs follows on the descriptor, so dropping them only forgets
    // the count.
    if (inputInArea_) {
        inputLeft_ = 0;
        return true;
    }
    char buffer[65536];
    while (inputLeft_ > 0) {
        if (!readInput(buffer, std::min<std::uint64_t>(inputLeft_, sizeof(buffer)))) {
            return false;
        }
    }
    return true;
}

bool HostChannel::send(const HostReply& reply, const std::vector<OutputArray>& outputs)
{
    // What the state kept is named, and crosses no further.
    HostReply sent = reply;
    if (reply.kind == HostReply::Kind::outputs) {
        sent.outputs.clear();
        for (const OutputArray& output : outputs) {
            if (output.kept) {
                sent.held.push_back(output.header);
            } else {
                sent.outputs.push_back(output.header);
            }
        }
    }
    std::string frame = ModelHostMessages::framed(ModelHostMessages::encode(sent));
    std::vector<iovec> pieces { { frame.data(), frame.size() } };
    // Only the outputs that cross decide whether the area is used, matching what the loop below
    // copies; they are written from the area's start, over the request's inputs.
    const bool inArea = area_.carries(ModelHostMessages::bytesOf(sent.outputs));
    std::byte* at = area_.data();
    for (const OutputArray& output : outputs) {
        if (output.kept) {
            continue;
        }
        const std::uint64_t bytes = output.header.byteCount();
        if (inArea && bytes > 0) {
            std::memcpy(at, output.data, bytes);
            at += bytes;
        } else if (!inArea) {
            pieces.push_back({ const_cast<void*>(output.data), bytes });
        }
    }
    for (std::size_t first = 0; first < pieces.size();) {
        // writev takes at most IOV_MAX pieces per call, so a longer list goes in batches.
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        ssize_t written = writev(descriptor_, pieces.data() + first, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        // Drops the pieces written whole and trims the one written in part: with pieces of 10 and
        // 20 bytes and 15 written, the first goes and the second starts 5 bytes in, with 15 left.
        while (first < pieces.size() && static_cast<std::size_t>(written) >= pieces[first].iov_len) {
            written -= static_cast<ssize_t>(pieces[first].iov_len);
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

bool HostChannel::readExactly(void* destination, std::size_t bytes)
{
    auto* at = static_cast<char*>(destination);
    while (bytes > 0) {
        const ssize_t count = read(descriptor_, at, bytes);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero means the program closed the channel.
        if (count <= 0) {
            return false;
        }
        at += count;
        bytes -= static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace Platform::ml
