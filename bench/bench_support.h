// Helpers shared by the benchmark programs: a working folder of their own for the programs that
// store values, and the time per item beside the items per second.
#pragma once

#include "foundation/settings.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace Bench {

// Points the experiment folders at a temporary folder that lives as long as the program.
inline void UseTemporaryWorkingFolder()
{
    static QTemporaryDir folder;
    static const bool ready = [] {
        SetExperimentStagingPath(QDir(folder.path()));
        CreateExperimentFolders();
        return true;
    }();
    (void)ready;
}

// Items per second, and the time per item under the counter's name.
inline void PerItem(benchmark::State& state, quint64 itemsPerIteration, const char* counter)
{
    state.SetItemsProcessed(state.iterations() * qint64(itemsPerIteration));
    state.counters[counter] = benchmark::Counter(double(itemsPerIteration),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Runs the benchmarks the command line asks for, for programs with a main of their own (an
// application object first); 1 for an argument it does not know.
inline int RunAll(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace Bench
