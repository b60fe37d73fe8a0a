/*
 * Writes a compiled model folder whose "model.pt" is a saved TorchScript module: its forward
 * returns x plus a weight of values 1 to 4, held in the place a test chooses and laid out as the
 * test chooses. Other writers start from such an archive and then rewrite it record by record
 * through replaceRecord or addRecord. Those read every record into memory, reopen the same file
 * with a writer that keeps the archive's version, and write each record back with one record
 * swapped or one added at the end. All writing goes through writeModel, which creates the folder
 * and turns libtorch errors into PlatformError.
 */
#include "Platform/ml/testing/CraftedModelWriter.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/testing/ArchiveCode.h"

#include <ATen/quantized/Quantizer.h>
#include <caffe2/serialize/inline_container.h>
#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/script.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform::ml {

namespace {

using Place = CraftedModelWriter::Place;

const char* const kDomain = "MLModel";

// Sizes, strides and offset as set here are what the archive stores: its
// writer, like its reader, checks none of them against the storage.
void impose(const at::Tensor& tensor, const CraftedModelWriter::Layout& layout)
{
    c10::TensorImpl* impl = tensor.unsafeGetTensorImpl();
    impl->set_sizes_and_strides(layout.sizes, layout.strides);
    impl->set_storage_offset(layout.offset);
}

at::Tensor values()
{
    // Every crafted weight starts from these four float values, so a correct load makes y equal to
    // x + {1, 2, 3, 4}.
    return at::tensor({ 1.0F, 2.0F, 3.0F, 4.0F });
}

std::string forwardAdding(const std::string& weight)
{
    // For a list member the result reads `return {"y": inputs["x"] + self.w[0]}`.
    return "def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n"
           "    return {\"y\": inputs[\"x\"] + "
        + weight + "}\n";
}

torch::jit::Module holderOf(const at::Tensor& weight)
{
    // The holder's pickled state is w itself, and __setstate__ assigns state * 1.0. On loading,
    // the weight therefore comes in as __setstate__'s argument and is not read straight into the
    // buffer.
    torch::jit::Module holder("Holder");
    holder.register_buffer("w", weight);
    holder.define(R"(
def __getstate__(self) -> Tensor:
    return self.w

def __setstate__(self, state: Tensor) -> None:
    self.w = state * 1.0
)");
    return holder;
}

// Scales of 1 and zero points of 0, as float64 and int64 (what libtorch's
// quantiser holds) unless the place asks for the types it converts from; the
// layout goes to the parameters the place names.
at::Tensor quantisedPerChannel(Place place, const CraftedModelWriter::Layout& layout)
{
    // Float32 scales or int32 zero points only when the place asks for them; every other case uses
    // float64 and int64.
    const at::Tensor scales = at::ones({ 4 }, place == Place::channelFloatScales ? at::kFloat : at::kDouble);
    const at::Tensor zeroPoints = at::zeros({ 4 }, place == Place::channelIntZeroPoints ? at::kInt : at::kLong);
    // With scale 1 and zero point 0 along axis 0, the stored int8 values are 1 to 4 and dequantise
    // back to `values()`.
    at::Tensor weight = at::quantize_per_channel(values(), scales, zeroPoints, 0, at::kQInt8);
    // The quantiser keeps the parameters it is given, of any type.
    at::set_quantizer_(weight, c10::make_intrusive<at::PerChannelAffineQuantizer>(at::kQInt8, scales, zeroPoints, 0));
    // The layout goes onto the zero points for channelIntZeroPoints and onto the scales for the
    // other two per-channel places, never onto the quantised weight.
    impose(place == Place::channelIntZeroPoints ? zeroPoints : scales, layout);
    return weight;
}

// A pickled string (BINUNICODE).
std::string pickledString(const std::string& text)
{
    // The 'X' opcode is followed by the length as 4 little-endian bytes and then the text; "w"
    // gives 'X', 1, 0, 0, 0, 'w'.
    std::string bytes = "X";
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((text.size() >> shift) & 0xff);
    }
    return bytes + text;
}

