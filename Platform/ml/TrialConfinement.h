#pragma once

#include "Platform/ml/ModelTrialLimits.h"

#include <optional>
#include <string>

namespace Platform::ml {

// What a model's trial (see ModelTrialServer) may do once confined: read
// files, compute, make threads, and write its answer; nothing else. A model
// file is code, so its trial must not be able to act outside itself while it
// finds out what the code does.
//
// - Its standard streams go to /dev/null and every descriptor it inherited is
//   closed but its answer's, which becomes descriptor 3.
// - Limits: processor time, and address space (every mapping counts, shared
//   or not) of what it holds now and `limits.memoryBytes` more; no core
//   dump; it dies with its server.
// - seccomp (required): a list of the system calls it may make. Files open
//   for reading only (no creating, truncating or writing one), memory maps
//   only privately (a shared mapping, of a file or of memory, would reach
//   past the process and its limits), writes go only to the standard
//   streams and the answer, threads but no processes, no signals but to
//   itself, no sockets, no System V or POSIX shared memory, no io_uring, no
//   memfd, no ioctl, no exec. Any other call fails with EPERM.
// - Landlock, where the kernel offers it (Linux 5.13 and later with the
//   security module enabled): no file or folder anywhere may be written,
//   made, removed or renamed, no TCP port bound or connected, and (from
//   Linux 6.12) no signal sent outside it. Without it seccomp alone holds.
class TrialConfinement {
public:
    // Confines the calling process, which must be single-threaded (a trial
    // just forked). Returns why it could not when the system call filter
    // could not be installed (a kernel without seccomp); the process is then
    // half confined and must only answer and exit.
    static std::optional<std::string> confine(int answer, const ModelTrialLimits& limits);

    // The descriptor the answer is written to once confined.
    static constexpr int answerDescriptor = 3;
};

} // namespace Platform::ml
