/*
 * Keeps named value trees as children of one root and stores each in its own file. The first get
 * of a name reads the file, later ones return the same shared node, and saveAll writes back what
 * get has collected. Reading and writing go through the two static file functions, which can also
 * be used without a store.
 */
#include "core/SettingsStore.h"

#include "core/SafeTreeReader.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

SettingsStore::SettingsStore (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}

juce::ValueTree SettingsStore::get (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const juce::Identifier type (name);
    auto tree = trees.getChildWithName (type);

    if (! tree.isValid())
    {
        // Built anew and filled from the file, so its type is the requested name whatever type the
        // file holds. A missing or damaged file leaves it empty.
        tree = juce::ValueTree (type);
        const auto stored = readTreeFile (getFile (name));

        if (stored.isValid())
        {
            tree.copyPropertiesFrom (stored, nullptr);

            // Copied because a child can belong to only one parent.
            for (auto child : stored)
                tree.appendChild (child.createCopy(), nullptr);
        }

        trees.appendChild (tree, nullptr);
    }

    return tree;
}

bool SettingsStore::save (const juce::String& name, const juce::ValueTree& tree) const
{
    return saveIn (folder, name, tree);
}

bool SettingsStore::saveIn (const juce::File& inFolder, const juce::String& name, const juce::ValueTree& tree)
{
    if (name.isEmpty())
        return false;

    return writeTreeFile (tree, inFolder.getChildFile (name + ".settings"));
}

void SettingsStore::saveAll() const
{
    for (auto child : trees)
        save (child.getType().toString(), child);
}

juce::File SettingsStore::getFile (const juce::String& name) const
{
    return folder.getChildFile (name + ".settings");
}

bool SettingsStore::writeTreeFile (const juce::ValueTree& tree, const juce::File& target, bool ownerOnly)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);

    {
        // The inner scope closes the stream before the replacement below; an open file could not
        // be moved on every platform. Each early return leaves the target untouched.
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

       #if ! JUCE_WINDOWS
        if (ownerOnly && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
            return false;
       #endif

        tree.writeToStream (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

juce::ValueTree SettingsStore::readTreeFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // A damaged file gives no tree rather than a partly read one.
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    return SafeTreeReader::read (data);
}
