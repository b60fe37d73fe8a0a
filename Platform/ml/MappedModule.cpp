#include "Platform/ml/MappedModule.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/MappedArchive.h"

#include <caffe2/serialize/inline_container.h>
#include <caffe2/serialize/read_adapter_interface.h>
#include <torch/csrc/jit/serialization/import_read.h>
#include <torch/csrc/jit/serialization/import_source.h>
#include <torch/csrc/jit/serialization/storage_context.h>
#include <torch/script.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace torch::jit {
// Fills the operator upgraders that older archives' code needs; libtorch
// exports it without installing its header.
TORCH_API void populate_upgraders_graph_map();
} // namespace torch::jit

namespace Platform::ml {

namespace {

const char* const kImportErrorDomain = "MLModel";
// Where TorchScript keeps a module's code and its data archive's tensors,
// within the archive's top folder.
const char* const kCodeFolder = "code/";
const char* const kDataFolder = "data/";

[[noreturn]] void failImport(const std::filesystem::path& file, const std::string& reason)
{
    throw PlatformError(kImportErrorDomain, -1, "Failed to load model " + file.string() + ": " + reason);
}

// The archive's small entries (code, pickles) are read from the mapping.
class MappedReadAdapter final : public caffe2::serialize::ReadAdapterInterface {
public:
    explicit MappedReadAdapter(std::shared_ptr<const MappedArchive> archive)
        : archive_(std::move(archive))
    {
    }

    size_t size() const override { return archive_->size(); }

