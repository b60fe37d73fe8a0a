#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Platform::ml {

// Writes compiled model folders whose one weight is stored with the sizes,
// strides and storage offset a test gives, whatever bytes its storage holds,
// in any of the places a TorchScript archive can hold a tensor: what someone
// who writes "model.pt" by hand can make a loader read.
//
// The weight's storage holds the float32 values 1, 2, 3, 4, and the model's
// forward returns {"y": inputs["x"] + weight}, so the sound layout (the
// default) gives x + [1, 2, 3, 4].
class CraftedModelWriter {
public:
    enum class Place {
        attribute, // self.w
        listMember, // self.w[0] of a List[Tensor]
        dictValue, // self.w["w"] of a Dict[str, Tensor]
        tupleMember, // self.w[0] of a Tuple[Tensor]
        // The state a submodule's __setstate__ computes its weight from as
        // the archive is read: the first tensor the archive stores.
        setStateArgument,
        // A constant of the code of a frozen module ("constants/0").
        constant,
        // The per-channel scales (float64) of a quantised weight holding
        // the four values (quantised with those scales).
        channelScales,
        // The same weight with its scales as float32, or with its zero
        // points as int32 (the layout given to them), which libtorch copies
        // into float64 and int64 ones as it reads the archive.
        channelFloatScales,
        channelIntZeroPoints,
        // A sparse weight holding the four values (the layout is not used).
        sparse,
    };

    // In elements of the tensor the layout is given to.
    struct Layout {
        std::vector<std::int64_t> sizes { 4 };
        std::vector<std::int64_t> strides { 1 };
        std::int64_t offset = 0;
    };

    // Creates `compiledModelFolder` and writes its "model.pt". Throws
    // PlatformError (domain "MLModel") when the folder cannot be written.
    static void write(const std::filesystem::path& compiledModelFolder, Place place, const Layout& layout);
    // With the sound layout.
    static void write(const std::filesystem::path& compiledModelFolder, Place place);

    // Writes the model of Place::attribute whose weight is, instead, the
    // value that the pickle opcodes `pickledValue` push: its "data.pkl" holds
    // the module's object with the attributes "training" (true) and "w" (that
    // value), opcodes a test can make of any shape or depth.
    static void writeHolding(const std::filesystem::path& compiledModelFolder, const std::string& pickledValue);

    // Writes the model of writeHolding whose attribute "w" is declared
    // `type` ("List[Tensor]", "__torch__.A": as an archive's code declares
    // it) rather than Tensor, its code file holding `classes` (classes of
    // "__torch__", as an archive's code file writes them) after the model's
    // class; its forward returns its inputs.
    static void writeDeclaring(const std::filesystem::path& compiledModelFolder, const std::string& type,
        const std::string& pickledValue, const std::string& classes = "");

    // Writes the model of Place::attribute whose forward runs, instead, the
    // statements `body` (indented by four spaces), code a test can make of
    // any shape or depth.
    static void writeRunning(const std::filesystem::path& compiledModelFolder, const std::string& body);

    // How an archive keeps a record: as it is, or deflated (as TorchScript's
    // writer keeps code files).
    enum class Storage { stored, deflated };

    // Puts `bytes` in place of the record `name` (its path within the
    // archive's top folder: "constants.pkl") of the folder's "model.pt",
    // kept as `storage` says, every other record as it was (stored).
    static void replaceRecord(const std::filesystem::path& compiledModelFolder, const std::string& name,
        const std::string& bytes, Storage storage = Storage::stored);

    // Adds the record `name` (its path within the archive's top folder,
    // ".data/version" or "padding.pkl", none the archive has yet) to the
    // folder's "model.pt", kept as `storage` says, after every record it
    // holds.
    static void addRecord(const std::filesystem::path& compiledModelFolder, const std::string& name,
        const std::string& bytes, Storage storage = Storage::stored);
};

} // namespace Platform::ml
