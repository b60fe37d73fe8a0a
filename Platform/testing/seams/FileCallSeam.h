#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

namespace Platform::testing {

// Lets a test see, and step into, the C library calls that make a file
// durable or move it: fsync and fdatasync (both a "flush"), rename and
// unlink. A test program gets the seam by linking with
// corvale_use_file_call_seam(<target>) (cmake/CorvaleTargets.cmake): the
// linker then routes these calls, as made by the program's statically linked
// code (our libraries and the tests), through here. Calls made inside a
// shared library, such as std::filesystem::rename in libstdc++, pass beside
// it. While no seam object lives every call goes straight through.
class FileCallSeam {
public:
    struct Call {
        enum class Kind { flush, rename, unlink };

        Kind kind;
        // The file or folder flushed (its descriptor's path in /proc, so
        // without symbolic links), the old name of a rename, or the path
        // unlinked.
        std::filesystem::path path;
        // A rename's new name; empty for the other kinds.
        std::filesystem::path newPath;

        bool operator==(const Call&) const = default;
    };

    // Runs before each call, on the thread that makes it, and decides it: 0
    // lets the call happen, an errno value makes it fail with that error
    // without happening. It may also never return (a child process waiting
    // to be killed there). It must not throw. Calls the hook makes itself go
    // straight through.
    using Hook = std::function<int(const Call&)>;

    // Installs `hook` for the seam's lifetime. Seams nest: the newest
    // decides, and its end brings back the one before. Make and end them on
    // one thread, while the code under test runs or after it has finished.
    explicit FileCallSeam(Hook hook);
    ~FileCallSeam();

    FileCallSeam(const FileCallSeam&) = delete;
    FileCallSeam& operator=(const FileCallSeam&) = delete;

private:
    std::shared_ptr<const Hook> previous_;
};

std::ostream& operator<<(std::ostream& stream, const FileCallSeam::Call& call);

} // namespace Platform::testing
