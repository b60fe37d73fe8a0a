#include "Platform/ml/Model.h"

#include "Platform/CallWithStack.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/Uuid.h"
#include "Platform/ml/host/LoadedModule.h"
#include "Platform/ml/host/MappedArchive.h"
#include "Platform/ml/ModelHostLimits.h"
#include "Platform/ml/testing/ArchiveBytes.h"
#include "Platform/ml/testing/ArchiveCode.h"
#include "Platform/ml/testing/CraftedModelWriter.h"
#include "Platform/ml/testing/ExecutorProbe.h"
#include "Platform/ml/testing/LoadCost.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ResidentMemory.h"
#include "Platform/testing/Sanitized.h"
#include "Platform/testing/SmallestThreadStack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using Platform::CallWithStack;
using Platform::PlatformError;
using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void putLittleEndian(std::string& bytes, std::size_t offset, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t offset, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i))))
            << (8 * i);
    }
    return value;
}

// The central directory entry of the archive's record `name` ("data/0", its
// first data tensor): the last place its name appears (the local header comes
// first).
std::size_t directoryEntryOf(const std::string& bytes, const std::string& name = "data/0")
{
    const std::size_t at = bytes.rfind("/" + name);
    const std::size_t entry = bytes.rfind("PK\x01\x02", at);
    EXPECT_NE(entry, std::string::npos);
    return entry;
}

// The local header of the archive's first data tensor.
std::size_t localHeaderOfFirstTensor(const std::string& bytes)
{
    const std::size_t header = bytes.rfind("PK\x03\x04", bytes.find("/data/0"));
    EXPECT_NE(header, std::string::npos);
    return header;
}

// The record's directory entry gives it its first 4 bytes alone.
void cutToFourBytes(std::string& bytes, const std::string& name = "data/0")
{
    const std::size_t entry = directoryEntryOf(bytes, name);
    putLittleEndian(bytes, entry + 20, 4, 4);
    putLittleEndian(bytes, entry + 24, 4, 4);
}

std::size_t endOfDirectory(const std::string& bytes)
{
    return bytes.rfind("PK\x05\x06");
}

// A pickle's 4-byte length of a string (BINUNICODE).
const char* const kCode = "code/__torch__.py";
// The record `name` of the folder's model as its archive holds it.
std::string readRecord(const fs::path& folder, const std::string& name)
{
    const auto archive = MappedArchive::open(folder / "model.pt");
    for (const auto& [path, entry] : archive->entries()) {
        if (path.size() > name.size()
            && path.compare(path.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
            return { reinterpret_cast<const char*>(entry.data), entry.size };
        }
    }
    return {};
}

// A pickled dictionary of `count` integer keys that libtorch's table puts in
// one slot whatever its size: it multiplies each key by this number and
// keeps the top bits, so the keys are multiples of its inverse.
std::string collidingKeys(int count)
{
    constexpr std::uint64_t multiplier = 11400714819323198485ULL;
    std::uint64_t inverse = multiplier;
    for (int step = 0; step < 6; ++step) {
        inverse *= 2 - multiplier * inverse;
    }
    std::string pickle = "}(";
    for (int key = 1; key <= count; ++key) {
        const std::uint64_t value = inverse * static_cast<std::uint64_t>(key);
        pickle += "\x8a\x08";
        for (int byte = 0; byte < 8; ++byte) {
            pickle += static_cast<char>((value >> (8 * byte)) & 0xff);
        }
        pickle += "N";
    }
    return pickle + "u";
}

// Pickle opcodes that push the string `text` (BINUNICODE).
std::string pickledText(const std::string& text)
{
    return "X" + fourBytes(static_cast<std::uint32_t>(text.size())) + text;
}

// ... an object of the class `name` of "__torch__", built from the state
// that `state` pushes.
std::string pickledObject(const std::string& name, const std::string& state)
{
    return "c__torch__\n" + name + "\n)\x81" + state + "b";
}

// ... a list of what `members` pushes, or a dictionary of the keys and values
// `entries` pushes, that libtorch reads as of the type `type`, whatever they
// are.
std::string taggedList(const std::string& type, const std::string& members)
{
    return "ctorch.jit._pickle\nrestore_type_tag\n](" + members + "e" + pickledText(type) + "\x86R";
}

std::string taggedDict(const std::string& type, const std::string& entries)
{
    return "ctorch.jit._pickle\nrestore_type_tag\n}(" + entries + "u" + pickledText(type) + "\x86R";
}

// A run of outputs of one model, by name.
std::vector<double> predict(const Model& model, const std::string& output)
{
    MultiArray x({ 4 }, DataType::float32);
    for (int i = 0; i < 4; ++i) {
        x.setValue(i, 1.0);
    }
    const auto outputs = model.prediction(DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(x) } }));
    const MultiArray y = outputs->featureValue(output)->multiArrayValue();
    std::vector<double> values;
    for (std::int64_t i = 0; i < y.count(); ++i) {
        values.push_back(y.value(i));
    }
    return values;
}

