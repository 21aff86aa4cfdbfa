/*
 * Feeds paths and names from outside to SafeFilePath and checks which file under a root comes
 * back. childOf keeps the folders of a path, while childNamed makes one file name of its whole
 * input. Both answer with an empty File when they refuse, and also when the root itself is empty.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/SafeFilePath.h"
#include "tests/core/ScopedTempFolder.h"

TEST (SafeFilePath, KeepsEveryPathFromOutsideInsideItsRoot)
{
    ScopedTempFolder temp ("SafeFilePathTest");
    const auto root = temp.folder.getChildFile ("Downloads");

    struct Case
    {
        const char* path;
        const char* expected; // relative to the root; nullptr: refused
    };

    // Cleaning has to come before the check for "..": "a/..?/x" holds no ".." part until the
    // question mark is removed, then becomes "a/../x" and is refused.
    const Case cases[] = {
        { "API/Media/1/kick.wav", "API/Media/1/kick.wav" },
        { "/API/Media/kick.wav", "API/Media/kick.wav" },       // leading separators stripped
        { "//etc//passwd", "etc/passwd" },
        { "./a/./b", "a/b" },
        { "a\\b\\c.wav", "a/b/c.wav" },                        // backslashes separate too
        { "a/b?:*|<>\"c.wav", "a/bc.wav" },                    // illegal characters removed
        { "a/\x01\x1f" "b.wav", "a/b.wav" },                   // control characters removed
        { "~", "~" },                                          // not the home folder
        { "~root/.ssh/authorized_keys", "~root/.ssh/authorized_keys" },
        { "a/ .. /b", nullptr },                               // ".." with blanks around
        { "../x", nullptr },
        { "a/../../x", nullptr },
        { "a/..", nullptr },
        { "..\\..\\x", nullptr },
        { "a/..?/x", nullptr },                                // ".." once made legal
        { "", nullptr },
        { "/", nullptr },
        { ".", nullptr },
        { "?", nullptr },                                      // nothing legal left
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto file = SafeFilePath::childOf (root, juce::String::fromUTF8 (c.path));

        if (c.expected == nullptr)
        {
            // The root itself would be a wrong answer here, for example for "" or ".", as callers
            // could take it for a usable file.
            EXPECT_EQ (file, juce::File());
        }
        else
        {
            EXPECT_EQ (file.getRelativePathFrom (root), juce::String (c.expected));
            EXPECT_TRUE (file.isAChildOf (root));
        }
    }
}

TEST (SafeFilePath, OneNameNeverBecomesAPath)
{
    ScopedTempFolder temp ("SafeFilePathTest");
    const auto root = temp.folder;

    struct Case
    {
        const char* name;
        // A nullptr again means refused.
        const char* expected;
    };

    // Separators are dropped instead of splitting the name: "../../etc/passwd" loses its three
    // slashes and becomes "....etcpasswd", an ordinary name directly in the root.
    const Case cases[] = {
        { "Warm Pad.fx", "Warm Pad.fx" },
        { "../../etc/passwd", "....etcpasswd" },
        { "/etc/passwd", "etcpasswd" },
        { "a\\..\\b", "a..b" },
        { "~", "~" },
        { "..", nullptr },
        { " . ", nullptr },
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = SafeFilePath::childNamed (root, c.name);

        // The expected path is joined as text, because getChildFile takes a leading "~" for an
        // absolute path and would leave the root.
        if (c.expected == nullptr)
            EXPECT_EQ (file, juce::File());
        else
            EXPECT_EQ (file, juce::File (root.getFullPathName() + "/" + c.expected));
    }

    EXPECT_EQ (SafeFilePath::childNamed ({}, "x"), juce::File());
    EXPECT_EQ (SafeFilePath::childOf ({}, "x"), juce::File());
}
