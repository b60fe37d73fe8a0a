#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::ml {

// Reads a pickle of a TorchScript archive ("data.pkl", "constants.pkl") as
// libtorch's unpickler would, building nothing, to refuse one that the
// unpickler must not read. That unpickler trusts its input: an opcode that
// pops an empty stack, or pops across a mark, corrupts its memory; a memo
// index or a string length beyond the pickle makes it allocate as much; its
// type parser, and the destructors of what it builds, recurse as deep as the
// values and types nest; and it copies a quantised tensor's per-channel
// scales and zero points through whatever layout the pickle gives them.
//
// So a pickle passes only when it is made the way TorchScript's own writer
// makes one: protocol 2, its opcodes alone, every opcode finding the values
// it takes above the innermost mark, marks closed, memo entries put in order
// and got only once put, globals from the set the writer names (libtorch's
// rebuilders and the archive's own "__torch__" classes), values and type
// tags nested no deeper than `deepestNesting`, and each per-channel scale
// and zero-point tensor lying within the record of its storage. What the
// unpickler checks itself (a tensor's storage key, a value's type where it
// converts one) is left to it; tensors other than those parameters are
// checked after reading, by MappedModuleTensors.
class TorchScriptPickle {
public:
    // The bytes of the tensor record a storage of the pickle names by `key`
    // (the archive's "data/<key>" for "data.pkl"); nullopt when there is
    // none.
    using RecordBytes = std::function<std::optional<std::uint64_t>(const std::string& key)>;

    // Far more than libtorch loads within a model process's limits (modules
    // nested 500 deep, some 1,000 levels of values, load in seconds on its
    // stack; 800 deep take longer than its processor time), and far below
    // what would make this check itself costly: the process's limits, not
    // this bound, decide how deep a model may nest.
    static constexpr int deepestNesting = 4096;

    // Why libtorch must not read `pickle`, the first fault found ("TUPLE2 at
    // byte 2 takes 2 values where there are 0"); nullopt when it may. Its
    // memory grows with the pickle's size alone.
    static std::optional<std::string> firstFault(std::string_view pickle, const RecordBytes& recordBytes);
};

} // namespace Platform::ml