// Whether this process maps `file` now.
bool mapsFile(const fs::path& file)
{
    return readBytes("/proc/self/maps").find(fs::canonical(file).string()) != std::string::npos;
}

// The output `name` of the module's forward run in this process, as its
// process runs it, on "x" = [1, 1, 1, 1].
std::vector<double> predictHere(LoadedModule& module, const std::string& name)
{
    HostRequest request;
    request.method = "forward";
    request.inputs = { ArrayHeader { "x", DataType::float32, { 4 } } };
    const std::vector<float> x(4, 1.0f);
    const auto outputs = module.predict(
        request, [&](void* destination, std::size_t bytes) { std::memcpy(destination, x.data(), bytes); });
    for (const OutputArray& output : outputs) {
        if (output.header.name == name && output.header.type == DataType::float32) {
            const auto* values = static_cast<const float*>(output.data);
            return std::vector<double>(values, values + output.header.byteCount() / sizeof(float));
        }
    }
    ADD_FAILURE() << "no float32 output " << name;
    return {};
}

// The statements of a forward returning what the first of `count` methods
// after it returns, each method returning what the next one does, from within
// `depth` blocks.
std::string chainOfMethods(int count, int depth)
{
    const std::string signature = "(self: __torch__.Model, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n";
    const auto returningNext = [&](int method) {
        std::string code;
        for (int level = 0; level < depth; ++level) {
            code += std::string(4 + static_cast<std::size_t>(level), ' ') + "if bool(self.w):\n";
        }
        const std::string call = method < count ? "self.f" + std::to_string(method + 1) + "(inputs)" : "inputs";
        return code + std::string(4 + static_cast<std::size_t>(depth), ' ') + "return " + call + "\n"
            + (depth > 0 ? "    return inputs\n" : "");
    };
    std::string code = returningNext(0);
    for (int method = 1; method <= count; ++method) {
        code += "  def f" + std::to_string(method) + signature + returningNext(method);
    }
    return code;
}

class MappedModuleTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(root_); }

    // A model whose forward adds its weights to "x" (4 values).
    fs::path writeWeighted(const std::string& name, float weight, const std::string& body = kAddsWeights)
    {
        const fs::path folder = root_ / (name + ".mlmodelc");
        ScriptModelWriter::write(folder, body, { { "w", { { 4 }, { weight, weight, weight, weight } } } });
        return folder;
    }

    static constexpr const char* kAddsWeights = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] + self.w}
)";

    const fs::path root_ = fs::temp_directory_path() / ("corvale-mapped-" + Platform::Uuid::random().uuidString());
};

} // namespace

TEST_F(MappedModuleTest, DamagedArchivesFailAsModelErrorsWithoutTouchingMemoryOutsideTheFile)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        { "empty", [](std::string& bytes) { bytes.clear(); } },
        { "cut in half", [](std::string& bytes) { bytes.resize(bytes.size() / 2); } },
        { "last bytes missing", [](std::string& bytes) { bytes.resize(bytes.size() - 10); } },
        { "not an archive", [](std::string& bytes) { bytes.assign(bytes.size(), 'x'); } },
        { "tensor longer than the file",
            [](std::string& bytes) {
                const std::size_t entry = directoryEntryOf(bytes);
                putLittleEndian(bytes, entry + 20, 0x7fffff00, 4);
                putLittleEndian(bytes, entry + 24, 0x7fffff00, 4);
            } },
        { "tensor header beyond the file",
            [](std::string& bytes) { putLittleEndian(bytes, directoryEntryOf(bytes) + 42, 0x7fffff00, 4); } },
        { "directory beyond the file",
            [](std::string& bytes) { putLittleEndian(bytes, endOfDirectory(bytes) + 16, 0x7fffff00, 4); } },
        { "more entries than the directory holds",
            [](std::string& bytes) {
                const std::size_t end = endOfDirectory(bytes);
                putLittleEndian(bytes, end + 8, littleEndian(bytes, end + 8, 2) + 5, 2);
                putLittleEndian(bytes, end + 10, littleEndian(bytes, end + 10, 2) + 5, 2);
            } },
        { "tensor pushed past the file by its local header's extra field",
            [](std::string& bytes) { putLittleEndian(bytes, localHeaderOfFirstTensor(bytes) + 28, 0xffff, 2); } },
        // The weights' sizes ask for 16 bytes; the entry now holds 4.
        { "tensor shorter than its sizes", [](std::string& bytes) { cutToFourBytes(bytes); } },
    };
    const fs::path good = writeWeighted("Good", 1) / "model.pt";
    const std::string original = readBytes(good);
    for (const Case& c : cases) {
        const fs::path folder = root_ / "Damaged.mlmodelc";
        fs::create_directories(folder);
        std::string bytes = original;
        c.damage(bytes);
        writeBytes(folder / "model.pt", bytes);
        try {
            Model::load(folder);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "MLModel") << c.name;
            EXPECT_NE(std::string(error.what()).find((folder / "model.pt").string()), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// Bytes changed anywhere in a sound archive: in its weights, its pickles, its
// deflated code or its zip structure. Each either loads or fails as the
// loader's error naming the file: never a crash, a hang or gigabytes.
TEST_F(MappedModuleTest, ArchivesWithBytesChangedAnywhereLoadOrFailAsModelErrors)
{
    constexpr int mutations = 100;
    const fs::path sound = writeWeighted("Sound", 1) / "model.pt";
    Model::load(sound.parent_path());
    const std::string original = readBytes(sound);
    std::mt19937 random(91);
    for (int mutation = 0; mutation < mutations; ++mutation) {
        std::string bytes = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int change = 0; change < changes; ++change) {
            bytes[random() % bytes.size()] = static_cast<char>(random() & 0xff);
        }
        const fs::path folder = root_ / ("Mutated" + std::to_string(mutation) + ".mlmodelc");
        fs::create_directories(folder);
        writeBytes(folder / "model.pt", bytes);
        try {
            Model::load(folder);
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "MLModel") << mutation;
            EXPECT_NE(std::string(error.what()).find((folder / "model.pt").string()), std::string::npos)
                << mutation << ": " << error.what();
        }
        fs::remove_all(folder);
    }
}

