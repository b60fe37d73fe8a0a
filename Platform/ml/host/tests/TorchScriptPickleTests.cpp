/*
 * Builds pickles byte by byte, laid out as TorchScript's writer lays them out, and runs them
 * through TorchScriptPickle::firstFault from one table of cases. The helpers compose: integer,
 * text and global emit single opcodes, storage wraps them into a persistent-id tuple, and tensor
 * wraps that into a _rebuild_tensor_v2 call. perChannel nests two such tensors, the scales and
 * zero points, into a quantised tensor over records "0", "1" and "2". faultOf gives the checker
 * each record's byte size by key, so storages can be weighed against what their record holds. Each
 * case must either pass or yield a fault whose text contains the expected message.
 */
#include "Platform/ml/host/TorchScriptPickle.h"

#include "Platform/ml/testing/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Platform::ml::TorchScriptPickle;
using namespace std::string_literals;

namespace {

// Pickle opcodes as TorchScript's writer makes them.

std::string pickled(const std::string& opcodes)
{
    // PROTO 2 first and STOP last; the cases "protocol 4" and "no STOP" expect a fault when either
    // is changed or missing.
    return "\x80\x02" + opcodes + ".";
}

std::string text(const std::string& value)
{
    // BINUNICODE: the four-byte length of the string comes before its bytes, so a length larger
    // than what follows makes the reader run past the end.
    return "X" + fourBytes(static_cast<std::uint32_t>(value.size())) + value;
}

// BININT1 for a byte, else LONG1 of 8 bytes.
std::string integer(std::int64_t value)
{
    // Values from 0 to 255 fit BININT1's single unsigned byte; anything else, negatives included,
    // takes the long form.
    if (value >= 0 && value < 256) {
        return std::string("K") + static_cast<char>(value);
    }
    std::string bytes = "\x8a\x08";
    // Writes the low byte first, giving LONG1's little-endian two's complement: 256 gives 00 01 00
    // 00 00 00 00 00, and -1 gives eight 0xff bytes through the unsigned cast.
    for (int shift = 0; shift < 64; shift += 8) {
        bytes += static_cast<char>((static_cast<std::uint64_t>(value) >> shift) & 0xff);
    }
    return bytes;
}

std::string global(const std::string& module, const std::string& name)
{
    // GLOBAL ends both the module and the name with a newline, so a name cut off before its
    // newline is read past the pickle's end.
    return "c" + module + "\n" + name + "\n";
}

std::string integerTuple(const std::vector<std::int64_t>& values)
{
    // MARK, the elements, then TUPLE; an empty vector gives "(t", an empty tuple.
    std::string bytes = "(";
    for (const std::int64_t value : values) {
        bytes += integer(value);
    }
    return bytes + "t";
}

// The storage of record `key` holding `count` elements of `type`.
std::string storage(const std::string& type, const std::string& key, std::int64_t count)
{
    // The persistent id is the tuple ("storage", torch.<type>, key, "cpu", element count), and
    // BINPERSID ('Q') turns it into the storage that faultOf's records are checked against.
    return "(" + text("storage") + global("torch", type) + text(key) + text("cpu") + integer(count) + "tQ";
}

// (requires_grad, backward hooks) and the call.
std::string tensorEnd()
{
    // NEWFALSE is requires_grad; OrderedDict() built by EMPTY_TUPLE and REDUCE stands for the
    // hooks; 't' closes the mark tensor() opened, and the last REDUCE calls the rebuild function
    // with that tuple.
    return "\x89" + global("collections", "OrderedDict") + ")RtR";
}

struct Layout {
    // By default a contiguous tensor of four elements from offset 0, so it reads elements 0 to 3
    // of its storage.
    std::vector<std::int64_t> sizes { 4 };
    std::vector<std::int64_t> strides { 1 };
    std::int64_t offset = 0;
};

std::string tensor(const std::string& storageOpcodes, const Layout& layout)
{
    // Pushes _rebuild_tensor_v2, then opens the mark that tensorEnd closes over storage, offset,
    // sizes and strides.
    return global("torch._utils", "_rebuild_tensor_v2") + "(" + storageOpcodes + integer(layout.offset)
        + integerTuple(layout.sizes) + integerTuple(layout.strides) + tensorEnd();
}

// A quantised tensor of four int8 values (record "0") whose per-channel
// scales and zero points `scales` and `zeroPoints` push.
std::string perChannel(const std::string& scales, const std::string& zeroPoints,
    const std::string& scheme = global("torch", "per_channel_affine"))
{
    // The inner tuple holds the scheme, the scales, the zero points and the axis 0; passing a
    // number as scheme or scales exercises the faults for parameters that are not what libtorch
    // expects.
    return global("torch._utils", "_rebuild_qtensor") + "(" + storage("QInt8Storage", "0", 4) + integer(0)
        + integerTuple({ 4 }) + integerTuple({ 1 }) + "(" + scheme + scales + zeroPoints + integer(0) + "t"
        + tensorEnd();
}

// Sound scales: four float64 values of record "1".
std::string scales(const Layout& layout = {}, std::int64_t count = 4, const std::string& key = "1")
{
    // Four doubles fill the 32 bytes faultOf gives record "1"; a larger count, an offset or a
    // stride can push the read past them.
    return tensor(storage("DoubleStorage", key, count), layout);
}

// Sound zero points: four int64 values of record "2".
std::string zeroPoints()
{
    // Four int64 values fill exactly the 32 bytes of record "2".
    return tensor(storage("LongStorage", "2", 4), {});
}

// A list within a tuple within a tuple, `depth` deep: values nested
// without nesting marks (TUPLE1).
std::string tuplesWithinTuples(int depth)
{
    // EMPTY_LIST then depth − 1 TUPLE1 opcodes, each wrapping the top value in a one-tuple: depth
    // 3 gives "]\x85\x85", a list within two tuples, three deep, with no MARK opened.
    return "]" + repeated("\x85", depth - 1);
}

std::string typeTagged(const std::string& type)
{
    // Calls restore_type_tag on an empty dictionary and the type string, paired by TUPLE2, so the
    // type string is what the checker parses for nesting and form.
    return global("torch.jit._pickle", "restore_type_tag") + "}" + text(type) + "\x86R";
}

std::optional<std::string> faultOf(const std::string& pickle)
{
    // Record "0" holds four int8 values in 4 bytes; records "1" and "2" hold four 8-byte values in
    // 32 bytes each.
    const std::map<std::string, std::uint64_t> records { { "0", 4 }, { "1", 32 }, { "2", 32 } };
    // Unknown keys such as "9" answer nullopt, which the checker reports as a storage its record
    // does not hold.
    return TorchScriptPickle::firstFault(pickle, [&](const std::string& key) -> std::optional<std::uint64_t> {
        const auto found = records.find(key);
        return found == records.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    });
}

} // namespace

