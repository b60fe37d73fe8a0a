#include "Platform/ml/host/MappedModule.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/host/ArchiveRecords.h"
#include "Platform/ml/host/CompiledCodeCheck.h"
#include "Platform/ml/host/MappedArchive.h"
#include "Platform/ml/host/MappedModuleTensors.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/host/PickledValueTypes.h"
#include "Platform/ml/host/TorchScriptPickle.h"
#include "Platform/ml/host/TorchScriptSource.h"

#include <torch/csrc/jit/serialization/import_source.h>
#include <torch/csrc/jit/serialization/storage_context.h>
#include <torch/csrc/jit/serialization/unpickler.h>
#include <torch/script.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torch::jit {
// Fills the operator upgraders that older archives' code needs; libtorch
// exports it without installing its header.
TORCH_API void populate_upgraders_graph_map();
} // namespace torch::jit

namespace Platform::ml {

namespace {

// Where TorchScript keeps a module's code, and the tensors of its two
// pickles (its data and its code's constants), within the archive's top
// folder.
const char* const kCodeFolder = "code/";
const char* const kData = "data";
const char* const kConstants = "constants";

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

// Every tensor record of the pickle `archiveName`'s folder, where it lies in
// the mapping, by the key its pickle names it with. libtorch would size a
// storage it reads itself by what the pickle says, whatever the record holds;
// these are sized by their bytes.
std::shared_ptr<torch::jit::DeserializationStorageContext> storagesOf(
    const std::string& archiveName, const std::shared_ptr<const MappedArchive>& archive, const ArchiveRecords& records)
{
    auto storages = std::make_shared<torch::jit::DeserializationStorageContext>();
    const std::string folder = records.top() + archiveName + "/";
    for (const auto& [key, size] : records.tensorRecordSizes(archiveName)) {
        storages->addStorage(key, storageOver(*archive->entry(folder + key), archive));
    }
    return storages;
}

// The source file of a qualified name ("__torch__.a.B" is in
// "code/__torch__/a/B.py"), as TorchScript's own importer finds it, without
// its debug ranges (error messages then name lines of the saved code);
// refused when libtorch's parser must not read it (see TorchScriptSource).
std::shared_ptr<torch::jit::Source> sourceOf(
    const ArchiveRecords& records, const std::string& name, const std::filesystem::path& file)
{
    std::string path = std::string(kCodeFolder) + name;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(std::strlen(kCodeFolder)), path.end(), '.', '/');
    path += ".py";
    if (!records.has(path)) {
        return nullptr;
    }
    const std::string code = records.text(path);
    if (const auto fault = TorchScriptSource::firstFault(code)) {
        ModelLoadFailure::raise(file, "refusing to read " + path + ": " + *fault);
    }
    return std::make_shared<torch::jit::Source>(c10::string_view(code.data(), code.size()), path, 1, nullptr);
}

// The pickle `archiveName` ("data" for "data.pkl"), refused when libtorch's
// unpickler must not read it (see TorchScriptPickle), else read by it.
c10::IValue readPickle(const std::string& archiveName, const ArchiveRecords& records, std::uint64_t version,
    const std::shared_ptr<torch::jit::DeserializationStorageContext>& storages,
    const torch::jit::TypeResolver& resolveType, const torch::jit::ObjLoader& loadObject,
    const std::filesystem::path& file)
{
    const std::string record = archiveName + ".pkl";
    const std::string pickle = records.text(record);
    const auto fault = TorchScriptPickle::firstFault(pickle, [&](const std::string& key) {
        return storages->hasStorage(key) ? std::optional<std::uint64_t>(storages->getStorage(key).nbytes())
                                         : std::nullopt;
    });
    if (fault) {
        ModelLoadFailure::raise(file, "refusing to read " + record + ": " + *fault);
    }
    std::size_t position = 0;
    const auto readBytes = [&](char* buffer, std::size_t length) {
        const std::size_t count = std::min(length, pickle.size() - position);
        std::memcpy(buffer, pickle.data() + position, count);
        position += count;
        return count;
    };
    // Every record of the folder is a storage already: one libtorch asks for
    // is missing.
    const auto readRecord = [&](const std::string& key) -> at::DataPtr {
        ModelLoadFailure::raise(file, "the archive has no record " + archiveName + "/" + key);
    };
    torch::jit::Unpickler unpickler(readBytes, resolveType, loadObject, readRecord, c10::nullopt, false,
        torch::jit::Unpickler::defaultTypeParser, storages);
    unpickler.set_version(version);
    return unpickler.parse_ivalue();
}

void checkTensorsWithinTheirBytes(const c10::IValue& value, const std::string& name, const std::filesystem::path& file)
{
    if (const auto outside = MappedModuleTensors::firstOutsideItsBytes(value, name)) {
        ModelLoadFailure::raise(file, "tensor " + *outside + " is not a dense tensor within its stored bytes");
    }
}

// An object of a saved class from its pickled state: through the class's
// __setstate__ when it has one (packed quantised weights repack here, from
// the mapped weights into memory of their own), else attribute by attribute.
// A __setstate__ runs now, as the archive is read: what is compiled of the
// archive's code by then is checked first.
c10::intrusive_ptr<c10::ivalue::Object> objectFrom(
    const c10::StrongTypePtr& type, c10::IValue state, CompiledCodeCheck& codeCheck, const std::filesystem::path& file)
{
    const auto classType = type.type_->expect<c10::ClassType>();
    const std::string name = classType->name()->qualifiedName();
    codeCheck.checkClass(name, "the archive's data");
    const size_t attributes = classType->numAttributes();
    auto object = c10::ivalue::Object::create(type, attributes);
    if (torch::jit::Function* setState = classType->findMethod("__setstate__")) {
        // It reads the state's tensors now, before the module is whole.
        checkTensorsWithinTheirBytes(state, name + ".__setstate__(state)", file);
        PickledValueTypes::checkState(*setState, state, name + ".__setstate__(state)", file);
        codeCheck.checkNewFunctions(*type.cu_);
        codeCheck.checkDrawsNothing(*setState);
        (*setState)({ object, std::move(state) });
        return object;
    }
    const auto dictionary = std::move(state).toGenericDict();
    for (size_t i = 0; i < attributes; ++i) {
        object->setSlot(i, dictionary.at(classType->getAttributeName(i)));
    }
    PickledValueTypes::checkAttributes(object, name, file);
    return object;
}

template <typename Body>
auto failingAsImportError(const std::filesystem::path& file, const Body& body) -> decltype(body())
{
    try {
        return body();
    } catch (const PlatformError&) {
        throw;
    } catch (const c10::Error& error) {
        ModelLoadFailure::raise(file, error.what_without_backtrace());
    } catch (const std::exception& error) {
        ModelLoadFailure::raise(file, error.what());
    }
}

} // namespace

