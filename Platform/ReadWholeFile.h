#pragma once

#include "Platform/Bytes.h"

#include <filesystem>
#include <string>

namespace Platform {

// The whole content of the file at `path`, read with plain reads (no
// locale, no text conversion). Throws std::filesystem::filesystem_error
// carrying the system's error code when the file can't be opened or read.
std::string readWholeFile(const std::filesystem::path& path);

// The same as bytes.
Bytes readWholeFileBytes(const std::filesystem::path& path);

} // namespace Platform
