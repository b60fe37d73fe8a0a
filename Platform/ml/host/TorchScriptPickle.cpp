/*
 * Checks a TorchScript pickle by replaying it on a model of the unpickler's stack, memo and marks,
 * without building any real value. PickleReading reads one opcode per step and accepts only the
 * opcodes and globals listed here. Each value it makes is stored once in values_ as a
 * PickledValue, and the stack, memo and tuple members refer to it by index. Every value carries a
 * nesting depth bounded by TorchScriptPickle::deepestNesting, and storages and per-channel
 * parameter tensors are measured against the byte counts recordBytes reports for their records.
 * The first problem throws a PickleFault, which firstFault returns as a message naming the opcode
 * and its byte offset.
 */
#include "Platform/ml/host/TorchScriptPickle.h"

#include "Platform/ml/host/TensorExtent.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace Platform::ml {

namespace {

// One bound serves value depth, open marks, parts of a script module name and the nesting of a
// type tag.
constexpr int kDeepest = TorchScriptPickle::deepestNesting;

// The opcodes TorchScript's writer emits, and no other.
enum class PickleOp : unsigned char {
    proto = 0x80,
    stop = '.',
    mark = '(',
    emptyTuple = ')',
    tuple = 't',
    tuple1 = 0x85,
    tuple2 = 0x86,
    tuple3 = 0x87,
    emptyList = ']',
    appends = 'e',
    emptyDict = '}',
    setItems = 'u',
    none = 'N',
    newTrue = 0x88,
    newFalse = 0x89,
    binInt = 'J',
    binInt1 = 'K',
    binInt2 = 'M',
    long1 = 0x8a,
    binFloat = 'G',
    binUnicode = 'X',
    global = 'c',
    binPut = 'q',
    longBinPut = 'r',
    binGet = 'h',
    longBinGet = 'j',
    reduce = 'R',
    newObj = 0x81,
    build = 'b',
    binPersId = 'Q',
};

// The opcode's name as pickle's documentation spells it; nullptr for one
// TorchScript does not write.
const char* opName(unsigned char op)
{
    // Built once: a 256-entry table indexed by the opcode byte, with every byte not listed left
    // null, which nextOp reports as an opcode TorchScript does not write.
    static const std::array<const char*, 256> names = [] {
        std::array<const char*, 256> named {};
        for (const auto& [code, name] :
            std::initializer_list<std::pair<PickleOp, const char*>> { { PickleOp::proto, "PROTO" },
                { PickleOp::stop, "STOP" }, { PickleOp::mark, "MARK" }, { PickleOp::emptyTuple, "EMPTY_TUPLE" },
                { PickleOp::tuple, "TUPLE" }, { PickleOp::tuple1, "TUPLE1" }, { PickleOp::tuple2, "TUPLE2" },
                { PickleOp::tuple3, "TUPLE3" }, { PickleOp::emptyList, "EMPTY_LIST" }, { PickleOp::appends, "APPENDS" },
                { PickleOp::emptyDict, "EMPTY_DICT" }, { PickleOp::setItems, "SETITEMS" }, { PickleOp::none, "NONE" },
                { PickleOp::newTrue, "NEWTRUE" }, { PickleOp::newFalse, "NEWFALSE" }, { PickleOp::binInt, "BININT" },
                { PickleOp::binInt1, "BININT1" }, { PickleOp::binInt2, "BININT2" }, { PickleOp::long1, "LONG1" },
                { PickleOp::binFloat, "BINFLOAT" }, { PickleOp::binUnicode, "BINUNICODE" },
                { PickleOp::global, "GLOBAL" }, { PickleOp::binPut, "BINPUT" }, { PickleOp::longBinPut, "LONG_BINPUT" },
                { PickleOp::binGet, "BINGET" }, { PickleOp::longBinGet, "LONG_BINGET" }, { PickleOp::reduce, "REDUCE" },
                { PickleOp::newObj, "NEWOBJ" }, { PickleOp::build, "BUILD" }, { PickleOp::binPersId, "BINPERSID" } }) {
            named[static_cast<unsigned char>(code)] = name;
        }
        return named;
    }();
    return names[op];
}

// What the unpickler would build, as far as the checks need to know.
enum class PickledKind : std::uint8_t {
    plain,
    integer,
    string,
    tuple,
    list,
    dict,
    // A global of libtorch's that stands for a value: a storage's element
    // type, a quantisation scheme.
    storageType,
    qscheme,
    // A global that REDUCE or BUILD calls.
    callable,
    // BINPERSID's storage of a tensor record.
    storage,
    tensor,
};

enum class PickledCall : std::uint8_t {
    rebuildTensor,
    rebuildQuantised,
    rebuildSparse,
    orderedDict,
    restoreTypeTag,
    buildList,
    device,
    complex,
    // A class or enumeration of the archive's code ("__torch__...").
    scriptClass,
};

// A summary of one unpickled value; which of its fields carry meaning depends on kind.
struct PickledValue {
    PickledKind kind = PickledKind::plain;
    // Memoised, or held by another value whose depth counts it as it is:
    // a list or dictionary is no longer filled.
    bool frozen = false;
    // 1 for a leaf; a container is one more than its deepest member, so a tuple holding a list
    // that holds an integer has depth 3.
    int depth = 1;
    // An integer's value; a storage type's element bytes; 1 for a
    // per-channel scheme or a quantised tensor; a callable's PickledCall.
    std::int64_t number = 0;
    // A string's text.
    std::string_view text {};
    // A tuple's elements: elements_[first, first + count).
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The tuple a storage (its persistent id) or a tensor (its rebuilder's
    // arguments) was made of.
    std::uint32_t source = 0;
};

// Thrown on the first problem with the whole message fault() composes; firstFault catches it and
// returns the text.
struct PickleFault {
    std::string reason;
};

// The count with its noun: 1 gives "1 value", 3 gives "3 values".
std::string valueCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " value" : " values");
}

