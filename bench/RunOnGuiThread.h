#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace Corvale::bench {

// Runs the registered benchmarks with an application object on the calling
// thread, which becomes the GUI thread: timers, coroutines and the event loop
// need one there. Call it from main() with main's own arguments.
inline int runOnGuiThread(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace Corvale::bench
