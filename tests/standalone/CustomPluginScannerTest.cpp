/*
 * Scans plug-in bundles with CustomPluginScanner, mostly in a child process started from the
 * standalone program, so that a crashing plug-in can't take the caller down. The return value
 * tells whether the scan itself worked, and the array holds what was found. One scanner serves
 * several files in turn and replaces a child that crashed. The last test uses the scanner through
 * JUCE's KnownPluginList.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "standalone/CustomPluginScanner.h"

// The scanner child is the built standalone program.
namespace
{
juce::File program()
{
    return juce::File (PIXELGRIND_STANDALONE_BINARY);
}

juce::String ourBundle()
{
    // A VST3 bundle keeps its binary in Contents/<platform>, so two levels up is the bundle that
    // hosts scan.
    return juce::File (PIXELGRIND_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

juce::String crashingBundle()
{
    return juce::File (PIXELGRIND_CRASHING_BUNDLE).getFullPathName();
}
} // namespace

TEST (CustomPluginScanner, FindsThePlugInThroughTheChildProcess)
{
    CustomPluginScanner scanner (true, program());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> results;

    ASSERT_TRUE (scanner.findPluginTypesFor (format, results, ourBundle()));
    ASSERT_EQ (results.size(), 1);
    EXPECT_EQ (results[0]->name, "Pixelgrind");
    EXPECT_EQ (results[0]->pluginFormatName, "VST3");

    // The same child serves the next file.
    results.clear();
    // Finding nothing is no failure: the result is true with an empty list. False is for a child
    // that crashed or did not start.
    EXPECT_TRUE (scanner.findPluginTypesFor (format, results, "/nonexistent/Nothing.vst3"));
    EXPECT_TRUE (results.isEmpty());

    scanner.scanFinished();
}

TEST (CustomPluginScanner, CrashingFileFailsAloneAndTheNextScansInAFreshChild)
{
    // A missing bundle would count as scanned with nothing found, so make sure there is something
    // to crash on.
    ASSERT_TRUE (juce::File (crashingBundle()).isDirectory());

    CustomPluginScanner scanner (true, program());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> results;

    EXPECT_FALSE (scanner.findPluginTypesFor (format, results, crashingBundle()));
    EXPECT_TRUE (results.isEmpty());

    // The same scanner goes on after the crash, with no call in between to reset it.
    ASSERT_TRUE (scanner.findPluginTypesFor (format, results, ourBundle()));
    ASSERT_EQ (results.size(), 1);
    EXPECT_EQ (results[0]->name, "Pixelgrind");
}

TEST (CustomPluginScanner, ChildThatCannotBeStartedFailsTheFile)
{
    CustomPluginScanner scanner (true, juce::File ("/nonexistent/scanner"));
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> results;

    EXPECT_FALSE (scanner.findPluginTypesFor (format, results, ourBundle()));
    EXPECT_TRUE (results.isEmpty());
}

TEST (CustomPluginScanner, ScansInThisProcessOutsideTheStandaloneProgram)
{
    // The test program is no standalone application: the default is in-process.
    CustomPluginScanner scanner;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> results;

    // Only our own bundle is scanned here, since a crash in this process would end the whole test
    // run.
    ASSERT_TRUE (scanner.findPluginTypesFor (format, results, ourBundle()));
    ASSERT_EQ (results.size(), 1);
    EXPECT_EQ (results[0]->name, "Pixelgrind");
}

TEST (CustomPluginScanner, KnownPluginListScansThroughIt)
{
    juce::KnownPluginList list;
    // The list owns the scanner, and puts a file on its blacklist when the scanner returns false.
    list.setCustomScanner (std::make_unique<CustomPluginScanner> (true, program()));
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_TRUE (list.scanAndAddFile (ourBundle(), true, found, format));
    ASSERT_EQ (list.getNumTypes(), 1);
    EXPECT_EQ (list.getTypes()[0].name, "Pixelgrind");

    found.clear();
    EXPECT_FALSE (list.scanAndAddFile (crashingBundle(), true, found, format));
    // The failed file adds no type, and the one found earlier stays.
    EXPECT_EQ (list.getNumTypes(), 1);
}