// Element bytes of the storage types libtorch reads ("torch.FloatStorage").
const std::map<std::string_view, int>& storageTypes()
{
    // Keyed by the bare name; pushGlobal checks separately that the module is "torch". Each number
    // is one element's size in bytes, which storageBytes multiplies by the element count.
    static const std::map<std::string_view, int> types { { "ByteStorage", 1 }, { "CharStorage", 1 },
        { "ShortStorage", 2 }, { "IntStorage", 4 }, { "LongStorage", 8 }, { "HalfStorage", 2 }, { "FloatStorage", 4 },
        { "DoubleStorage", 8 }, { "ComplexHalfStorage", 4 }, { "ComplexFloatStorage", 8 },
        { "ComplexDoubleStorage", 16 }, { "BoolStorage", 1 }, { "QInt8Storage", 1 }, { "QUInt8Storage", 1 },
        { "QInt32Storage", 4 }, { "BFloat16Storage", 2 }, { "QUInt4x2Storage", 1 }, { "QUInt2x4Storage", 1 } };
    return types;
}

// The callables by module and name, as the writer names them.
const std::map<std::pair<std::string_view, std::string_view>, PickledCall>& callables()
{
    // The four build_*list globals share one call, since each only wraps a list; device, complex
    // and OrderedDict produce a plain value when called.
    static const std::map<std::pair<std::string_view, std::string_view>, PickledCall> globals {
        { { "torch._utils", "_rebuild_tensor_v2" }, PickledCall::rebuildTensor },
        { { "torch._utils", "_rebuild_qtensor" }, PickledCall::rebuildQuantised },
        { { "torch._utils", "_rebuild_sparse_tensor" }, PickledCall::rebuildSparse },
        { { "collections", "OrderedDict" }, PickledCall::orderedDict },
        { { "torch.jit._pickle", "restore_type_tag" }, PickledCall::restoreTypeTag },
        { { "torch.jit._pickle", "build_intlist" }, PickledCall::buildList },
        { { "torch.jit._pickle", "build_doublelist" }, PickledCall::buildList },
        { { "torch.jit._pickle", "build_boollist" }, PickledCall::buildList },
        { { "torch.jit._pickle", "build_tensorlist" }, PickledCall::buildList },
        { { "torch", "device" }, PickledCall::device },
        { { "builtins", "complex" }, PickledCall::complex },
    };
    return globals;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An identifier: not empty, no leading digit, and only ASCII letters, digits and underscores.
bool isPlainName(std::string_view name)
{
    return !name.empty() && (name[0] < '0' || name[0] > '9') && std::all_of(name.begin(), name.end(), isNameCharacter);
}

// "__torch__", or it followed by dotted identifiers, no more of them than the
// type parser that resolves the name may recurse through.
bool isScriptModule(std::string_view module)
{
    constexpr std::string_view root = "__torch__";
    if (module.substr(0, root.size()) != root) {
        return false;
    }
    module.remove_prefix(root.size());
    for (int parts = 0; !module.empty(); ++parts) {
        const auto next = module.find('.', 1);
        // Each pass takes one ".name" part; find starts at 1 to skip the part's own dot. A part
        // without a leading dot, an empty or non-identifier part, or a part past kDeepest fails,
        // so "__torch__.a.B" passes in two passes.
        if (module[0] != '.' || parts == kDeepest || !isPlainName(module.substr(1, next - 1))) {
            return false;
        }
        // At the last part next is npos, and min keeps remove_prefix within the string, which ends
        // the loop.
        module.remove_prefix(std::min(next, module.size()));
    }
    return true;
}

// How deep libtorch's type parser recurses through a type tag ("Dict[str,
// List[Tensor]]"): its brackets, or the parts of a dotted name; nullopt for
// a character no type the writer prints has (a newline, a quote).
std::optional<int> typeNesting(std::string_view type)
{
    // The depth is the larger of the open brackets and the dots in the current dotted name, which
    // commas, spaces and brackets restart: "Dict[str, List[Tensor]]" peaks at 2 brackets,
    // "__torch__.a.B" at 2 dots.
    int deepest = 0;
    int brackets = 0;
    int dots = 0;
    for (const char c : type) {
        if (c == '[' || c == '(') {
            ++brackets;
        } else if (c == ']' || c == ')') {
            --brackets;
        } else if (c == '.') {
            ++dots;
        } else if (c == ',' || c == ' ') {
            dots = 0;
        } else if (!isNameCharacter(c)) {
            return std::nullopt;
        }
        if (c == '[' || c == '(' || c == ']' || c == ')') {
            dots = 0;
        }
        deepest = std::max({ deepest, brackets, dots });
    }
    return deepest;
}

// Replays one pickle against a model of the unpickler's state; made for each pickle and used once
// through read(), which throws PickleFault at the first problem.
class PickleReading {
public:
    PickleReading(std::string_view pickle, const TorchScriptPickle::RecordBytes& recordBytes)
        : pickle_(pickle)
        , recordBytes_(recordBytes)
    {
    }

    void read()
    {
        // step returns false only after a STOP that leaves one value and no open mark; any earlier
        // problem throws.
        while (step()) { }
    }

private:
    [[noreturn]] void fault(const std::string& reason) const
    {
        // The message reads "OPNAME reason (byte N)", N being where the opcode began, e.g. "BINGET
        // gets memo entry 7 of 3 (byte 120)".
        throw PickleFault { std::string(opName_) + " " + reason + " (byte " + std::to_string(opAt_) + ")" };
    }

    // The pickle's bytes, in order.
    std::string_view take(std::uint64_t count)
    {
        // Compared with the bytes that remain rather than as at_ + count, so a huge length from a
        // 4-byte field cannot wrap the sum.
        if (count > pickle_.size() - at_) {
            fault("reads past the pickle's end");
        }
        const std::string_view bytes = pickle_.substr(at_, count);
        at_ += count;
        return bytes;
    }

    // Little-endian: the last byte read is the most significant, so the bytes 01 02 give 0x0201,
    // which is 513.
    std::uint64_t unsignedNumber(int bytes)
    {
        const std::string_view taken = take(static_cast<std::uint64_t>(bytes));
        std::uint64_t number = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            number = (number << 8) | static_cast<unsigned char>(taken[static_cast<std::size_t>(i)]);
        }
        return number;
    }

    std::string_view line()
    {
        // GLOBAL's module and name each end at a newline, which is consumed but not returned.
        const auto end = pickle_.find('\n', at_);
        if (end == std::string_view::npos) {
            fault("reads a name past the pickle's end");
        }
        const std::string_view text = take(end - at_);
        ++at_;
        return text;
    }

    // The values on the stack above the innermost mark: all that an opcode
    // may take without crossing it.
    std::size_t available() const { return stack_.size() - (marks_.empty() ? 0 : marks_.back()); }

    void need(std::size_t count) const
    {
        if (available() < count) {
            fault("takes " + valueCount(count) + " and finds " + std::to_string(available()));
        }
    }

    const PickledValue& valueAt(std::uint32_t index) const { return values_[index]; }

    // The value `fromTop` places below the stack's top (0: the top).
    const PickledValue& onStack(std::size_t fromTop) const { return values_[stack_[stack_.size() - 1 - fromTop]]; }

    std::uint32_t pop()
    {
        const std::uint32_t index = stack_.back();
        stack_.pop_back();
        return index;
    }

    // Every new value passes here, so depth is bounded where the value is made; values_ only
    // grows, so stored indices stay valid.
    void pushNew(PickledValue value)
    {
        if (value.depth > kDeepest) {
            fault("nests values more than " + std::to_string(kDeepest) + " deep");
        }
        values_.push_back(value);
        stack_.push_back(static_cast<std::uint32_t>(values_.size() - 1));
    }

    void pushKind(PickledKind kind, std::int64_t number = 0) { pushNew({ .kind = kind, .number = number }); }

    // The element `index` of a tuple, or nullptr.
    const PickledValue* element(const PickledValue& tuple, std::uint32_t index) const
    {
        // nullptr for a value that is not a tuple or an index past its count.
        if (tuple.kind != PickledKind::tuple || index >= tuple.count) {
            return nullptr;
        }
        return &values_[elements_[tuple.first + index]];
    }

    // A value placed within another one, which counts its depth as it is now.
    int hold(std::uint32_t index)
    {
        // Freezing records that the holder's depth was taken from this value's depth now; fill
        // refuses a frozen list or dictionary, since members added later would deepen it unseen.
        values_[index].frozen = true;
        return values_[index].depth;
    }

    // A tuple of the stack's last `count` values, which leave it.
    void makeTuple(std::size_t count)
    {
        need(count);
        PickledValue made { .kind = PickledKind::tuple,
            .first = static_cast<std::uint32_t>(elements_.size()),
            .count = static_cast<std::uint32_t>(count) };
        for (auto member = stack_.end() - static_cast<std::ptrdiff_t>(count); member != stack_.end(); ++member) {
            // Members keep their order in elements_, and the tuple is one deeper than its deepest
            // member: TUPLE2 of two integers gives depth 2.
            made.depth = std::max(made.depth, hold(*member) + 1);
            elements_.push_back(*member);
        }
        // The members leave the stack before the tuple is pushed in their place.
        stack_.resize(stack_.size() - count);
        pushNew(made);
    }

    std::size_t innermostMark()
    {
        if (marks_.empty()) {
            fault("closes a mark that is not open");
        }
        return marks_.back();
    }

    // APPENDS and SETITEMS: the values above the innermost mark go into the
    // list or dictionary just below it, made empty and not yet held.
    void fill(PickledKind kind, std::size_t multiple)
    {
        const std::size_t start = innermostMark();
        // The container must lie between the enclosing mark (or the stack's bottom) and the
        // innermost one.
        const std::size_t enclosing = marks_.size() > 1 ? marks_[marks_.size() - 2] : 0;
        // start == enclosing means nothing lies between the two marks; it also covers start 0, so
        // stack_[start - 1] is never read below the stack.
        if (start == enclosing || values_[stack_[start - 1]].kind != kind || values_[stack_[start - 1]].frozen) {
            fault("fills what is not a fresh " + std::string(kind == PickledKind::list ? "list" : "dictionary"));
        }
        // SETITEMS takes pairs: 4 values above the mark make 2 entries, 3 values fault.
        if ((stack_.size() - start) % multiple != 0) {
            fault("takes keys and values in pairs and finds " + valueCount(stack_.size() - start));
        }
        PickledValue& container = values_[stack_[start - 1]];
        // The container already exists, so its depth is raised and checked here rather than in
        // pushNew: a list of depth 1 filled with a tuple of depth 2 becomes 3.
        int depth = container.depth;
        for (std::size_t i = start; i < stack_.size(); ++i) {
            depth = std::max(depth, hold(stack_[i]) + 1);
        }
        if (depth > kDeepest) {
            fault("nests values more than " + std::to_string(kDeepest) + " deep");
        }
        container.depth = depth;
        // The members leave the stack and the mark closes, leaving the filled container on top.
        stack_.resize(start);
        marks_.pop_back();
    }

    void put(std::uint64_t id)
    {
        need(1);
        // Ids must come in sequence 0, 1, 2, …, so memo_ stays a dense vector indexed by id.
        if (id != memo_.size()) {
            fault("puts memo entry " + std::to_string(id) + " where the next is " + std::to_string(memo_.size()));
        }
        // A memoised value can come back by GET in any later place, so it is frozen like a held
        // value.
        hold(stack_.back());
        memo_.push_back(stack_.back());
    }

    void get(std::uint64_t id)
    {
        if (id >= memo_.size()) {
            fault("gets memo entry " + std::to_string(id) + " of " + std::to_string(memo_.size()));
        }
        // The same index is pushed again, so every reference shares one value's kind, depth and
        // frozen state.
        stack_.push_back(memo_[id]);
    }

    void pushGlobal(std::string_view module, std::string_view name)
    {
        // Known callables first, then storage types, quantisation schemes and script classes; any
        // other global faults.
        const auto callable = callables().find({ module, name });
        if (callable != callables().end()) {
            pushKind(PickledKind::callable, static_cast<std::int64_t>(callable->second));
        } else if (module == "torch" && storageTypes().count(name) != 0) {
            pushKind(PickledKind::storageType, storageTypes().at(name));
        } else if (module == "torch" && (name == "per_tensor_affine" || name == "per_channel_affine")) {
            // number 1 marks a per-channel scheme, whose tensors pushTensor checks for parameter
            // tensors; per_channel_affine_float_qparams counts as per-channel too.
            pushKind(PickledKind::qscheme, name == "per_channel_affine");
        } else if (module == "torch" && name == "per_channel_affine_float_qparams") {
            pushKind(PickledKind::qscheme, 1);
        } else if (isScriptModule(module) && isPlainName(name)) {
            pushKind(PickledKind::callable, static_cast<std::int64_t>(PickledCall::scriptClass));
        } else {
            fault("names a global TorchScript does not write");
        }
    }

    // BINPERSID: ("storage", its element type, its record's key, its device,
    // its element count).
    void pushStorage()
    {
        need(1);
        const PickledValue& id = onStack(0);
        const PickledValue* type = element(id, 1);
        const PickledValue* key = element(id, 2);
        const PickledValue* device = element(id, 3);
        const PickledValue* count = element(id, 4);
        // count is compared first, so each element() it guards is in range when dereferenced.
        if (id.count != 5 || element(id, 0)->kind != PickledKind::string || element(id, 0)->text != "storage"
            || type->kind != PickledKind::storageType || key->kind != PickledKind::string
            || device->kind != PickledKind::string || count->kind != PickledKind::integer) {
            fault("takes what is not a storage's persistent id");
        }
        // The id tuple leaves the stack and stays reachable as source, where storageBytes finds
        // the element type, key and count.
        const std::uint32_t source = pop();
        pushNew({ .kind = PickledKind::storage, .source = source });
    }

    // The bytes of the storage's record, which must hold its elements.
    std::uint64_t storageBytes(const PickledValue& storage)
    {
        const PickledValue& id = valueAt(storage.source);
        const std::string key(element(id, 2)->text);
        // nullopt when no record has this key. A storage of 10 FloatStorage elements needs 40
        // bytes, so a 32-byte record faults.
        const std::optional<std::uint64_t> bytes = recordBytes_(key);
        const std::int64_t count = element(id, 4)->number;
        std::uint64_t needed = 0;
        if (!bytes || count < 0
            || __builtin_mul_overflow(static_cast<std::uint64_t>(count), element(id, 1)->number, &needed)
            || needed > *bytes) {
            fault("names a storage of " + std::to_string(count) + " elements that its record \"" + key
                + "\" does not hold");
        }
        // The record's whole size, not the elements' bytes, is returned as the limit a view of the
        // storage may reach.
        return *bytes;
    }

    std::vector<std::int64_t> integers(const PickledValue* tuple)
    {
        std::vector<std::int64_t> numbers;
        // A missing argument yields no numbers; sizes and strides of different lengths then fail
        // in TensorExtent.
        for (std::uint32_t i = 0; tuple != nullptr && i < tuple->count; ++i) {
            const PickledValue* number = element(*tuple, i);
            if (number->kind != PickledKind::integer) {
                fault("rebuilds a tensor whose sizes or strides are not integers");
            }
            numbers.push_back(number->number);
        }
        return numbers;
    }

    // A per-channel scale or zero-point tensor, which libtorch converts to
    // float64 or int64, and makes contiguous, by copying it as it reads.
    void checkChannelParameters(const PickledValue* parameters)
    {
        // number 0 marks an unquantised tensor, so a quantised tensor as a parameter is refused.
        if (parameters == nullptr || parameters->kind != PickledKind::tensor || parameters->number != 0) {
            fault("rebuilds a quantised tensor whose per-channel parameters are not tensors");
        }
        const PickledValue& arguments = valueAt(parameters->source);
        const PickledValue& storage = *element(arguments, 0);
        const PickledValue* offset = element(arguments, 1);
        const std::uint64_t bytes = storageBytes(storage);
        // A missing or non-integer offset becomes -1, which TensorExtent refuses. Element bytes
        // come from the storage's type: sizes {8}, strides {1} and offset 0 over DoubleStorage
        // reach 64 bytes.
        const auto extent = TensorExtent::inBytes(integers(element(arguments, 2)), integers(element(arguments, 3)),
            offset != nullptr && offset->kind == PickledKind::integer ? offset->number : -1,
            static_cast<std::uint64_t>(element(valueAt(storage.source), 1)->number));
        if (!extent || *extent > bytes) {
            fault("rebuilds a quantised tensor whose per-channel parameters lie outside the bytes of their record \""
                + std::string(element(valueAt(storage.source), 2)->text) + "\"");
        }
    }

    // _rebuild_tensor_v2 and _rebuild_qtensor: (storage, offset, sizes,
    // strides, [quantisation,] requires_grad, hooks[, metadata]).
    void pushTensor(std::uint32_t arguments, bool quantised)
    {
        const PickledValue& tuple = valueAt(arguments);
        // Element 0 must be a storage made by BINPERSID, whose record was looked up when its bytes
        // were needed.
        const PickledValue* storage = element(tuple, 0);
        if (storage == nullptr || storage->kind != PickledKind::storage) {
            fault("rebuilds a tensor from what is not a storage");
        }
        if (quantised) {
            // The quantisation tuple starts with its scheme; a per-channel one has four members,
            // with the scale and zero-point tensors at 1 and 2.
            const PickledValue* quantisation = element(tuple, 4);
            const PickledValue* scheme = quantisation != nullptr ? element(*quantisation, 0) : nullptr;
            if (scheme == nullptr || scheme->kind != PickledKind::qscheme) {
                fault("rebuilds a quantised tensor without its quantisation scheme");
            }
            if (scheme->number == 1) {
                if (quantisation->count != 4) {
                    fault("rebuilds a quantised tensor without its per-channel parameters");
                }
                checkChannelParameters(element(*quantisation, 1));
                checkChannelParameters(element(*quantisation, 2));
            }
        }
        // number records quantisation, and source keeps the argument tuple so that
        // checkChannelParameters can reach a parameter's storage and layout.
        pushNew({ .kind = PickledKind::tensor, .number = quantised, .source = arguments });
    }

    // restore_type_tag: (a list or dictionary, the type libtorch parses).
    void pushTagged(std::uint32_t arguments)
    {
        const PickledValue& tuple = valueAt(arguments);
        const PickledValue* tagged = element(tuple, 0);
        const PickledValue* type = element(tuple, 1);
        // count is compared first, so both elements exist when dereferenced.
        if (tuple.count != 2 || (tagged->kind != PickledKind::list && tagged->kind != PickledKind::dict)
            || type->kind != PickledKind::string) {
            fault("tags what is not a list or dictionary with a type");
        }
        // The tag is read only for its characters and nesting depth.
        const auto nesting = typeNesting(type->text);
        if (!nesting || *nesting > kDeepest) {
            fault(nesting ? "tags a type nested more than " + std::to_string(kDeepest) + " deep"
                          : "tags a type TorchScript does not write");
        }
        // The container itself goes back on the stack, not a new value, so later references see
        // its kind and depth unchanged.
        stack_.push_back(elements_[tuple.first]);
    }

    // build_intlist and its kind: (the list).
    void pushBuiltList(std::uint32_t arguments)
    {
        const PickledValue* list = element(valueAt(arguments), 0);
        if (list == nullptr || list->kind != PickledKind::list) {
            fault("builds a list of what is not one");
        }
        // Unwrapped like restore_type_tag: the list's own index is pushed.
        stack_.push_back(elements_[valueAt(arguments).first]);
    }

    // REDUCE and BUILD, which libtorch treats alike: the global below the
    // top is called with the top.
    void call()
    {
        // Both the callable and its arguments must lie above the innermost mark.
        need(2);
        if (onStack(1).kind != PickledKind::callable) {
            fault("calls what is not a global");
        }
        const std::uint32_t arguments = pop();
        // A callable's number holds its PickledCall.
        const auto callable = static_cast<PickledCall>(values_[pop()].number);
        // The arguments become part of what the call makes, which is one deeper than they are.
        const int depth = hold(arguments) + 1;
        // A script class takes any state (BUILD's argument); libtorch's globals take a tuple.
        if (callable != PickledCall::scriptClass && valueAt(arguments).kind != PickledKind::tuple) {
            fault("calls a global of libtorch's without a tuple of arguments");
        }
        switch (callable) {
        case PickledCall::rebuildTensor:
        case PickledCall::rebuildQuantised:
            pushTensor(arguments, callable == PickledCall::rebuildQuantised);
            break;
        case PickledCall::restoreTypeTag:
            pushTagged(arguments);
            break;
        case PickledCall::buildList:
            pushBuiltList(arguments);
            break;
        case PickledCall::scriptClass:
            // A script object is a plain value one deeper than its state.
            pushNew({ .depth = depth });
            break;
        // device, complex, OrderedDict and sparse tensors give a plain value of depth 1.
        default:
            pushKind(PickledKind::plain);
            break;
        }
    }

    // NEWOBJ: a class of the archive's code, then an empty tuple, which
    // libtorch drops (BUILD then makes the object).
    void newObject()
    {
        need(2);
        if (onStack(0).kind != PickledKind::tuple || onStack(0).count != 0 || onStack(1).kind != PickledKind::callable
            || static_cast<PickledCall>(onStack(1).number) != PickledCall::scriptClass) {
            fault("takes what is not a class and an empty tuple");
        }
        // Only the empty tuple is popped; the class stays on the stack for BUILD to call with the
        // object's state.
        pop();
    }

    void stopReading()
    {
        if (!marks_.empty()) {
            fault("leaves a mark open");
        }
        // A finished pickle leaves exactly one value.
        if (stack_.size() != 1) {
            fault("leaves " + valueCount(stack_.size()) + " where TorchScript leaves one");
        }
    }

    // The next opcode, which must be one TorchScript writes, where it writes
    // it.
    PickleOp nextOp()
    {
        // opAt_ and opName_ are set before any byte is read, so a fault inside this opcode names
        // it; "the pickle" names running out of bytes.
        opAt_ = at_;
        opName_ = "the pickle";
        if (at_ == pickle_.size()) {
            fault("ends before its STOP");
        }
        const auto byte = static_cast<unsigned char>(pickle_[at_++]);
        opName_ = opName(byte);
        if (opName_ == nullptr) {
            static constexpr char hex[] = "0123456789abcdef";
            // The byte is shown as "0x" and two lowercase hex digits.
            const char code[] = { '0', 'x', hex[byte >> 4], hex[byte & 0xf], '\0' };
            opName_ = "opcode";
            fault(std::string(code) + " is not one TorchScript writes");
        }
        const auto op = static_cast<PickleOp>(byte);
        // PROTO is required at byte 0 and refused anywhere else.
        if ((opAt_ == 0) != (op == PickleOp::proto)) {
            fault("is not where TorchScript writes it: PROTO first, and once");
        }
        if (op == PickleOp::proto && unsignedNumber(1) != 2) {
            fault("names a protocol other than 2");
        }
        return op;
    }

    // An opcode that pushes a value of its own; false for another.
    bool readValue(PickleOp op)
    {
        switch (op) {
        case PickleOp::none:
        case PickleOp::newTrue:
        case PickleOp::newFalse:
            pushKind(PickledKind::plain);
            return true;
        case PickleOp::binFloat:
            take(8);
            pushKind(PickledKind::plain);
            return true;
        case PickleOp::binInt:
            // BININT is a signed 32-bit number, so bytes FF FF FF FF give -1; BININT1 and BININT2
            // are unsigned.
            pushKind(PickledKind::integer, static_cast<std::int32_t>(unsignedNumber(4)));
            return true;
        case PickleOp::binInt1:
        case PickleOp::binInt2:
            pushKind(PickledKind::integer, static_cast<std::int64_t>(unsignedNumber(op == PickleOp::binInt1 ? 1 : 2)));
            return true;
        case PickleOp::long1:
            // LONG1 is accepted only with a length of 8, read as a two's-complement 64-bit
            // integer.
            if (unsignedNumber(1) != 8) {
                fault("holds other than 8 bytes");
            }
            pushKind(PickledKind::integer, static_cast<std::int64_t>(unsignedNumber(8)));
            return true;
        case PickleOp::binUnicode:
            // The text is a view of the pickle's own bytes, so the pickle must outlive the
            // reading.
            pushNew({ .kind = PickledKind::string, .text = take(unsignedNumber(4)) });
            return true;
        case PickleOp::emptyTuple:
            makeTuple(0);
            return true;
        case PickleOp::emptyList:
            pushKind(PickledKind::list);
            return true;
        case PickleOp::emptyDict:
            pushKind(PickledKind::dict);
            return true;
        default:
            return false;
        }
    }

    // An opcode that gathers values of the stack; false for another.
    bool readStructure(PickleOp op)
    {
        switch (op) {
        case PickleOp::mark:
            // Open marks are bounded like value depth.
            if (marks_.size() == static_cast<std::size_t>(kDeepest)) {
                fault("nests marks more than " + std::to_string(kDeepest) + " deep");
            }
            marks_.push_back(stack_.size());
            return true;
        case PickleOp::tuple: {
            // Every value above the mark joins the tuple; the mark closes first, so makeTuple's
            // need() counts against the enclosing mark.
            const std::size_t count = stack_.size() - innermostMark();
            marks_.pop_back();
            makeTuple(count);
            return true;
        }
        case PickleOp::tuple1:
        case PickleOp::tuple2:
        case PickleOp::tuple3:
            // TUPLE1 to TUPLE3 are consecutive bytes, so the difference gives 1 to 3 members.
            makeTuple(static_cast<std::size_t>(op) - static_cast<std::size_t>(PickleOp::tuple1) + 1);
            return true;
        case PickleOp::appends:
            fill(PickledKind::list, 1);
            return true;
        case PickleOp::setItems:
            fill(PickledKind::dict, 2);
            return true;
        default:
            return false;
        }
    }

    // The memo, globals and what they make.
    void readReference(PickleOp op)
    {
        switch (op) {
        case PickleOp::global: {
            // The module is read into its own variable first because the two line() calls must run
            // in order, which the evaluation order of function arguments does not fix.
            const std::string_view module = line();
            pushGlobal(module, line());
            break;
        }
        case PickleOp::binPut:
        case PickleOp::longBinPut:
            put(unsignedNumber(op == PickleOp::binPut ? 1 : 4));
            break;
        case PickleOp::binGet:
        case PickleOp::longBinGet:
            get(unsignedNumber(op == PickleOp::binGet ? 1 : 4));
            break;
        case PickleOp::reduce:
        case PickleOp::build:
            call();
            break;
        case PickleOp::newObj:
            newObject();
            break;
        case PickleOp::binPersId:
            pushStorage();
            break;
        default:
            break;
        }
    }

    // Reads one opcode; false after STOP.
    bool step()
    {
        const PickleOp op = nextOp();
        if (op == PickleOp::stop) {
            stopReading();
            return false;
        }
        // PROTO's byte was read in nextOp; other opcodes try each group in turn, readReference
        // taking what remains.
        if (op != PickleOp::proto && !readValue(op) && !readStructure(op)) {
            readReference(op);
        }
        return true;
    }

    std::string_view pickle_;
    const TorchScriptPickle::RecordBytes& recordBytes_;
    std::size_t at_ = 0;
    std::size_t opAt_ = 0;
    const char* opName_ = "";
    // Everything made, once; the stack, the memo and tuples' elements
    // index it.
    std::vector<PickledValue> values_;
    std::vector<std::uint32_t> elements_;
    std::vector<std::uint32_t> stack_;
    // The stack's size at each open mark, innermost last.
    std::vector<std::size_t> marks_;
    std::vector<std::uint32_t> memo_;
};

} // namespace

// Returns the first fault's message, or nullopt when the whole pickle reads through to STOP.
std::optional<std::string> TorchScriptPickle::firstFault(std::string_view pickle, const RecordBytes& recordBytes)
{
    // What it builds is counted in 32 bits.
    if (pickle.size() > std::numeric_limits<std::uint32_t>::max()) {
        return "the pickle is larger than 4 GB";
    }
    try {
        // A fresh reading for each call; recordBytes is consulted only when storages are measured.
        PickleReading(pickle, recordBytes).read();
    } catch (const PickleFault& fault) {
        return fault.reason;
    }
    return std::nullopt;
}

} // namespace Platform::ml
