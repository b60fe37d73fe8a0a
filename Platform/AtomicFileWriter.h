#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace Platform {

// Replaces a file so that a reader sees either the whole old content or the
// whole new one, also across a crash: the bytes go to a temporary file in the
// destination's folder, are flushed to disk, and the temporary file is renamed
// over the destination, after which the folder entry is flushed too.
// Failures throw std::filesystem::filesystem_error with the errno code; the
// destination then keeps its old content and no temporary file is left. Once
// the rename has happened the write counts as done: a folder that cannot be
// flushed afterwards is not reported, since the caller could not undo it.
// Returns the new file's status (a rename keeps inode, size and times), so a
// caller can later tell whether someone else has replaced the file since.
// A process killed before the rename leaves the temporary file behind
// (AtomicFileStaging names it and sweeps it).
class AtomicFileWriter {
public:
    // `permissions` are the new file's exact permissions whatever the
    // process umask, set before any byte is written. The default keeps the
    // file to its owner: what the application writes is the user's data.
    static struct stat write(
        const std::filesystem::path& destination, std::span<const std::uint8_t> data, mode_t permissions = 0600);
};

} // namespace Platform