TEST_F(MappedModuleTest, TensorsWithinTheirStoredBytesLoadWhereverTheArchiveHoldsThem)
{
    using Place = CraftedModelWriter::Place;
    for (const Place place :
        { Place::attribute, Place::listMember, Place::dictValue, Place::tupleMember, Place::setStateArgument,
            Place::constant, Place::channelScales, Place::channelFloatScales, Place::channelIntZeroPoints }) {
        const fs::path folder = root_ / ("Sound" + std::to_string(static_cast<int>(place)) + ".mlmodelc");
        CraftedModelWriter::write(folder, place);
        EXPECT_EQ(predict(*Model::load(folder), "y"), (std::vector<double> { 2, 3, 4, 5 }))
            << "place " << static_cast<int>(place);
    }
}

// libtorch reads a tensor's sizes, strides and offset from the pickle and
// never compares them with the bytes stored for it: each of the first rows
// loaded without the loader's own check, and then read memory outside the
// file at load time or crashed the first prediction. Nor does libtorch's
// unpickler check the pickle itself: without the loader's check of each
// pickle the later rows crashed it (an empty stack popped, per-channel
// parameters copied from outside their bytes, its type parser's stack
// overflowed) or the released module's destructor, or took gigabytes; nor
// does it compare the values it gives an object with the types the object's
// class declares, and the rows after them loaded without the loader's check
// of those values; nor does its parser check the code, whose rows after them
// overflowed its stack.
// The last rows pass every check read in front of libtorch and crashed,
// exhausted or hung it: only the load in a process of its own, under limits,
// refuses them. None is predicted with. The loads run on a thread of glibc's
// smallest default stack (2 MB, when the stack limit is unlimited), as a
// thread pool's worker may have.
// The crafted archives: a suite of its own in two halves, those the loader's
// checks refuse and those whose process crashes or reaches its limits (a
// CTest entry of its own).
class CraftedArchiveTest : public MappedModuleTest {
protected:
    enum class Refusal { byTheChecks, byTheProcessEnding };
    void refuseEach(Refusal refusal);
};

TEST_F(CraftedArchiveTest, ArchivesTheChecksRefuseAreRefusedNamingTheFileWithinAMinuteAndAGigabyteOfItsProcesses)
{
    refuseEach(Refusal::byTheChecks);
}

TEST_F(CraftedArchiveTest, ArchivesThatCrashOrExhaustTheirProcessAreRefusedNamingTheFileWithinAMinuteAndAGigabyte)
{
    refuseEach(Refusal::byTheProcessEnding);
}