struct MappedModule::Impl {
    std::filesystem::path file;
    std::shared_ptr<const MappedArchive> archive;
    std::unique_ptr<ArchiveRecords> records;
};

MappedModule::MappedModule(const std::filesystem::path& file)
    : impl_(std::make_unique<Impl>())
{
    impl_->file = file;
    impl_->archive = MappedArchive::open(file);
    impl_->records = std::make_unique<ArchiveRecords>(*impl_->archive, file);
}

MappedModule::~MappedModule() = default;

void MappedModule::mapWeightPages() const
{
    for (const auto& [name, entry] : impl_->records->tensorRecords()) {
        impl_->archive->mapPagesOf(entry, impl_->file);
    }
}

std::uint64_t MappedModule::fileBytes() const
{
    return impl_->archive->size();
}

std::uint64_t MappedModule::tensorBytes() const
{
    std::uint64_t total = 0;
    for (const auto& [name, entry] : impl_->records->tensorRecords()) {
        total += entry.size;
    }
    return total;
}

torch::jit::Module MappedModule::import() const
{
    const std::filesystem::path& file = impl_->file;
    const ArchiveRecords& records = *impl_->records;
    const auto& archive = impl_->archive;
    const std::uint64_t version = records.formatVersion();
    return failingAsImportError(file, [&] {
        torch::jit::populate_upgraders_graph_map();
        auto unit = std::make_shared<torch::jit::CompilationUnit>();
        CompiledCodeCheck codeCheck(file);
        std::vector<c10::IValue> constants;
        const torch::jit::SourceImporter importer(
            unit, &constants, [&](const std::string& name) { return sourceOf(records, name, file); }, version);
        const torch::jit::TypeResolver resolveType
            = [&](const c10::QualifiedName& name) { return c10::StrongTypePtr(unit, importer.loadType(name)); };
        const torch::jit::ObjLoader loadObject = [&](const c10::StrongTypePtr& type, c10::IValue state) {
            return objectFrom(type, std::move(state), codeCheck, file);
        };
        const auto read = [&](const std::string& name) {
            return readPickle(
                name, records, version, storagesOf(name, archive, records), resolveType, loadObject, file);
        };
        const c10::IValue constantTuple = read(kConstants);
        const auto& constantValues = constantTuple.toTupleRef().elements();
        for (std::size_t i = 0; i < constantValues.size(); ++i) {
            checkTensorsWithinTheirBytes(constantValues[i], "CONSTANTS.c" + std::to_string(i), file);
            constants.push_back(constantValues[i]);
        }
        const c10::IValue data = read(kData);
        if (!data.isObject()) {
            ModelLoadFailure::raise(file, "its data is not a module");
        }
        // After the whole pickle: its lists and dictionaries can change after
        // an object has taken them.
        checkTensorsWithinTheirBytes(data, "self", file);
        PickledValueTypes::checkAttributes(data, "self", file);
        // Nothing of the module runs before all of its code is checked.
        codeCheck.checkNewFunctions(*unit);
        return torch::jit::Module(data.toObject());
    });
}

} // namespace Platform::ml
