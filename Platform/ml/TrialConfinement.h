#pragma once

#include "Platform/ml/ModelTrialLimits.h"

#include <optional>
#include <string>

namespace Platform::ml {

// What a model's trial (see ModelTrialServer) may do: read the archive it
// opened, compute, make threads, and write its answer; nothing else. A model
// file is code, so its trial must not be able to act outside itself while it
// finds out what the code does. Two steps, both in the trial just forked
// (single-threaded):
//
// limit(), before anything else: its standard streams go to /dev/null
// (standard error too but where the sanitizers report) and every descriptor
// it inherited is closed but its answer's, which becomes answerDescriptor;
// its processor time and address space (every mapping counts, shared or
// not; what it holds now and `limits.memoryBytes` more) are limited; it never
// dumps core and dies with its server.
//
// confine(), once the archive is open and mapped:
// - seccomp (required): a list of the system calls it may make. No file may
//   be opened at all, nor a path looked at; memory is mapped only privately
//   (a shared mapping, of a file or of memory, would reach past the process
//   and its limits); writes go only to the standard streams and the answer;
//   threads but no processes, no signals but to itself, no sockets, pipes,
//   shared memory, io_uring, memfd, ioctl or exec. Any other call fails with
//   EPERM.
// - Landlock, where the kernel offers it (Linux 5.13 and later, with the
//   security module on): no file or folder anywhere may be written, made,
//   removed or renamed, no TCP port bound or connected, and (from Linux 6.12)
//   no signal sent outside it. Without it seccomp alone holds.
class TrialConfinement {
public:
    static void limit(int answer, const ModelTrialLimits& limits);

    // Returns why it could not when the system call filter could not be
    // installed (a kernel without seccomp); the trial must then only answer
    // and exit.
    static std::optional<std::string> confine();

    // The descriptor the answer is written to once limited.
    static constexpr int answerDescriptor = 3;
};

} // namespace Platform::ml
