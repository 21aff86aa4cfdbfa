/*
 * Turns names from outside into files below a root: each component is cleaned, joined on as text,
 * and the finished path is checked with isInside(). A refusal comes back as an empty string or
 * juce::File(), which callers have to test for.
 */
#include "online/SafeFilePath.h"

namespace
{
juce::String removeControlCharacters (const juce::String& text)
{
    juce::String result;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c >= 0x20 && c != 0x7f)
            result << juce::String::charToString (c);
    }

    return result;
}

juce::File appendComponent (const juce::File& folder, const juce::String& component)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + component);
}
} // namespace

juce::String SafeFilePath::makeComponent (const juce::String& name)
{
    auto component = juce::File::createLegalFileName (removeControlCharacters (name)).trim();

    // Tested after the cleaning, because removed characters can expose a dot name: ".:." loses its
    // colon and becomes "..".
    if (component.isEmpty() || component == "." || component == "..")
        return {};

    return component;
}

juce::File SafeFilePath::childOf (const juce::File& root, const juce::String& relativePath)
{
    if (root == juce::File())
        return {};

    auto file = root;
    bool any = false;

    for (const auto& part : juce::StringArray::fromTokens (relativePath, "/\\", {}))
    {
        // Tells a part to skip from a part to refuse: one that is blank here is passed over, while
        // one that held something but comes back empty from makeComponent() ends the whole path.
        // So "a//./b" gives root/a/b, and "a/../b" gives juce::File().
        const auto trimmed = removeControlCharacters (part).trim();

        if (trimmed.isEmpty() || trimmed == ".")
            continue;

        const auto component = makeComponent (part);

        if (trimmed == ".." || component.isEmpty())
            return {};

        file = appendComponent (file, component);
        any = true;
    }

    if (! any || ! isInside (file, root))
        return {};

    return file;
}

juce::File SafeFilePath::childNamed (const juce::File& root, const juce::String& name)
{
    if (root == juce::File())
        return {};

    // Without separators the name is a single component: "../x" becomes "..x", an ordinary file
    // name in the root.
    const auto component = makeComponent (name.removeCharacters ("/\\"));

    if (component.isEmpty())
        return {};

    const auto file = appendComponent (root, component);
    return isInside (file, root) ? file : juce::File();
}

bool SafeFilePath::isInside (const juce::File& file, const juce::File& root)
{
    return root != juce::File() && file.isAChildOf (root);
}