void CraftedArchiveTest::refuseEach(Refusal refusal)
{
    using Place = CraftedModelWriter::Place;
    using Layout = CraftedModelWriter::Layout;
    using Write = std::function<void(const fs::path&)>;
    const auto crafted = [](Place place, Layout layout, const char* cutRecord = nullptr) -> Write {
        return [=](const fs::path& folder) {
            CraftedModelWriter::write(folder, place, layout);
            if (cutRecord != nullptr) {
                std::string bytes = readBytes(folder / "model.pt");
                cutToFourBytes(bytes, cutRecord);
                writeBytes(folder / "model.pt", bytes);
            }
        };
    };
    const auto cut = [&](Place place, const char* record) { return crafted(place, {}, record); };
    const auto withPickle = [](const char* record, std::string bytes) -> Write {
        return [=](const fs::path& folder) {
            CraftedModelWriter::write(folder, Place::attribute);
            CraftedModelWriter::replaceRecord(folder, record, bytes);
        };
    };
    const auto holding = [](std::string pickledValue) -> Write {
        return [=](const fs::path& folder) { CraftedModelWriter::writeHolding(folder, pickledValue); };
    };
    const auto declaring = [](std::string type, std::string pickledValue, std::string classes = "") -> Write {
        return [=](const fs::path& folder) { CraftedModelWriter::writeDeclaring(folder, type, pickledValue, classes); };
    };
    // The model whose "w" is declared `type`, read through a __setstate__
    // (given 1) that runs `body`.
    const auto settingState = [](std::string type, std::string body) -> Write {
        return [=](const fs::path& folder) {
            CraftedModelWriter::writeDeclaring(folder, type, "N",
                "  def __getstate__(self: __torch__.Model) -> int:\n    return 1\n"
                "  def __setstate__(self: __torch__.Model,\n    state: int) -> NoneType:\n"
                    + body);
            CraftedModelWriter::replaceRecord(folder, "data.pkl", "\x80\x02" + pickledObject("Model", "K\x01") + ".");
        };
    };
    // Two classes apart, of one attribute each.
    const std::string classesAAndB = "class A:\n  x : int\nclass B:\n  y : Tensor\n";
    // A module whose __setstate__ takes a list of tensors.
    const std::string holderOfList
        = "class Holder(Module):\n  __parameters__ = []\n  __buffers__ = []\n"
          "  training : bool\n  v : List[Tensor]\n"
          "  def __getstate__(self: __torch__.Holder) -> List[Tensor]:\n    return self.v\n"
          "  def __setstate__(self: __torch__.Holder,\n    state: List[Tensor]) -> NoneType:\n"
          "    self.v = state\n    return None\n";
    const std::string anA = pickledObject("A", "}(" + pickledText("x") + "K\x05u");
    const std::string listOfAnInt = taggedList("List[Tensor]", "K\x01");
    // The place's model with `text` put into its code file before the first
    // `marker` there (or after it).
    const auto insertedBefore
        = [](Place place, std::string marker, std::string text, bool after = false,
              CraftedModelWriter::Storage storage = CraftedModelWriter::Storage::stored) -> Write {
        return [=](const fs::path& folder) {
            CraftedModelWriter::write(folder, place);
            std::string code = ArchiveCode::filesOf(folder / "model.pt").at(kCode);
            const std::size_t at = code.find(marker);
            ASSERT_NE(at, std::string::npos) << marker << " in " << code;
            code.insert(after ? at + marker.size() : at, text);
            CraftedModelWriter::replaceRecord(folder, kCode, code, storage);
        };
    };
    const auto running = [](std::string body) -> Write {
        return [=](const fs::path& folder) { CraftedModelWriter::writeRunning(folder, body); };
    };
    // What forward returns, nested `times` deep in `open` and `close`.
    const auto returning = [&](const std::string& open, const std::string& close, int times) {
        return running("    return " + repeated(open, times) + "inputs" + repeated(close, times) + "\n");
    };
    std::string blocks;
    for (int level = 0; level < 5000; ++level) {
        blocks += std::string(4 + static_cast<std::size_t>(level), ' ') + "if bool(inputs):\n";
    }
    blocks += std::string(4 + 5000, ' ') + "return inputs\n    return inputs\n";
    // Groups nested `depth` deep, the chain of `link`s (each nesting
    // `linkDepth` deep) after each longer the further out the group is, each
    // within the bound from where its group opens: the chains add up, since
    // each builds on the group before it, to some 29,000 levels at 240.
    const auto shrinkingChains = [&](int depth, const std::string& link, int linkDepth) {
        std::string code = "    return " + repeated("(", depth) + "inputs";
        for (int group = depth; group > 0; --group) {
            code += repeated(link, (depth + 4 - group) / linkDepth - 1) + ")";
        }
        return running(code + "\n");
    };
    // The model's class holds the first of `count` classes, each holding the
    // next.
    const auto chainOfClasses = [](int count) -> Write {
        return [=](const fs::path& folder) {
            CraftedModelWriter::writeRunning(folder, "    return inputs\n");
            std::string code = "class Model(Module):\n  __parameters__ = []\n  __buffers__ = [\"w\", ]\n  w : Tensor\n"
                               "  c : __torch__.C1\n  def forward(self: __torch__.Model,\n"
                               "    inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return inputs\n";
            for (int i = 1; i <= count; ++i) {
                code += "class C" + std::to_string(i) + "(Module):\n  __parameters__ = []\n  __buffers__ = []\n"
                    + "  training : bool\n" + (i < count ? "  c : __torch__.C" + std::to_string(i + 1) + "\n" : "");
            }
            CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
        };
    };
    const std::string codeNests = "refusing to read code/__torch__.py: a statement nests more than 256 deep";
    // Under the sanitizers too (see the entry's environment in
    // Platform/CMakeLists.txt): a report of theirs is a fault, not the
    // refusal a row expects. They end a process whose memory runs out
    // themselves, though (a failed `new`, or their own bookkeeping), which
    // then says so apart from their findings (see ModelHost).
    const std::string crashed = "its load crashed (SIGSEGV)";
    const std::string exhausted = kSanitized ? "its load ran out of memory" : "its load needs more than";
    // Its processor time's limit or the clock's.
    const std::string outOfTime = "its load did not end within";
    const std::string codeSeparates
        = "refusing to read code/__torch__.py: a token comes after more than 256 line breaks and comments";
    // 3 times this is 1 modulo 2^62, so three steps of it wrap around 64 bits.
    constexpr std::int64_t inverseOfThree = 0x2aaaaaaaaaaaaaab;
    // Three steps of this wrap to 2 modulo 2^64: within the 4 elements.
    constexpr std::int64_t wrapsToTwo = 0x5555555555555556;
    // Three steps of this and 1 wrap to 0: each step adds up within 64 bits.
    constexpr std::int64_t sumWrapsToZero = 0x5555555555555555;
    constexpr std::int64_t farPast = std::int64_t { 1 } << 40;
    const std::string channelParametersOutside = "refusing to read data.pkl: REDUCE rebuilds a quantised tensor "
                                                 "whose per-channel parameters lie outside the bytes of their record";
    struct Case {
        const char* name;
        Write write;
        // What the refusal says besides the file's name.
        std::string says;
    };
    const Case cases[] = {
        { "list member past its bytes", crafted(Place::listMember, { { 4 }, { 1 }, farPast }),
            "tensor self.w[0] is not" },
        { "stride wrapping around", crafted(Place::attribute, { { 4 }, { inverseOfThree }, 0 }),
            "tensor self.w is not" },
        { "stride wrapping around within its elements", crafted(Place::attribute, { { 4 }, { wrapsToTwo }, 0 }),
            "tensor self.w is not" },
        { "offset and strides wrapping around together",
            crafted(Place::attribute, { { 2, 2, 2 }, { sumWrapsToZero, sumWrapsToZero, sumWrapsToZero }, 1 }),
            "tensor self.w is not" },
        { "offset wrapping around", crafted(Place::attribute, { { 4 }, { 1 }, (std::int64_t { 1 } << 62) - 2 }),
            "tensor self.w is not" },
        { "list member cut short", cut(Place::listMember, "data/0"), "tensor self.w[0] is not" },
        { "dictionary value past its bytes", crafted(Place::dictValue, { { 4 }, { 1 }, 100 }),
            "tensor self.w[\"w\"] is not" },
        { "tuple member past its bytes", crafted(Place::tupleMember, { { 2, 2 }, { 1, 4 }, 0 }),
            "tensor self.w[0] is not" },
        // Its __setstate__ reads it as the archive is read.
        { "__setstate__ argument cut short", cut(Place::setStateArgument, "data/0"),
            "tensor __torch__.Holder.__setstate__(state) is not" },
        { "constant cut short", cut(Place::constant, "constants/0"), "tensor CONSTANTS.c0 is not" },
        // Nothing checks a sparse tensor's indices against its sizes.
        { "sparse weight", crafted(Place::sparse, {}), "tensor self.w is not" },
        // libtorch copies these into float64 and int64 ones as it reads them.
        { "channel scales past their bytes", crafted(Place::channelScales, { { 4 }, { 1 }, 1 }),
            channelParametersOutside },
        { "float32 channel scales far past their bytes", crafted(Place::channelFloatScales, { { 4 }, { 1 }, farPast }),
            channelParametersOutside },
        { "int32 channel zero points far past their bytes",
            crafted(Place::channelIntZeroPoints, { { 4 }, { 1 }, farPast }), channelParametersOutside },
        { "an empty stack popped", withPickle("constants.pkl", "\x80\x02\x86."),
            "refusing to read constants.pkl: TUPLE2 takes 2 values and finds 0 (byte 2)" },
        { "an object built of a list alone", withPickle("constants.pkl", "\x80\x02]b."),
            "refusing to read constants.pkl: BUILD takes 2 values and finds 1 (byte 3)" },
        { "a type tag nested 5,000 deep",
            holding("ctorch.jit._pickle\nrestore_type_tag\n]X" + fourBytes(5000 * 6 + 3) + repeated("List[", 5000)
                + "int" + repeated("]", 5000) + "\x86R"),
            "refusing to read data.pkl: REDUCE tags a type nested more than 4096 deep" },
        { "a list nested 200,000 deep", holding(repeated("](", 199999) + "]" + repeated("e", 199999)),
            "refusing to read data.pkl: MARK nests marks more than 4096 deep" },
        // One tuple of the last value after another (TUPLE1): no marks.
        { "a tuple nested 200,000 deep", holding("]" + repeated("\x85", 199999)),
            "refusing to read data.pkl: TUPLE1 nests values more than 4096 deep" },
        { "a dictionary nested 30,000 deep",
            holding(repeated("}(X" + fourBytes(1) + "k", 29999) + "}" + repeated("u", 29999)),
            "refusing to read data.pkl: MARK nests marks more than 4096 deep" },
        // libtorch gives an object the values its pickle holds whatever
        // types its class declares, and its code reads them as declared.
        { "an object of another class than declared", declaring("__torch__.B", anA, classesAAndB),
            "__torch__.Model.w is a __torch__.A where __torch__.B is declared" },
        { "an object of a class apart from an Optional's", declaring("Optional[__torch__.B]", anA, classesAAndB),
            "__torch__.Model.w is a __torch__.A where Optional[__torch__.B] is declared" },
        { "an object of a class that does not implement the declared interface",
            declaring(
                "__torch__.I", anA, classesAAndB + "class I(Interface):\n  def f(self, x: int) -> int:\n    pass\n"),
            "__torch__.Model.w is a __torch__.A where __torch__.I is declared" },
        { "an object whose own attribute is not as its class declares",
            declaring("Any", pickledObject("B", "}(" + pickledText("y") + "K\x05u"), classesAAndB),
            "__torch__.B.y is an int where Tensor is declared" },
        { "a list of ints where a list of tensors is declared",
            declaring("List[Tensor]", taggedList("List[int]", "K\x01")),
            "__torch__.Model.w is a List[int] where List[Tensor] is declared" },
        { "a list of tensors holding an int", declaring("List[Tensor]", listOfAnInt),
            "__torch__.Model.w[0] is an int where Tensor is declared" },
        { "a list of tensors holding an object",
            declaring("List[Tensor]", taggedList("List[Tensor]", anA), classesAAndB),
            "__torch__.Model.w[0] is a __torch__.A where Tensor is declared" },
        { "a dictionary of tensors holding an int",
            declaring("Dict[str, Tensor]", taggedDict("Dict[str, Tensor]", pickledText("k") + "K\x01")),
            "__torch__.Model.w[\"k\"] is an int where Tensor is declared" },
        { "a tuple of two where one is declared", declaring("Tuple[int]", "K\x01K\x02\x86"),
            "__torch__.Model.w is a tuple of 2 values where Tuple[int] is declared" },
        // Its code runs as the archive is read.
        { "a __setstate__ given a list of tensors holding an int",
            declaring("__torch__.Holder", pickledObject("Holder", listOfAnInt), holderOfList),
            "__torch__.Holder.__setstate__(state)[0] is an int where Tensor is declared" },
        // A __setstate__ that leaves an attribute as the object was made.
        { "a module whose __setstate__ leaves an attribute unset", settingState("Tensor", "    return None\n"),
            "self.w is None where Tensor is declared" },
        // Its code can make what the pickle cannot: a list that holds the
        // module that holds it, looked at before what it leaves unset.
        { "a module whose __setstate__ puts itself in a list of its own",
            settingState("Any", "    self.w = [self]\n    return None\n"),
            "self.training is None where bool is declared" },
        // libtorch's parser and compiler recurse as deep as code nests, its
        // lexer as many lines as come between two tokens: each of these
        // overflowed its stack.
        { "a forward nesting parentheses 100,000 deep", returning("(", ")", 100000), codeNests },
        { "a list nested 100,000 deep", returning("[", "]", 100000), codeNests },
        { "100,000 minus signs in a row", returning("-", "", 100000), codeNests },
        { "100,000 additions in a row", returning("", " + inputs", 100000), codeNests },
        { "100,000 subscripts in a row", returning("", "[0]", 100000), codeNests },
        { "100,000 conditional expressions in a row", returning("", " if True else inputs", 100000), codeNests },
        { "blocks nested 5,000 deep", running(blocks), codeNests },
        { "an if with 100,000 elifs",
            running("    if bool(inputs):\n      return inputs\n"
                + repeated("    elif bool(inputs):\n      return inputs\n", 100000) + "    return inputs\n"),
            codeNests },
        { "100,000 blank lines", running(repeated("\n", 100000) + "    return inputs\n"), codeSeparates },
        { "200,000 lines of a carriage return",
            running("    x = inputs" + repeated("\r\n", 200000) + "    return inputs\n"), codeSeparates },
        { "200,000 lines of a form feed", running(repeated("\f\n", 200000) + "    return inputs\n"), codeSeparates },
        { "calls after groups whose calls shrink inwards", shrinkingChains(240, "()", 1), codeNests },
        { "additions after groups whose additions shrink inwards", shrinkingChains(240, " + inputs", 2), codeNests },
        // libtorch compiles a method another calls within the caller, and
        // loads the class an attribute names within the class that has it.
        { "3,000 methods each calling the next", running(chainOfMethods(3000, 0)), crashed },
        { "14 methods each calling the next from blocks nested 240 deep", running(chainOfMethods(14, 240)), crashed },
        { "10,000 classes each holding the next", chainOfClasses(10000), crashed },
        { "100,000 comments", running(repeated("    # a comment\n", 100000) + "    return inputs\n"), codeSeparates },
        { "100,000 line continuations", running("    return inputs \\\n" + repeated("    \\\n", 100000) + "\n"),
            codeSeparates },
        // libtorch's parser of a class's constants reads past what it made:
        // what it finds there decides whether the load crashes or refuses.
        { "a constant in a class's body", insertedBefore(Place::attribute, "  __parameters__", "  x = 1\n"), "" },
        // Each key doubles libtorch's table of the dictionary: 28 took more
        // than 15 GB.
        { "a dictionary of keys that collide in libtorch's table", holding(collidingKeys(28)), exhausted },
        // The writer deflates code files, so a few kilobytes of the file
        // compile into gigabytes.
        { "a deflated code file of 150,000 statements",
            insertedBefore(Place::attribute, "    return {",
                repeated("    _1 = torch.add(inputs[\"x\"], inputs[\"x\"])\n", 150000), false,
                CraftedModelWriter::Storage::deflated),
            exhausted },
        // The writer never deflates a pickle.
        { "a deflated data.pkl",
            [](const fs::path& folder) {
                CraftedModelWriter::write(folder, Place::attribute);
                CraftedModelWriter::replaceRecord(
                    folder, "data.pkl", readRecord(folder, "data.pkl"), CraftedModelWriter::Storage::deflated);
            },
            "data.pkl is compressed, which TorchScript never does to it" },
        // Nor a weight, which the loader reads where it lies in the file.
        { "a deflated weight",
            [](const fs::path& folder) {
                CraftedModelWriter::write(folder, Place::attribute);
                CraftedModelWriter::replaceRecord(
                    folder, "data/0", readRecord(folder, "data/0"), CraftedModelWriter::Storage::deflated);
            },
            "data/0 is compressed, which TorchScript never does to it" },
        // The check keeps what it reads, some 40 times the pickle's bytes.
        { "a data.pkl of 30,000,000 values", holding("](" + repeated(")", 30000000) + "e"), exhausted },
        // A __setstate__ that never returns: see ModelHostTest.
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        const bool endsItsProcess = c.says == crashed || c.says == exhausted || c.says.empty();
        if (endsItsProcess != (refusal == Refusal::byTheProcessEnding)) {
            continue;
        }
        const fs::path folder = root_ / ("Crafted" + std::to_string(row) + ".mlmodelc");
        c.write(folder);
        const LoadCost cost = LoadCost::of([&] {
            try {
                Model::load(folder);
                ADD_FAILURE() << c.name << ": loaded";
            } catch (const PlatformError& error) {
                const std::string message = error.what();
                EXPECT_EQ(error.domain(), "MLModel") << c.name;
                EXPECT_NE(message.find((folder / "model.pt").string()), std::string::npos) << c.name << ": " << message;
                // Which of its process's limits comes first, memory or the
                // time its load may take, no machine's load can promise.
                const bool saysALimit = c.says == exhausted && message.find(outOfTime) != std::string::npos;
                EXPECT_TRUE(message.find(c.says) != std::string::npos || saysALimit) << c.name << ": " << message;
            }
        });
        const ModelHostLimits limits = ModelHostLimits::forModel(fs::file_size(folder / "model.pt"));
        EXPECT_LE(limits.wallTime, std::chrono::seconds(90 * ModelHostLimits::slowdown)) << c.name;
        if (cost.end) {
            EXPECT_LE(cost.end->processorSeconds, static_cast<double>(limits.processorTime.count()) + 1) << c.name;
        }
        if (!kSanitized) {
            EXPECT_LT(cost.memoryBytes(), std::int64_t { 1 } << 30) << c.name;
        }
        fs::remove_all(folder);
    }
}

