#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Murmuro::testing {

// Relative path below a folder -> file content.
using Files = std::map<std::string, std::string>;

std::string contentOf(const std::filesystem::path& file);

// Creates the missing parent folders first.
void writeFile(const std::filesystem::path& file, const std::string& content);

// Every regular file below `root`, by relative path, with its content; empty
// when `root` does not exist, so a test can assert that nothing was written.
Files filesBelow(const std::filesystem::path& root);

} // namespace Murmuro::testing