torch::jit::Module moduleHolding(Place place, const CraftedModelWriter::Layout& layout)
{
    torch::jit::Module module("Model");
    at::Tensor weight = values();
    const bool perChannel
        = place == Place::channelScales || place == Place::channelFloatScales || place == Place::channelIntZeroPoints;
    // Per-channel places carry the layout on their quantiser parameters and a sparse weight takes
    // none; every other place imposes it on the weight itself.
    if (!perChannel && place != Place::sparse) {
        impose(weight, layout);
    }
    std::string expression = "self.w";
    switch (place) {
    case Place::attribute:
    // Attribute and constant register the same buffer and differ only in the freezing done at the
    // end.
    case Place::constant:
        module.register_buffer("w", weight);
        break;
    case Place::listMember:
        module.register_attribute("w", c10::ListType::ofTensors(), c10::List<at::Tensor>({ weight }));
        expression = "self.w[0]";
        break;
    case Place::dictValue: {
        c10::Dict<std::string, at::Tensor> dictionary;
        dictionary.insert("w", weight);
        module.register_attribute(
            "w", c10::DictType::create(c10::StringType::get(), c10::TensorType::get()), dictionary);
        expression = "self.w[\"w\"]";
        break;
    }
    case Place::tupleMember:
        module.register_attribute(
            "w", c10::TupleType::create({ c10::TensorType::get() }), c10::ivalue::Tuple::create({ weight }));
        expression = "self.w[0]";
        break;
    case Place::setStateArgument:
        module.register_module("holder", holderOf(weight));
        expression = "self.holder.w";
        break;
    case Place::channelScales:
    case Place::channelFloatScales:
    case Place::channelIntZeroPoints:
        module.register_buffer("w", quantisedPerChannel(place, layout));
        expression = "self.w.dequantize()";
        break;
    case Place::sparse:
        // Stored as a sparse tensor made from the dense values, which forward turns back into
        // dense ones.
        module.register_buffer("w", weight.to_sparse());
        expression = "self.w.to_dense()";
        break;
    }
    // forward is defined after w is registered, because the script it compiles refers to self.w.
    module.define(forwardAdding(expression));
    // Freezing puts the weight into the code as a constant.
    return place == Place::constant ? torch::jit::freeze_module(module) : module;
}

// Every record of an archive but its version, which a writer adds itself.
std::vector<std::pair<std::string, std::string>> recordsOf(caffe2::serialize::PyTorchStreamReader& reader)
{
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& name : reader.getAllRecords()) {
        if (name != "version" && name != ".data/version") {
            auto [data, size] = reader.getRecord(name);
            // The bytes are copied into a string because the record's DataPtr is released at the
            // end of this iteration.
            records.emplace_back(name, std::string(static_cast<const char*>(data.get()), size));
        }
    }
    return records;
}

template <typename Writing> void writeModel(const std::filesystem::path& compiledModelFolder, Writing writing)
{
    // The error_code overload lets a failure come out as PlatformError with the folder's name, not
    // as a filesystem_error.
    std::error_code error;
    std::filesystem::create_directories(compiledModelFolder, error);
    if (error) {
        throw PlatformError(
            kDomain, -1, "Cannot create model folder " + compiledModelFolder.string() + ": " + error.message());
    }
    try {
        // `writing` gets the path of model.pt inside the folder. c10::Error becomes PlatformError,
        // and any other exception passes through unchanged.
        writing((compiledModelFolder / "model.pt").string());
    } catch (const c10::Error& e) {
        throw PlatformError(
            kDomain, -1, "Cannot write model " + compiledModelFolder.string() + ": " + e.what_without_backtrace());
    }
}

// Rewrites the folder's "model.pt" record by record, each as `rewrite` puts
// it (by its name, its bytes and the writer), then whatever `after` adds.
template <typename Rewrite, typename After>
void rewriteRecords(const std::filesystem::path& compiledModelFolder, Rewrite rewrite, After after)
{
    writeModel(compiledModelFolder, [&](const std::string& file) {
        std::uint64_t version = 0;
        std::vector<std::pair<std::string, std::string>> records;
        {
            caffe2::serialize::PyTorchStreamReader reader(file);
            version = reader.version();
            records = recordsOf(reader);
        }
        caffe2::serialize::PyTorchStreamWriter writer(file);
        // Keeps at least the version the archive declared, since the writer adds its own version
        // record.
        writer.setMinVersion(version);
        for (const auto& [record, content] : records) {
            rewrite(record, content, writer);
        }
        after(writer);
        // Called after `after`, so an added record lands inside the archive before it is closed.
        writer.writeEndOfFile();
    });
}

} // namespace

