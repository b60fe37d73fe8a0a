#pragma once

#include "Platform/testing/ScratchHomes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace Corvale::bench {

// Runs the registered benchmarks with an application object on the calling
// thread, which becomes the GUI thread: timers, coroutines and the event loop
// need one there, in scratch homes of the program's own. Call it first thing
// in main(), with main's own arguments.
inline int runOnGuiThread(int argc, char** argv)
{
    const Platform::testing::ScratchHomes homes;
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace Corvale::bench
