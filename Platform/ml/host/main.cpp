// corvale-model-server: the model server (see ModelHostServer), which the
// model loader starts beside the program that loads models and talks to on
// its standard input, a socket. Every model loads and predicts in a process
// it forks.

#include "Platform/ml/host/ModelHostServer.h"

#include <malloc.h>
#include <unistd.h>

int main()
{
    // Every thread of a model's process allocates from glibc's main arena.
    // A thread that predicts gets an arena of its own otherwise, whose heaps
    // are at most 64 MiB and are unmapped the moment they fall free, and
    // whose larger blocks are mapped whatever M_MMAP_MAX says (see
    // ComputeThreads), so its tensors fault their pages in on every
    // prediction again: a diarization with its embedding stage on a worker
    // thread spent 22 s of 64 in the kernel, 1.6 s of 27 with one arena.
    // Set before any thread starts (one that has an arena keeps it). The
    // price is one lock for the allocations glibc's per-thread caches do not
    // serve, which are the large ones.
    mallopt(M_ARENA_MAX, 1);
    // _exit: libtorch's static objects need no teardown, and the server
    // leaves nothing behind to flush.
    _exit(Platform::ml::ModelHostServer::serve(0));
}
