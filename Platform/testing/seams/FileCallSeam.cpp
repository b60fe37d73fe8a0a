/*
 * Routes fsync, fdatasync, rename and unlink, once the linker's --wrap has renamed them, through
 * the hook of the newest FileCallSeam. Constructing a seam swaps its hook into a mutex-guarded
 * shared pointer and keeps the hook it replaced; destruction swaps that one back, which is how
 * seams nest. Each wrapped call copies the current pointer before running the hook, so a seam that
 * ends meanwhile cannot free a hook still running. A thread-local flag sends the hook's own file
 * calls straight to the C library.
 */
#include "Platform/testing/seams/FileCallSeam.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

using Call = Platform::testing::FileCallSeam::Call;

namespace Platform::testing {

namespace {

std::mutex hookMutex;
// Null while no seam lives; every wrapped call then goes straight to the C library.
std::shared_ptr<const FileCallSeam::Hook> currentHook;

std::shared_ptr<const FileCallSeam::Hook> installedHook()
{
    const std::lock_guard lock(hookMutex);
    return currentHook;
}

// Returns the hook that was installed before, which the new seam keeps as its previous_.
std::shared_ptr<const FileCallSeam::Hook> swapHook(std::shared_ptr<const FileCallSeam::Hook> hook)
{
    const std::lock_guard lock(hookMutex);
    currentHook.swap(hook);
    return hook;
}

// Set while this thread runs a hook, whose own calls go straight through.
thread_local bool insideHook = false;

class InsideHook {
public:
    InsideHook() { insideHook = true; }
    ~InsideHook() { insideHook = false; }
    InsideHook(const InsideHook&) = delete;
    InsideHook& operator=(const InsideHook&) = delete;
};

std::filesystem::path pathOfDescriptor(int descriptor)
{
    std::error_code unknown;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), unknown);
}

// `describe` builds the call only when a hook will see it; `real` makes it.
template <typename Describe, typename Real> int throughSeam(Describe describe, Real real)
{
    // A call made from inside a hook skips the lookup, so a hook that flushes, renames or unlinks
    // never re-enters itself.
    const std::shared_ptr<const FileCallSeam::Hook> hook = insideHook ? nullptr : installedHook();
    if (hook) {
        int error = 0;
        {
            const InsideHook inside;
            error = (*hook)(describe());
        }
        // A nonzero errno value fails the call the way the C library would: it returns -1 with
        // errno set, and the real call is never made.
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return real();
}

int flush(int descriptor, int (*real)(int))
{
    return throughSeam(
        [&] {
            // fsync and fdatasync are given only a descriptor, so the path is read from
            // /proc/self/fd; if that link cannot be read, the path is left empty.
            return Call { Call::Kind::flush, pathOfDescriptor(descriptor), {} };
        },
        [&] { return real(descriptor); });
}

const char* nameOf(Call::Kind kind)
{
    switch (kind) {
    case Call::Kind::flush:
        return "flush";
    case Call::Kind::rename:
        return "rename";
    case Call::Kind::unlink:
        return "unlink";
    }
    return "?";
}

} // namespace

FileCallSeam::FileCallSeam(Hook hook)
    : previous_(swapHook(std::make_shared<const Hook>(std::move(hook))))
{
}

FileCallSeam::~FileCallSeam()
{
    swapHook(std::move(previous_));
}

std::ostream& operator<<(std::ostream& stream, const FileCallSeam::Call& call)
{
    stream << nameOf(call.kind) << ' ' << call.path;
    if (call.kind == Call::Kind::rename) {
        stream << " -> " << call.newPath;
    }
    return stream;
}

} // namespace Platform::testing

// The linker's --wrap turns the program's references to fsync into
// references to __wrap_fsync and gives the C library's under __real_fsync;
// likewise for the others.
extern "C" {

int __real_fsync(int descriptor);
int __real_fdatasync(int descriptor);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);

int __wrap_fsync(int descriptor)
{
    return Platform::testing::flush(descriptor, __real_fsync);
}

int __wrap_fdatasync(int descriptor)
{
    return Platform::testing::flush(descriptor, __real_fdatasync);
}

int __wrap_rename(const char* from, const char* to)
{
    return Platform::testing::throughSeam(
        [&] {
            return Call { Call::Kind::rename, from, to };
        },
        [&] { return __real_rename(from, to); });
}

int __wrap_unlink(const char* path)
{
    return Platform::testing::throughSeam(
        [&] {
            return Call { Call::Kind::unlink, path, {} };
        },
        [&] { return __real_unlink(path); });
}

} // extern "C"
