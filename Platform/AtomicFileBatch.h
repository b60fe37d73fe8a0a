#pragma once

#include "Platform/Bytes.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace Platform {

// Replaces several files at once, each as AtomicFileWriter does (a reader,
// and a crash, find either the whole old content or the whole new one), for
// little more than the cost of one: every content goes to a temporary file
// beside its destination and all of them are flushed to disk together (their
// writeback started at once, then waited for file by file); only then are
// they renamed over their destinations, in the order they were added, and
// each folder renamed into is flushed once. A process killed before its
// renames leaves its temporary files behind (AtomicFileStaging names them and
// sweeps them).
class AtomicFileBatch {
public:
    // `permissions` as for AtomicFileWriter. A destination added twice is
    // written twice, the later content last.
    void add(std::filesystem::path destination, Bytes data, mode_t permissions = 0600);

    bool empty() const noexcept { return files_.empty(); }
    std::size_t size() const noexcept { return files_.size(); }

    // Writes what was added and empties the batch; returns each new file's
    // status in the order added. The first failure throws
    // std::filesystem::filesystem_error with the errno code: a file renamed
    // before it has its new content, every other keeps its old one, and no
    // temporary file is left. A folder that cannot be flushed once the files
    // are in place is not reported, as for AtomicFileWriter.
    std::vector<struct stat> commit();

private:
    struct File {
        std::filesystem::path destination;
        Bytes data;
        mode_t permissions;
    };

    std::vector<File> files_;
};

} // namespace Platform
