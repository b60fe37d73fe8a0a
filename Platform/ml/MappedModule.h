#pragma once

#include <filesystem>

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// Reads a TorchScript archive ("model.pt") whose weights stay in the file's
// pages: every tensor stored uncompressed in the archive (as TorchScript
// stores them) is a view of a private mapping of the file (see
// MappedArchive), which its storage keeps alive; nothing is copied and no
// fresh memory is faulted in for them, so a second process, or a second load
// of the same file, shares the pages the first one read.
//
// A weight written in place gets a private copy of the pages written, never
// the file. A file replaced by a rename while loaded is fine (the module keeps
// the old file's pages); one written over in place changes the loaded weights
// with it (see MappedArchive).
class MappedModule {
public:
    // Throws PlatformError (domain "MLModel") when the file is not a zip
    // archive, is truncated or corrupted, holds a pickle that libtorch's
    // reader must not be given (checked before it reads any; see
    // TorchScriptPickle), holds a tensor that is not dense within its stored
    // bytes (anywhere: attributes, lists, tuples, dictionaries, objects'
    // states, constants; see MappedModuleTensors), or the module cannot be
    // imported.
    static torch::jit::Module read(const std::filesystem::path& file);
};

} // namespace Platform::ml
