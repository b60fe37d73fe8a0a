#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Platform::ml {

// The code files of a TorchScript archive ("model.pt"), as libtorch's reader
// gives them (TorchScript's writer compresses them), for tests and benchmarks
// that look at what the loader parses.
class ArchiveCode {
public:
    // Each file under the archive's "code/" folder that ends in ".py", by
    // its path within the archive's top folder ("code/__torch__.py").
    // Throws PlatformError (domain "MLModel") when `file` cannot be read.
    static std::map<std::string, std::string> filesOf(const std::filesystem::path& file);
};

} // namespace Platform::ml