void CraftedModelWriter::write(const std::filesystem::path& compiledModelFolder, Place place, const Layout& layout)
{
    writeModel(compiledModelFolder, [&](const std::string& file) { moduleHolding(place, layout).save(file); });
}

void CraftedModelWriter::write(const std::filesystem::path& compiledModelFolder, Place place)
{
    write(compiledModelFolder, place, Layout {});
}

void CraftedModelWriter::writeHolding(const std::filesystem::path& compiledModelFolder, const std::string& pickledValue)
{
    // Starts from a valid archive that holds w as an attribute and swaps only its pickled data.
    write(compiledModelFolder, Place::attribute);
    // PROTO 2; the class, built from an empty tuple (NEWOBJ) and its state
    // (BUILD): a dictionary of the attributes (SETITEMS); STOP.
    replaceRecord(compiledModelFolder, "data.pkl",
        std::string("\x80\x02") + "c__torch__\nModel\n)\x81}(" + pickledString("training") + "\x88" + pickledString("w")
            + pickledValue + "ub.");
}

void CraftedModelWriter::writeDeclaring(const std::filesystem::path& compiledModelFolder, const std::string& type,
    const std::string& pickledValue, const std::string& classes)
{
    // The order matters: writeHolding first writes data.pkl, and only then is the class code
    // replaced so that w is declared as `type`, forward just returns its inputs, and `classes` is
    // appended for any class that `type` names.
    writeHolding(compiledModelFolder, pickledValue);
    replaceRecord(compiledModelFolder, "code/__torch__.py",
        "class Model(Module):\n  __parameters__ = []\n  __buffers__ = []\n  training : bool\n  w : " + type
            + "\n  def forward(self: __torch__.Model,\n    inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n"
              "    return inputs\n"
            + classes);
}

void CraftedModelWriter::writeRunning(const std::filesystem::path& compiledModelFolder, const std::string& body)
{
    write(compiledModelFolder, Place::attribute);
    const std::string record = "code/__torch__.py";
    // The code comes back through libtorch's reader, so it arrives uncompressed even though the
    // archive stores it compressed.
    std::string code = ArchiveCode::filesOf(compiledModelFolder / "model.pt").at(record);
    // The signature ends the first line that ends in a colon after "def
    // forward".
    const std::string signatureEnd = ":\n";
    // The search starts at "def forward", so a signature spread over lines such as "def
    // forward(self: __torch__.Model,\n    inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n" is
    // cut after its last line. The parameter colons are followed by a space, not a newline; `body`
    // then replaces the old body.
    code.resize(code.find(signatureEnd, code.find("def forward")) + signatureEnd.size());
    replaceRecord(compiledModelFolder, record, code + body);
}

void CraftedModelWriter::replaceRecord(const std::filesystem::path& compiledModelFolder, const std::string& name,
    const std::string& bytes, Storage storage)
{
    rewriteRecords(
        compiledModelFolder,
        [&](const std::string& record, const std::string& content, caffe2::serialize::PyTorchStreamWriter& writer) {
            // If no record is called `name`, nothing is replaced and the archive is written back
            // unchanged.
            if (record == name) {
                writer.writeRecord(record, bytes.data(), bytes.size(), storage == Storage::deflated);
            } else {
                writer.writeRecord(record, content.data(), content.size());
            }
        },
        [](caffe2::serialize::PyTorchStreamWriter&) {});
}

void CraftedModelWriter::addRecord(const std::filesystem::path& compiledModelFolder, const std::string& name,
    const std::string& bytes, Storage storage)
{
    rewriteRecords(
        compiledModelFolder,
        [](const std::string& record, const std::string& content, caffe2::serialize::PyTorchStreamWriter& writer) {
            writer.writeRecord(record, content.data(), content.size());
        },
        [&](caffe2::serialize::PyTorchStreamWriter& writer) {
            // Written after every existing record, with compression only when `storage` asks for
            // it.
            writer.writeRecord(name, bytes.data(), bytes.size(), storage == Storage::deflated);
        });
}

} // namespace Platform::ml
