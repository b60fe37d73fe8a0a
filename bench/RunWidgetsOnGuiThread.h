#pragma once

#include "Platform/testing/ScratchHomes.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace Corvale::bench {

// Runs the registered benchmarks with a widget application on the calling
// thread, which becomes the GUI thread, in scratch homes of the program's
// own; widgets draw offscreen unless QT_QPA_PLATFORM says otherwise. Call it
// first thing in main(), with main's own arguments.
inline int runWidgetsOnGuiThread(int argc, char** argv)
{
    const Platform::testing::ScratchHomes homes;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace Corvale::bench
