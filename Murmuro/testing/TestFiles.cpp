/*
 * Filesystem helpers for tests: whole-file reads and writes in binary mode, and a snapshot of a
 * folder tree as a map from relative path to content.
 */
#include "Murmuro/testing/TestFiles.h"

#include <fstream>
#include <sstream>

namespace Murmuro::testing {

std::string contentOf(const std::filesystem::path& file)
{
    // Binary mode keeps line endings and any other bytes exactly as they are on disk.
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& file, const std::string& content)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

Files filesBelow(const std::filesystem::path& root)
{
    Files files;
    if (!std::filesystem::exists(root)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // Only regular files are taken, so empty folders leave no entry; keys use the
            // platform's separator and are kept in map order.
            files[std::filesystem::relative(entry.path(), root).string()] = contentOf(entry.path());
        }
    }
    return files;
}

} // namespace Murmuro::testing
