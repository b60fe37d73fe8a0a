#pragma once

namespace Platform::ml {

// The threads a model's process computes on (see ModelHost): libtorch's
// intra-op pool (OpenMP) and OpenBLAS's, the tile pool of matrix products
// (see TiledProducts), and what each prediction takes of them, which the
// program decides (see ModelRuntime) and its request carries.
//
// configure(), once, before a model is read (it also sets glibc's allocator
// and the graph executor, see ModelRuntime): `count` threads at most,
// inter-op threads 1, int8 modules on oneDNN, whose compiled kernels it
// keeps a bounded number of.
class ComputeThreads {
public:
    static void configure(int count);

    // The configured count; before configure(), the processors'.
    static int count();

    // While it lives, the calling thread's predictions use `threads` OpenMP
    // threads and share each matrix product's tiles among `tileThreads`.
    class Scope {
    public:
        Scope(int threads, int tileThreads);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int outerTileThreads_;
    };

    // The calling thread's scope's tile threads, else count().
    static int tileThreads();

    // Maps `count` of OpenBLAS's work buffers now (128 MiB of address space
    // each, touched only as used), which it keeps for its calls from then on:
    // it maps one for each call running at once, and one that cannot be
    // mapped (a process at its memory limit) makes it try again without end.
    // So a process whose memory is limited reserves them before the limit,
    // as many as calls may run at once.
    static void reserveBlasBuffers(int count);
};

} // namespace Platform::ml
