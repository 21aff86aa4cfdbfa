/*
 * Checks the text that CrashLog writes for a crash: an optional line with the signal's name, then
 * the stack frames. The tests call write() directly with a signal number cast to a pointer, so no
 * signal is raised and the process goes on. They call prepare() first, and both use the one log
 * file in the user's data folder, which they delete at the end.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <csignal>

#include "core/Constants.h"
#include "core/CrashLog.h"

TEST (CrashLog, TheLogNamesTheSignalAndListsOneFramePerLine)
{
    EXPECT_EQ (CrashLog::getFile(), userRoot.getChildFile ("crashLog"));
    CrashLog::prepare();
    CrashLog::prepare(); // once is enough; a second call changes nothing

    struct Case { juce::pointer_sized_int signal; const char* firstLine; };
    const Case cases[] = {
        { SIGSEGV, "Crash: SIGSEGV" },
        { SIGABRT, "Crash: SIGABRT" },
        { SIGFPE, "Crash: SIGFPE" },
        { SIGBUS, "Crash: SIGBUS" },
        { 0, nullptr },          // no signal: the frames alone
        { SIGUSR1, nullptr },    // not a crash signal
    };

    for (const auto& c : cases)
    {
        const auto file = CrashLog::getFile();
        // Deleted before each case, so the text read below can only come from this write.
        file.deleteFile();

        CrashLog::write ((void*) c.signal);

        ASSERT_TRUE (file.existsAsFile()) << c.signal;
        const auto text = file.loadFileAsString();
        const auto lines = juce::StringArray::fromLines (text);

        // CR LF between lines, nothing after the last.
        EXPECT_FALSE (text.endsWith ("\n")) << c.signal;
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << c.signal;

        const int firstFrame = c.firstLine != nullptr ? 1 : 0;

        if (c.firstLine != nullptr)
            EXPECT_EQ (lines[0], c.firstLine);

        // At least two frames must follow: three lines or more with a signal name, two or more
        // without.
        ASSERT_GT (lines.size(), firstFrame + 1) << text;

        for (int i = firstFrame; i < lines.size(); ++i)
            EXPECT_TRUE (lines[i].contains ("[0x")) << c.signal << ": " << lines[i];
    }

    CrashLog::getFile().deleteFile();
}

TEST (CrashLog, AnotherWriteReplacesTheLog)
{
    CrashLog::prepare();
    const auto file = CrashLog::getFile();
    // At 10 characters a line this is 100000 characters, so writing over the start without cutting
    // the file would leave old lines behind.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old line\r\n", 10000)));

    CrashLog::write ((void*) (juce::pointer_sized_int) SIGILL);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Crash: SIGILL\r\n"));
    EXPECT_FALSE (text.contains ("old line"));
    file.deleteFile();
}