// A chain of methods libtorch compiles each within the one before: 800 of
// them overflowed a thread stack of 2 MB, as a thread pool's worker may have,
// and load within 7 MB. The loader reads the module on a stack of its own,
// whichever thread asks.
TEST_F(MappedModuleTest, AChainOfMethodsTooDeepForASmallStackLoadsFromOne)
{
    const fs::path folder = root_ / "Chain.mlmodelc";
    CraftedModelWriter::writeRunning(folder, chainOfMethods(800, 0));

    CallWithStack::run(kSmallestThreadStack, [&] {
        // The chain's last method returns the inputs.
        EXPECT_EQ(predict(*Model::load(folder), "x"), (std::vector<double> { 1, 1, 1, 1 }));
    });
}

// The loader names a tensor it refuses by the way code reaches it
// ("self.w[\"w\"]"). Such names grow with the depth, and one made for every
// value on the walk's way cost the square of the nesting: the 8 KB
// attribute here (of type Any), a dictionary within a dictionary 200 deep by
// a key of 1,000 characters, each with ten other entries, took over 400 MB to
// load. The loader names a value not of its declared type the same way.
TEST_F(MappedModuleTest, AWideAndDeepAttributeLoadsWithoutMemoryForTheNameOfEachValue)
{
    constexpr int depth = 200;
    constexpr int siblings = 10;
    // Each key is written once, memoised (BINPUT), and got (BINGET) at every
    // level after.
    const auto key = [](int index, bool first) {
        const std::string text = index == siblings ? std::string(1000, 'n') : "k" + std::to_string(index);
        return first ? "X" + fourBytes(static_cast<std::uint32_t>(text.size())) + text + "q" + static_cast<char>(index)
                     : std::string("h") + static_cast<char>(index);
    };
    std::string value;
    for (int level = 0; level < depth; ++level) {
        value += "}(";
        for (int index = 0; index < siblings; ++index) {
            value += key(index, level == 0) + "N";
        }
        value += key(siblings, level == 0);
    }
    value += "}" + repeated("u", depth);
    const fs::path folder = root_ / "Deep.mlmodelc";
    CraftedModelWriter::writeDeclaring(folder, "Any", value);
    // The runtime's first load in this process grows it once.
    LoadedModule::load(writeWeighted("First", 1) / "model.pt");

    const auto growth = peakResidentGrowth([&] { EXPECT_NE(LoadedModule::load(folder / "model.pt"), nullptr); });

    EXPECT_LT(growth.value_or(0), std::int64_t { 100 } << 20);
}

