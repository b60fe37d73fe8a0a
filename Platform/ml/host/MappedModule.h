#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// A TorchScript archive ("model.pt") opened for import, whose weights stay in
// the file's pages: every tensor of the archive is a view of a private
// mapping of the file (see MappedArchive), which its storage keeps alive;
// nothing is copied and no fresh memory is faulted in for them, so a second
// process, or a second load of the same file, shares the pages the first one
// read. What libtorch parses (code, pickles) is copied out only as it is
// parsed (see ArchiveRecords).
//
// A weight written in place gets a private copy of the pages written, never
// the file. A file replaced by a rename while loaded is fine (the module keeps
// the old file's pages); one written over in place changes the loaded weights
// with it (see MappedArchive).
class MappedModule {
public:
    // Maps the file and finds what will be parsed. Throws PlatformError
    // (domain "MLModel") when the file is not a zip archive, is truncated or
    // corrupted, holds an entry compressed where TorchScript never compresses
    // one, or has a format version libtorch does not read.
    explicit MappedModule(const std::filesystem::path& file);
    ~MappedModule();
    MappedModule(const MappedModule&) = delete;
    MappedModule& operator=(const MappedModule&) = delete;

    // Maps every page of the weights now (see MappedArchive::mapPagesOf),
    // which a module that will run predictions wants before its first one.
    // Throws PlatformError (domain "MLModel") naming the file when it was
    // cut short since it was opened.
    void mapWeightPages() const;

    // The file's size and the bytes of its tensor records.
    std::uint64_t fileBytes() const;
    std::uint64_t tensorBytes() const;

    // Imports the module. Throws PlatformError (domain "MLModel") when a
    // pickle is one that libtorch's reader must not be given (checked before
    // it reads any; see TorchScriptPickle), a code file one its parser must
    // not read (see TorchScriptSource), a tensor is not dense within its
    // stored bytes (anywhere: attributes, lists, tuples, dictionaries,
    // objects' states, constants; see MappedModuleTensors), a value the
    // data gives an object, or a __setstate__, is not of the type its class
    // declares (see PickledValueTypes), its code does what a model may not
    // (checked before any of it runs; see CompiledCodeCheck), or the module
    // cannot be imported. libtorch's importer recurses as deep as the code
    // and values nest: run it on a thread with the stack ModuleLoader gives.
    torch::jit::Module import() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::ml
