#pragma once

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "core/MySharedData.h"
#include "ui/look/StyleSheetHooks.h"

#include <cstdlib>

namespace benchsupport
{
// HOME (and XDG_CONFIG_HOME) at a temporary folder of the program's own for
// its lifetime, deleted at the end: the process-wide shared data reads and
// writes the data folders under HOME, never a real user's.
struct TemporaryHome
{
    explicit TemporaryHome (const char* folderPrefix)
        : home (juce::File::createTempFile (folderPrefix))
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome() { home.deleteRecursively(); }

    const juce::File home;
};

// Runs the benchmarks named on the command line with a temporary HOME, the
// framework (message manager, shared objects) alive for the whole run and the
// user interface's hooks installed as in the program; 1 for unknown arguments.
inline int runWithFramework (int argc, char** argv, const char* folderPrefix = "pixelgrind-bench")
{
    const TemporaryHome temporaryHome (folderPrefix);
    const juce::ScopedJuceInitialiser_GUI gui;
    StyleSheetHooks::install();
    const auto shared = getSharedData();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace benchsupport