    size_t read(uint64_t pos, void* buf, size_t n, const char*) const override
    {
        if (pos >= archive_->size()) {
            return 0;
        }
        const size_t count = std::min<uint64_t>(n, archive_->size() - pos);
        std::memcpy(buf, archive_->bytes() + pos, count);
        return count;
    }

private:
    std::shared_ptr<const MappedArchive> archive_;
};

// The top folder every entry of a TorchScript archive lies in ("model/").
std::string topFolder(const MappedArchive& archive, const std::filesystem::path& file)
{
    if (archive.entries().empty()) {
        failImport(file, "the archive is empty");
    }
    const std::string& first = archive.entries().begin()->first;
    const auto slash = first.find('/');
    if (slash == std::string::npos) {
        failImport(file, "not a TorchScript archive");
    }
    return first.substr(0, slash + 1);
}

void releaseArchive(void* context)
{
    delete static_cast<std::shared_ptr<const MappedArchive>*>(context);
}

// A storage over the entry's bytes in the mapping that holds the mapping
// alive. Not resizable: it cannot grow within the file.
c10::Storage storageOver(const MappedArchive::Entry& entry, const std::shared_ptr<const MappedArchive>& archive)
{
    auto* data = const_cast<std::byte*>(entry.data);
    c10::DataPtr pointer(
        data, new std::shared_ptr<const MappedArchive>(archive), &releaseArchive, c10::Device(c10::DeviceType::CPU));
    return c10::Storage(c10::Storage::use_byte_size_t(), entry.size, std::move(pointer), nullptr, false);
}

// Every stored tensor of the data archive, by the key its pickle names it
// with; tensors stored compressed are left for the reader to copy.
std::shared_ptr<torch::jit::DeserializationStorageContext> mappedStorages(
    const std::shared_ptr<const MappedArchive>& archive, const std::string& top)
{
    auto storages = std::make_shared<torch::jit::DeserializationStorageContext>();
    const std::string prefix = top + kDataFolder;
    for (const auto& [name, entry] : archive->entries()) {
        if (entry.stored && name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            storages->addStorage(name.substr(prefix.size()), storageOver(entry, archive));
        }
    }
    return storages;
}

// The source file of a qualified name ("__torch__.a.B" is in
// "code/__torch__/a/B.py"), as TorchScript's own importer finds it, without
// its debug ranges (error messages then name lines of the saved code).
std::shared_ptr<torch::jit::Source> sourceOf(caffe2::serialize::PyTorchStreamReader& reader, const std::string& name)
{
    std::string path = std::string(kCodeFolder) + name;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(std::strlen(kCodeFolder)), path.end(), '.', '/');
    path += ".py";
    if (!reader.hasRecord(path)) {
        return nullptr;
    }
    auto [data, size] = reader.getRecord(path);
    return std::make_shared<torch::jit::Source>(
        std::string(static_cast<const char*>(data.get()), size), path, 1, nullptr);
}

// An object of a saved class from its pickled state: through the class's
// __setstate__ when it has one (packed quantised weights repack here, from
// the mapped weights into memory of their own), else attribute by attribute.
c10::intrusive_ptr<c10::ivalue::Object> objectFrom(const c10::StrongTypePtr& type, c10::IValue state)
{
    const auto classType = type.type_->expect<c10::ClassType>();
    const size_t attributes = classType->numAttributes();
    auto object = c10::ivalue::Object::create(type, attributes);
    if (torch::jit::Function* setState = classType->findMethod("__setstate__")) {
        (*setState)({ object, std::move(state) });
        return object;
    }
    const auto dictionary = std::move(state).toGenericDict();
    for (size_t i = 0; i < attributes; ++i) {
        object->setSlot(i, dictionary.at(classType->getAttributeName(i)));
    }
    return object;
}

// Whether every element of the tensor lies within its storage: the pickle
// gives sizes, strides and offset apart from the bytes they index.
bool withinStorage(const at::Tensor& tensor)
{
    if (!tensor.defined() || tensor.is_quantized() || !tensor.has_storage() || tensor.numel() == 0) {
        return true;
    }
    int64_t last = tensor.storage_offset();
    for (int64_t i = 0; i < tensor.dim(); ++i) {
        if (tensor.stride(i) < 0 || tensor.storage_offset() < 0) {
            return false;
        }
        last += (tensor.size(i) - 1) * tensor.stride(i);
    }
    const auto bytes = (static_cast<uint64_t>(last) + 1) * tensor.element_size();
    return bytes <= tensor.storage().nbytes();
}

void checkTensorsWithinStorage(const torch::jit::Module& module, const std::filesystem::path& file)
{
    for (const auto& attribute : module.named_attributes(/*recurse=*/true)) {
        if (attribute.value.isTensor() && !withinStorage(attribute.value.toTensor())) {
            failImport(file, "tensor " + attribute.name + " lies outside its stored bytes");
        }
    }
}

torch::jit::Module importModule(const std::shared_ptr<const MappedArchive>& archive, const std::filesystem::path& file)
{
    const std::string top = topFolder(*archive, file);
    auto reader
        = std::make_shared<caffe2::serialize::PyTorchStreamReader>(std::make_unique<MappedReadAdapter>(archive));
    torch::jit::populate_upgraders_graph_map();
    auto unit = std::make_shared<torch::jit::CompilationUnit>();
    std::vector<c10::IValue> constants;
    const torch::jit::SourceImporter importer(
        unit, &constants, [&](const std::string& name) { return sourceOf(*reader, name); }, reader->version());
    const torch::jit::TypeResolver resolveType
        = [&](const c10::QualifiedName& name) { return c10::StrongTypePtr(unit, importer.loadType(name)); };
    const torch::jit::ObjLoader loadObject = objectFrom;
    // The constants' tensors (few and small) are read from their own folder;
    // their keys repeat the data archive's, so they take no mapped storage.
    const auto constantTuple
        = torch::jit::readArchiveAndTensors("constants", "", "", resolveType, loadObject, c10::nullopt, *reader)
              .toTuple();
    for (const auto& constant : constantTuple->elements()) {
        constants.push_back(constant.toIValue());
    }
    const c10::IValue data = torch::jit::readArchiveAndTensors("data", "", "", resolveType, loadObject, c10::nullopt,
        *reader, torch::jit::Unpickler::defaultTypeParser, mappedStorages(archive, top));
    if (!data.isObject()) {
        failImport(file, "its data is not a module");
    }
    torch::jit::Module module(data.toObject());
    checkTensorsWithinStorage(module, file);
    return module;
}

} // namespace

torch::jit::Module MappedModule::read(const std::filesystem::path& file)
{
    const auto archive = MappedArchive::open(file);
    try {
        return importModule(archive, file);
    } catch (const PlatformError&) {
        throw;
    } catch (const c10::Error& error) {
        failImport(file, error.what_without_backtrace());
    } catch (const std::exception& error) {
        failImport(file, error.what());
    }
}

} // namespace Platform::ml