TEST_F(MappedModuleTest, WeightsStayInTheFilesPagesAsLongAsTheModuleLives)
{
    const fs::path folder = writeWeighted("Mapped", 2);
    auto module = LoadedModule::load(folder / "model.pt");
    EXPECT_TRUE(mapsFile(folder / "model.pt"));
    EXPECT_EQ(predictHere(*module, "y"), (std::vector<double> { 3, 3, 3, 3 }));

    module.reset();
    EXPECT_FALSE(mapsFile(folder / "model.pt"));
}

TEST_F(MappedModuleTest, WeightsWrittenInPlaceChangeOnlyThisModelNeverTheFile)
{
    const fs::path folder = writeWeighted("Accumulating", 10, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    self.w.add_(inputs["x"])
    return {"y": self.w * 1.0}
)");
    const std::string bytes = readBytes(folder / "model.pt");
    const auto model = Model::load(folder);

    EXPECT_EQ(predict(*model, "y"), (std::vector<double> { 11, 11, 11, 11 }));
    EXPECT_EQ(predict(*model, "y"), (std::vector<double> { 12, 12, 12, 12 }));

    EXPECT_EQ(readBytes(folder / "model.pt"), bytes);
    EXPECT_EQ(predict(*Model::load(folder), "y"), (std::vector<double> { 11, 11, 11, 11 }));
}

