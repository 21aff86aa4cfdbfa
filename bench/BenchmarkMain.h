#pragma once

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "core/MySharedData.h"

namespace benchsupport
{
// Runs the benchmarks named on the command line with the framework (message
// manager, shared objects) alive for the whole run; 1 for unknown arguments.
inline int runWithFramework (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto shared = getSharedData();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace benchsupport
