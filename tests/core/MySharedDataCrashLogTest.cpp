#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace
{
std::atomic<bool> abortAfterStaticDestructors { false };

// Constructed before, so destroyed after, every static object of the default
// priority: the framework's, and the data folder paths.
struct AbortAfterStaticDestructors
{
    ~AbortAfterStaticDestructors()
    {
        if (abortAfterStaticDestructors.load())
            std::abort();
    }
};

__attribute__ ((init_priority (101))) AbortAfterStaticDestructors abortAtTheVeryEnd;

juce::StringArray crashLogLines()
{
    const auto text = MySharedData::getCrashLogFile().loadFileAsString();
    return juce::StringArray::fromLines (text);
}
} // namespace

TEST (MySharedData, AbortAfterStaticDestructorsWritesTheCrashLogAndEnds)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto file = MySharedData::getCrashLogFile();
    file.deleteFile();

    // The child sets the shared data up (which makes the crash log's path),
    // installs the handler as the standalone program does, and exits; the
    // abort comes after the static destructors. The handler writes the log
    // and the framework ends the process.
    EXPECT_EXIT (
        {
            const auto shared = getSharedData();
            juce::SystemStats::setApplicationCrashHandler (&MySharedData::writeCrashLog);
            abortAfterStaticDestructors = true;
            std::exit (0);
        },
        ::testing::KilledBySignal (SIGKILL), "");

    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Crash: SIGABRT\r\n")) << text;
    EXPECT_FALSE (text.endsWith ("\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A line per frame after the signal's.
    const auto lines = crashLogLines();
    EXPECT_GE (lines.size(), 4) << text;

    for (int i = 1; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].contains ("[0x")) << lines[i];

    file.deleteFile();
}
