#include "Platform/ml/runtime/ComputeThreads.h"

#include <ATen/Context.h>
#include <ATen/Parallel.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <malloc.h>
#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Debian's libtorch does its matrix products in OpenBLAS, whose thread pool
// ignores torch's thread setting; left alone both pools start one thread per
// logical CPU and fight over the cores.
extern "C" void openblas_set_num_threads(int);
extern "C" void* blas_memory_alloc(int);
extern "C" void blas_memory_free(void*);

namespace Platform::ml {

namespace {

// No allocation gets a mapping of its own: every block comes from the heap.
// Inference allocates and frees multi-megabyte tensors on every call, and a
// fresh mapping is faulted in page by page and unmapped again; the process
// spent as long in the kernel as it did computing. A threshold cannot say
// this (glibc caps it at 32 MiB, and one synthesis chunk makes tensors of
// 128 x 69,601 floats by the hundred).
constexpr int kMaximumMappings = 0;
// Compiled oneDNN kernels kept for reuse. Its default, 1,024, let the int8
// Parakeet joint's process grow by 126 MB in 14 s, a kernel for each input
// length and thread count met, until its memory limit, where oneDNN crashes
// rather than failing; 64 kept it under 100 MB with no loss of speed.
constexpr int kOneDnnKernelsKept = 64;
// Freed heap memory kept for reuse before it is handed back to the system, so
// the next prediction does not fault the same pages in again.
constexpr int kTrimThreshold = 512 * 1024 * 1024;

std::atomic<int> configured { 0 };
// A scope's tile threads, 0 outside one.
thread_local int scopeTileThreads = 0;

// Dynamically quantised (int8) modules repack their weights for the engine
// current when they are loaded. oneDNN's kernels use the x86 integer dot
// products; the build's default, QNNPACK, is written for ARM phones.
void useOneDnnForInt8()
{
    const auto& engines = at::globalContext().supportedQEngines();
    if (std::find(engines.begin(), engines.end(), at::QEngine::ONEDNN) != engines.end()) {
        at::globalContext().setQEngine(at::QEngine::ONEDNN);
    }
}

} // namespace

void ComputeThreads::configure(int count)
{
    static std::once_flag once;
    std::call_once(once, [count] {
        const int threads = std::max(1, count);
        configured = threads;
        mallopt(M_MMAP_MAX, kMaximumMappings);
        mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
        // Not libtorch's setter, which also starts the pool of its mobile
        // kernels (a thread for each of `threads`, at every model's start),
        // and which no model here runs; each prediction sets its thread's
        // OpenMP count (see Scope).
        omp_set_num_threads(threads);
        // Graphs run as saved, without the executor's profiling runs: those
        // made the first two predictions of the encoder take several times
        // the steady time, for no steady gain on the CPU.
        torch::jit::setGraphExecutorOptimize(false);
        try {
            at::set_num_interop_threads(1);
        } catch (const std::exception&) {
            // The inter-op pool already ran work in this process and can no
            // longer be resized; it stays as it is.
        }
        openblas_set_num_threads(threads);
        useOneDnnForInt8();
        dnnl_set_primitive_cache_capacity(kOneDnnKernelsKept);
    });
}

int ComputeThreads::count()
{
    const int threads = configured.load();
    return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

ComputeThreads::Scope::Scope(int threads, int tileThreads)
    : outerTileThreads_(scopeTileThreads)
{
    threads = std::max(1, threads);
    // Each thread keeps its own OpenMP count. libtorch sets a thread's count
    // to the process's at its first parallel region, so that goes first; and
    // its own setter also rebuilds the pool of its mobile kernels (a thread
    // started for each, which a process that ran out of memory cannot start),
    // which no model here runs.
    at::internal::lazy_init_num_threads();
    if (omp_get_max_threads() != threads) {
        omp_set_num_threads(threads);
    }
    scopeTileThreads = std::max(1, tileThreads);
}

ComputeThreads::Scope::~Scope()
{
    scopeTileThreads = outerTileThreads_;
}

int ComputeThreads::tileThreads()
{
    return scopeTileThreads > 0 ? scopeTileThreads : count();
}

void ComputeThreads::reserveBlasBuffers(int count)
{
    std::vector<void*> buffers;
    for (int i = 0; i < count; ++i) {
        buffers.push_back(blas_memory_alloc(0));
    }
    for (void* buffer : buffers) {
        blas_memory_free(buffer);
    }
}

} // namespace Platform::ml
