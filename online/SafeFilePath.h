#pragma once

#include <JuceHeader.h>

// Files named by outside input (server replies, download addresses) that can
// only ever lie inside the folder they are meant for.
//
// A relative path is split at '/' and '\'; leading separators, empty
// components and "." are skipped; each component is made a legal file name
// (characters the framework refuses and control characters removed, white
// space trimmed); a ".." (also one that appears only once the component is
// made legal) refuses the whole path. The file is put together by text, not
// with juce::File::getChildFile, which takes "/x" as the absolute /x and
// "~x" as a home folder; the result must then lie inside the root.
//
// Threads: any (no state).
class SafeFilePath
{
public:
    // One component as a legal file name; empty when refused (empty, ".", "..").
    static juce::String makeComponent (const juce::String& name);

    // The file below root that the relative path names; juce::File() when the
    // path is refused or names nothing but the root.
    static juce::File childOf (const juce::File& root, const juce::String& relativePath);

    // root/name for one name from outside (separators inside it are removed,
    // not followed); juce::File() when refused.
    static juce::File childNamed (const juce::File& root, const juce::String& name);

    // True when the file lies strictly inside the root.
    static bool isInside (const juce::File& file, const juce::File& root);

    SafeFilePath() = delete;
};
