#pragma once

#include "Platform/ml/DataType.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::ml {

// One array as it crosses between the program and a model's process: its
// name, element type and shape. Its bytes, dense and row-major, follow the
// header of the message that names it, in the order the message names them.
struct ArrayHeader {
    std::string name;
    DataType type = DataType::float32;
    std::vector<std::int64_t> shape;

    // Elements times their size; valid once the header was decoded.
    std::uint64_t byteCount() const;

    bool operator==(const ArrayHeader&) const = default;
};

// An output a state keeps as the input of its next prediction (see
// ModelState::carry).
struct CarriedFeature {
    std::string output;
    std::string input;

    bool operator==(const CarriedFeature&) const = default;
};

// What the program asks of a model's process on one of its channels. Each
// request is answered by one reply on the same channel. heldInputs asks for
// the carried inputs a state holds, as outputs named by input.
struct HostRequest {
    enum class Kind : std::uint8_t { predict = 1, makeState = 2, heldInputs = 3 };

    Kind kind = Kind::predict;
    // The module's method a prediction runs ("forward").
    std::string method;
    // The state a prediction reads and updates; 0: none.
    std::uint64_t state = 0;
    // What the state keeps of the prediction's outputs.
    std::vector<CarriedFeature> carried;
    // The threads the prediction may compute on, and share matrix products'
    // tiles with (see ModelRuntime::PredictionScope).
    std::uint32_t threads = 1;
    std::uint32_t tileThreads = 1;
    // States the program no longer holds, for the process to drop first.
    std::vector<std::uint64_t> droppedStates;
    // The prediction's inputs, whose bytes follow.
    std::vector<ArrayHeader> inputs;
    // The outputs the program writes into arrays of its own: each comes back
    // in exactly this type and shape.
    std::vector<ArrayHeader> backings;

    bool operator==(const HostRequest&) const = default;
};

// What a model's process answers: its load (the first reply on its first
// channel), a prediction's outputs, whose bytes follow, or a new state.
struct HostReply {
    // unavailable: the load failed for the system's fault, not the file's
    // (the process could not be confined).
    enum class Kind : std::uint8_t { loaded = 1, failed = 2, outputs = 3, state = 4, unavailable = 5 };

    Kind kind = Kind::failed;
    // Failed: why, as the model's error says it.
    std::string text;
    // Loaded: the module's methods.
    std::vector<std::string> methods;
    std::uint64_t state = 0;
    std::vector<ArrayHeader> outputs;
    // The carried inputs whose outputs the prediction answered, which the
    // state kept in place of answering them: named by input, with the type
    // and shape they are held in. Their bytes do not cross.
    std::vector<ArrayHeader> held;

    bool operator==(const HostReply&) const = default;
};

// A message that does not decode, or breaks a bound below.
class HostMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The messages between the program and a model's process, each a header of
// 8 bytes (its length, little-endian) and that many bytes, then the bytes of
// the arrays it names. Decoding checks every length and count against the
// bounds below before it takes it: the program reads a model's process as
// it would read a model file, since the model's code may have taken the
// process over.
class ModelHostMessages {
public:
    static constexpr std::size_t longestHeader = std::size_t { 1 } << 20;
    static constexpr std::size_t longestName = 1024;
    static constexpr std::size_t mostArrays = 1024;
    static constexpr std::size_t mostDimensions = 32;
    static constexpr std::int64_t largestDimension = std::int64_t { 1 } << 40;
    // An array's dimensions multiply to at most this, a 0 counted as 1: an
    // empty array's strides still multiply the dimensions after each. So no
    // count, stride or byte size of an array that decoded passes 64 bits.
    static constexpr std::uint64_t mostElements = std::uint64_t { 1 } << 40;
    // A failure's text past this is cut, with "..." after it.
    static constexpr std::size_t longestText = 2048;

    // The bytes of the length before each header.
    static constexpr std::size_t prefixBytes = 8;
    static std::string framed(const std::string& header);
    static std::uint64_t headerLength(const unsigned char (&prefix)[prefixBytes]);

    static std::string encode(const HostRequest& request);
    static std::string encode(const HostReply& reply);

    // Throw HostMessageError. Every array's bytes are at most `mostBytes`
    // together.
    static HostRequest decodeRequest(std::string_view header, std::uint64_t mostBytes);
    static HostReply decodeReply(std::string_view header, std::uint64_t mostBytes);

    // `text` cut to longestText.
    static std::string cut(std::string text);

    // The bytes of all `arrays` together.
    static std::uint64_t bytesOf(const std::vector<ArrayHeader>& arrays);
};

} // namespace Platform::ml