TEST_F(MappedModuleTest, AFileReplacedByRenameLeavesTheLoadedModelAsItWas)
{
    const fs::path folder = writeWeighted("Replaced", 1);
    const auto before = Model::load(folder);
    const fs::path newer = writeWeighted("Newer", 5);

    fs::rename(newer / "model.pt", folder / "model.pt");

    EXPECT_EQ(predict(*before, "y"), (std::vector<double> { 2, 2, 2, 2 }));
    EXPECT_EQ(predict(*Model::load(folder), "y"), (std::vector<double> { 6, 6, 6, 6 }));
}

TEST_F(MappedModuleTest, PredictionsOnAnyThreadRunTheGraphAsSavedWithoutProfiling)
{
    // A loop and a branch: the profiling executor instruments both.
    const auto module = LoadedModule::load(writeWeighted("Plain", 1, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    y = inputs["x"]
    for i in range(3):
        if bool(y.sum() > 100.0):
            y = y - self.w
        else:
            y = torch.relu(y + self.w)
    return {"y": y}
)") / "model.pt");
    std::vector<std::map<std::string, int>> runs;
    // Not the thread that loaded the model.
    std::thread([&] {
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(predictHere(*module, "y"), (std::vector<double> { 4, 4, 4, 4 }));
            runs.push_back(ExecutorProbe::lastRunOperators());
        }
    }).join();

    ASSERT_EQ(runs.size(), 2u);
    for (std::size_t call = 0; call < runs.size(); ++call) {
        EXPECT_FALSE(runs[call].empty()) << "call " << call;
        EXPECT_EQ(runs[call].count("prim::profile"), 0u) << "call " << call;
        EXPECT_EQ(runs[call].count("prim::profile_ivalue"), 0u) << "call " << call;
    }
}
