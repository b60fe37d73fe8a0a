/*
 * Opens a TorchScript archive with libtorch's PyTorchStreamReader and copies out the bytes of each
 * record under "code/" that ends in ".py", keyed by record name. Any c10::Error from reading is
 * turned into a PlatformError in the "MLModel" domain.
 */
#include "Platform/ml/testing/ArchiveCode.h"

#include "Platform/PlatformError.h"

#include <caffe2/serialize/inline_container.h>

namespace Platform::ml {

std::map<std::string, std::string> ArchiveCode::filesOf(const std::filesystem::path& file)
{
    const std::string folder = "code/";
    const std::string suffix = ".py";
    std::map<std::string, std::string> files;
    try {
        caffe2::serialize::PyTorchStreamReader reader(file.string());
        for (const std::string& name : reader.getAllRecords()) {
            // The name has to be longer than "code/" plus ".py", so a record named just "code/.py"
            // is left out.
            if (name.size() > folder.size() + suffix.size() && name.compare(0, folder.size(), folder) == 0
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                auto [data, size] = reader.getRecord(name);
                files.emplace(name, std::string(static_cast<const char*>(data.get()), size));
            }
        }
    } catch (const c10::Error& error) {
        throw PlatformError(
            "MLModel", -1, "Cannot read model " + file.string() + ": " + error.what_without_backtrace());
    }
    return files;
}

} // namespace Platform::ml