TEST(TorchScriptPickle, PassesWhatTorchScriptWritesAndNamesTheFirstFaultOfAnythingElse)
{
    // The limit is spelled into the expected messages, so the cases stay right if deepestNesting
    // changes.
    const std::string deepest = std::to_string(TorchScriptPickle::deepestNesting);
    struct Case {
        const char* name;
        std::string pickle;
        // What the fault says; empty for a pickle that passes.
        std::string fault;
    };
    // Byte offsets count from the PROTO byte: in "a storage type called", GLOBAL sits at 2,
    // "torch\n" and "FloatStorage\n" fill bytes 3 to 21, EMPTY_TUPLE is 22, and REDUCE is at 23.
    // In "scales wrapping around", three strides of 0x5555555555555556 come to 2^64 + 2, which
    // wraps to element 2 if reckoned in 64 bits, yet the fault is still expected.
    const Case cases[] = {
        { "an empty tuple", pickled(")"), "" },
        { "a list filled above its mark",
            pickled("](K\x01K\x02"
                    "e"s),
            "" },
        { "a list twice through the memo", pickled("]q\x00h\x00\x86"s), "" },
        { "an object of the archive's class", pickled(global("__torch__.a", "B") + ")\x81}(" + text("k") + "K\x01ub"),
            "" },
        { "a dictionary tagged with its type", pickled(typeTagged("Dict[str, List[Tuple[int, __torch__.A]]]")), "" },
        { "a per-channel tensor within its records", pickled(perChannel(scales(), zeroPoints())), "" },
        { "values nested as deep as may be", pickled(tuplesWithinTuples(TorchScriptPickle::deepestNesting)), "" },
        { "an opcode TorchScript does not write", pickled("K\x01\x94"),
            "opcode 0x94 is not one TorchScript writes (byte 4)" },
        { "no protocol first", "K\x01.", "BININT1 is not where TorchScript writes it: PROTO first, and once (byte 0)" },
        { "protocol 4", "\x80\x04).", "PROTO names a protocol other than 2 (byte 0)" },
        { "no STOP", "\x80\x02)", "the pickle ends before its STOP (byte 3)" },
        { "an empty stack popped", pickled("R"), "REDUCE takes 2 values and finds 0 (byte 2)" },
        { "a lone NEWOBJ", pickled("\x81"), "NEWOBJ takes 2 values and finds 0 (byte 2)" },
        { "a mark popped across", pickled("K\x01(\x85t"), "TUPLE1 takes 1 value and finds 0 (byte 5)" },
        { "a mark closed that is not open", pickled("K\x01t"), "TUPLE closes a mark that is not open (byte 4)" },
        { "a mark left open", pickled("(K\x01"), "STOP leaves a mark open (byte 5)" },
        { "two values left", pickled("K\x01K\x02"), "STOP leaves 2 values where TorchScript leaves one (byte 6)" },
        { "a key without its value", pickled("}(K\x01u"),
            "SETITEMS takes keys and values in pairs and finds 1 value (byte 6)" },
        { "a list filled once memoised",
            pickled("]q\x00(K\x01"
                    "e"s),
            "APPENDS fills what is not a fresh list (byte 8)" },
        { "a memo entry got before it is put", pickled("h\x00"s), "BINGET gets memo entry 0 of 0 (byte 2)" },
        { "a memo entry put far beyond the last", pickled(")r\xff\xff\xff\xff"),
            "LONG_BINPUT puts memo entry 4294967295 where the next is 0 (byte 3)" },
        { "a string longer than the pickle", pickled("X\xff\xff\xff\x7f"),
            "BINUNICODE reads past the pickle's end (byte 2)" },
        { "a global's name without its end",
            "\x80\x02"
            "c__torch__",
            "GLOBAL reads a name past the pickle's end (byte 2)" },
        { "a global TorchScript does not write", pickled(global("os", "system")),
            "GLOBAL names a global TorchScript does not write (byte 2)" },
        { "a global of torch's that TorchScript does not write", pickled(global("torch", "load")),
            "GLOBAL names a global TorchScript does not write (byte 2)" },
        { "a class name that is not a name", pickled(global("__torch__", "List[int]")),
            "GLOBAL names a global TorchScript does not write (byte 2)" },
        { "a storage type called", pickled(global("torch", "FloatStorage") + ")R"),
            "REDUCE calls what is not a global (byte 23)" },
        { "a number called", pickled("K\x00)R"s), "REDUCE calls what is not a global (byte 5)" },
        // libtorch takes the number for an element type.
        { "a storage of a number for its type",
            pickled("(" + text("storage") + integer(200) + text("0") + text("cpu") + integer(4) + "tQ"),
            "BINPERSID takes what is not a storage's persistent id (byte 34)" },
        { "values nested too deep without marks", pickled(tuplesWithinTuples(TorchScriptPickle::deepestNesting + 1)),
            "TUPLE1 nests values more than " + deepest + " deep" },
        { "a list nested too deep by filling it",
            pickled("](" + tuplesWithinTuples(TorchScriptPickle::deepestNesting) + "e"),
            "APPENDS nests values more than " + deepest + " deep" },
        { "marks nested too deep", pickled(repeated("(", TorchScriptPickle::deepestNesting + 1)),
            "MARK nests marks more than " + deepest + " deep" },
        { "a type tag nested too deep",
            pickled(typeTagged(repeated("List[", TorchScriptPickle::deepestNesting + 1) + "int"
                + repeated("]", TorchScriptPickle::deepestNesting + 1))),
            "REDUCE tags a type nested more than " + deepest + " deep" },
        { "a type tag's name of too many parts",
            pickled(typeTagged(repeated("a.", TorchScriptPickle::deepestNesting + 1) + "B")),
            "REDUCE tags a type nested more than " + deepest + " deep" },
        { "a type tag of a line of its own", pickled(typeTagged("List[int]\nfoo")),
            "REDUCE tags a type TorchScript does not write" },
        { "per-channel scales past their record", pickled(perChannel(scales({ { 4 }, { 1 }, 1 }), zeroPoints())),
            "REDUCE rebuilds a quantised tensor whose per-channel parameters lie outside the bytes of their record "
            "\"1\"" },
        { "per-channel scales wrapping around",
            pickled(perChannel(scales({ { 4 }, { 0x5555555555555556 }, 0 }), zeroPoints())),
            "REDUCE rebuilds a quantised tensor whose per-channel parameters lie outside the bytes of their record "
            "\"1\"" },
        { "per-channel scales of more elements than their record holds",
            pickled(perChannel(scales({}, 5), zeroPoints())),
            "REDUCE names a storage of 5 elements that its record \"1\" does not hold" },
        { "per-channel scales of no record", pickled(perChannel(scales({}, 4, "9"), zeroPoints())),
            "REDUCE names a storage of 4 elements that its record \"9\" does not hold" },
        { "per-channel scales that are a number", pickled(perChannel(integer(1), zeroPoints())),
            "REDUCE rebuilds a quantised tensor whose per-channel parameters are not tensors" },
        // libtorch switches on the number as on a scheme.
        { "a quantisation scheme that is a number", pickled(perChannel(scales(), zeroPoints(), integer(1))),
            "REDUCE rebuilds a quantised tensor without its quantisation scheme" },
    };
    // Each case is checked on its own with EXPECT, so one failing case does not hide the others.
    for (const Case& c : cases) {
        const std::optional<std::string> fault = faultOf(c.pickle);
        if (c.fault.empty()) {
            EXPECT_EQ(fault, std::nullopt) << c.name;
        } else {
            // Matches by substring, so a fault may carry more text than expected; a pickle that
            // passes searches in "" and fails, reporting "passed".
            EXPECT_NE(fault.value_or("").find(c.fault), std::string::npos)
                << c.name << ": " << fault.value_or("passed");
        }
    }
}
