#pragma once

#include "Platform/ml/ModelHostLimits.h"

#include <optional>
#include <string>
#include <vector>

namespace Platform::ml {

// What a model's process (see ModelHost) may do: read the archive it opened,
// compute, make as many threads as it needs, and read and write its channels
// to the program; nothing else. A model file is code, and libtorch's kernels
// trust their arguments: the model's code may take its process over, which
// then must not be able to act outside itself. Three steps, all in the
// process just forked while it has one thread:
//
// limit(), before anything else: its standard streams go to /dev/null
// (standard error too but where the sanitizers report) and every descriptor
// it inherited is closed but its channels', which become channelDescriptor(0)
// on; its processor time (for the load; see liftProcessorLimit) and address
// space (every mapping counts, shared or not; what it holds now and
// `limits.memoryBytes` more) are limited; the kernel ends it first when memory
// runs out; it never dumps core and dies with its server.
//
// boundTasks(), once the archive is open and mapped (by the program's user,
// who may read it): at most so many tasks (threads) at once, whatever user
// the program runs as. The kernel's limit on tasks, RLIMIT_NPROC, counts all
// of a user's tasks together and never binds root; so the process moves
// into a user namespace of its own, where the count is of its own tasks
// alone, having first given up root for the overflow user ("nobody"), whose
// tasks the kernel counts. In that namespace it holds no right over
// anything outside it (it can no longer raise its limits past their hard
// ones, root or not; the processor time's stays open for
// liftProcessorLimit, so the program watches the load's itself), and
// the filter below keeps it from using those it holds within (a thread in
// namespaces of its own). Without user namespaces (a kernel built without
// them, or a system that allows only root to make them) it cannot be
// bounded, and must then only answer and exit.
//
// confine(), right after, for the rest of its life:
// - seccomp (required), for every thread of the process (those it has, and
//   those it makes): a list of the system calls it may make. No file may be
//   opened at all, nor a path looked at (a descriptor's own status, which
//   glibc's fstat asks for as a path of no characters, is answered by the
//   process's own handler); memory is mapped only privately (a shared
//   mapping, of a file or of memory, would reach past the process and its
//   limits; the channels' areas, which the program made for it, are mapped
//   before limit()); writes go only to the standard streams and the channels;
//   threads but no processes (nor a thread in namespaces of its own), no
//   signals but to itself, no tracing, no sockets, pipes,
//   shared memory, io_uring, memfd, ioctl or exec. Any other call fails with
//   EPERM. Predicting needs nothing a load does not: reading and writing the
//   channels it was given, and their areas.
// - Landlock, where the kernel offers it (Linux 5.13 and later, with the
//   security module on): no file or folder anywhere may be written, made,
//   removed or renamed, no TCP port bound or connected, and (from Linux 6.12)
//   no signal sent outside it. Without it seccomp alone holds.
class ModelHostConfinement {
public:
    static void limit(const std::vector<int>& channels, const ModelHostLimits& limits);

    // Returns why it could not (see above); the process must then only
    // answer and exit.
    static std::optional<std::string> boundTasks(int most);

    // Returns why it could not when the system call filter could not be
    // installed (a kernel without seccomp); the process must then only
    // answer and exit.
    static std::optional<std::string> confine(int channelCount);

    // Once the model has loaded: its predictions take what processor time
    // they take.
    static void liftProcessorLimit();

    // The descriptor of the channel `index` once limited.
    static constexpr int channelDescriptor(int index) { return 3 + index; }
};

} // namespace Platform::ml
