#pragma once

#include <string>
#include <vector>

namespace Platform::ml {

// The settings that libgomp and OpenBLAS read from the environment once,
// while they are loaded: before main(), before any constructor of ours could
// set them. This class is the one place they are written; a program gets
// them in one of two ways:
//  - started by a launcher that adds them and runs the program in its own
//    place (runWithSettings): the application, whose `corvale` executable is
//    such a launcher, and the tests as CTest runs them;
//  - by starting itself once more, before any library has read them
//    (restartWithSettings, from a preinit hook that the test and benchmark
//    programs link). That loads every shared library twice, libtorch among
//    them, so the application never does it.
// The settings, wherever the environment names none:
//  - OMP_WAIT_POLICY=passive: a thread that waits at the end of a parallel
//    region sleeps instead of spinning. The converted encoder runs thousands
//    of small parallel regions per window; with spinning workers, one busy
//    program on the same cores (a video call) made a window forty times
//    slower, and a quiet machine loses little (see asr_real_size_benchmark).
//  - OPENBLAS_CORETYPE=SkylakeX on a processor with the AVX-512 instructions
//    of those kernels: OpenBLAS 0.3.21 does not recognise newer processors
//    (AMD's Zen 5 among them) and falls back to its AVX2 kernels, which made
//    the encoder's matrix products 1.6 times slower.
// A setting the user gave (any OMP_WAIT_POLICY or GOMP_SPINCOUNT, any
// OPENBLAS_CORETYPE) is kept as it is.
class RuntimeEnvironment {
public:
    struct Processor {
        // AVX-512 F, CD, BW, DQ and VL, which OpenBLAS's SkylakeX kernels use.
        bool avx512 = false;
    };

    // The "NAME=value" entries that `environment` (a null-terminated array
    // of "NAME=value" strings) lacks; empty when nothing is missing.
    static std::vector<std::string> missingSettings(const char* const* environment, const Processor& processor);

    static Processor thisProcessor();

    // Whether starting `executable` again keeps the process what it is: not
    // under valgrind (whose tools would not follow) and not when the dynamic
    // loader was run by hand (it would take the first argument for the
    // program).
    static bool mayRestart(const char* const* environment, const std::string& executable);

    // Runs the executable again with the missing settings added, when any are
    // missing and it may; returns only when it does not (or cannot).
    // `environment` is the process's initial one: this runs before the C
    // library has set up getenv and setenv.
    static void restartWithSettings(char** arguments, char** environment);

    // Replaces this process with `program` (a path), given `arguments`
    // (null-terminated, the program's name first) and this process's
    // environment with the missing settings added. Returns only when the
    // program could not be started, with errno telling why.
    static void runWithSettings(const char* program, char** arguments);
};

} // namespace Platform::ml
