/*
 * Turns product, pack and preset names into paths below a root, and finds, reads, writes and
 * tidies the files there. productFolder, packFolder and presetFile each build on the one before,
 * adding a cleaned component and testing the finished path against the root; an empty juce::File
 * is the failure value passed along that chain. Lookup and clean-up both start from listFiles and
 * compare display forms. No results are kept between calls, so each call works from the disk as it
 * finds it.
 */
#include "library/PresetFiles.h"

#include "core/Constants.h"
#include "online/SafeFilePath.h"

const juce::String PresetFiles::extension (".fx");
const juce::String PresetFiles::fileWildcard ("*.fx");

namespace
{
// Characters that stand for other characters in file-name patterns.
const char* const wildcardCharacters = "*?[]";

// Joined as text because getChildFile takes a component that looks absolute, such as "~Lead" on
// macOS or Linux, as a whole path and drops the folder.
juce::File appendComponent (const juce::File& folder, const juce::String& component)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + component);
}
} // namespace

//==============================================================================
juce::String PresetFiles::fileStemFor (const juce::String& name)
{
    // Leading dots go too: they would hide the file from folder listings.
    const auto stem = SafeFilePath::makeComponent (name.removeCharacters ("/\\").removeCharacters (wildcardCharacters));
    // Removing dots exposes a new first character, so the result is cleaned again.
    return SafeFilePath::makeComponent (stem.trimCharactersAtStart ("."));
}

juce::String PresetFiles::matchKey (const juce::String& name)
{
    // Going through the file stem first gives a requested name and its saved file the same key:
    // "A/B" and "AB" match.
    return makeDisplayName (fileStemFor (name));
}

juce::File PresetFiles::productFolder (const juce::File& root, const juce::String& product)
{
    const auto stem = fileStemFor (product);

    // With an empty root the text join would give a path at the top of the drive.
    if (stem.isEmpty() || root == juce::File())
        return {};

    const auto folder = appendComponent (root, stem);
    return SafeFilePath::isInside (folder, root) ? folder : juce::File();
}

juce::File PresetFiles::packFolder (const juce::File& root, const juce::String& product, const juce::String& pack)
{
    const auto productDir = productFolder (root, product);
    const auto stem = fileStemFor (pack);

    if (productDir == juce::File() || stem.isEmpty())
        return {};

    const auto folder = appendComponent (productDir, stem);
    return SafeFilePath::isInside (folder, root) ? folder : juce::File();
}

juce::File PresetFiles::presetFile (const juce::File& root, const juce::String& product,
                                    const juce::String& pack, const juce::String& name)
{
    const auto folder = packFolder (root, product, pack);
    const auto stem = fileStemFor (name);

    if (folder == juce::File() || stem.isEmpty())
        return {};

    // The extension is added after the emptiness test, so an empty stem is refused instead of
    // giving a file called just ".fx".
    const auto file = appendComponent (folder, stem + extension);
    return SafeFilePath::isInside (file, root) ? file : juce::File();
}

juce::Array<juce::File> PresetFiles::listFiles (const juce::File& folder)
{
    // The list is complete before it is returned, so normaliseNames can rename and delete without
    // disturbing a running directory iteration.
    juce::Array<juce::File> files;

    if (! folder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, fileWildcard, juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        files.add (entry.getFile());

    return files;
}

juce::File PresetFiles::findIn (const juce::File& root, const juce::String& product, const juce::String& name)
{
    const auto key = matchKey (name);
    const auto folder = productFolder (root, product);

    // An empty key would match every file whose own key is empty.
    if (key.isEmpty() || folder == juce::File())
        return {};

    juce::File best;
    juce::Time bestTime;

    for (const auto& file : listFiles (folder))
    {
        if (matchKey (file.getFileNameWithoutExtension()) != key)
            continue;

        const auto time = file.getLastModificationTime();

        // The first match is taken whatever its time; after that only a strictly newer one
        // replaces it. Times 10, 30, 30 select the second file.
        if (best == juce::File() || time > bestTime)
        {
            best = file;
            bestTime = time;
        }
    }

    return best;
}

juce::File PresetFiles::find (const juce::String& product, const juce::String& name)
{
    // Times are compared within one root only, so a user preset wins over a newer machine-wide
    // one.
    const auto user = findIn (userPresetsFolder, product, name);
    return user != juce::File() ? user : findIn (commonPresetsFolder, product, name);
}

//==============================================================================
PresetFiles::ReadResult PresetFiles::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return { {}, "the file does not exist" };

    juce::XmlDocument document (file);
    const auto element = document.getDocumentElement();

    if (element == nullptr)
    {
        const auto why = document.getLastParseError();
        return { {}, why.isNotEmpty() ? "not readable as XML (" + why + ")" : juce::String ("not readable as XML") };
    }

    // An element with attributes but no children is refused here, although it parsed.
    if (element->getNumChildElements() == 0)
        return { {}, "it holds no settings" };

    auto tree = juce::ValueTree::fromXml (*element);

    if (! tree.isValid())
        return { {}, "not a preset" };

    return { tree, {} };
}

bool PresetFiles::write (const juce::ValueTree& preset, const juce::File& target)
{
    if (target == juce::File() || ! preset.isValid())
        return false;

    const auto xml = preset.createXml();

    // createDirectory also makes missing parents and succeeds on an existing folder, so a new pack
    // needs no earlier step.
    if (xml == nullptr || ! target.getParentDirectory().createDirectory())
        return false;

    // XmlElement::writeTo writes a temporary file and then replaces target.
    if (! xml->writeTo (target))
        return false;

    // findIn prefers the newest match, so this time stamp decides between presets of the same
    // name.
    target.setLastModificationTime (juce::Time::getCurrentTime());
    return true;
}

juce::String PresetFiles::dumpText (const juce::ValueTree& tree, int depth)
{
    const auto indent = juce::String::repeatedString ("  ", depth);
    juce::String text;
    text << indent << "<" << tree.getType().toString() << ">\r\n";

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        const auto& value = tree[key];
        text << indent << "  " << key.toString() << " [isObject: " << (value.isObject() ? 1 : 0) << "] = "
             << value.toString().replace ("\n", "\r\n") << "\r\n";
    }

    for (const auto& child : tree)
        text << dumpText (child, depth + 1);

    text << indent << "</" << tree.getType().toString() << ">\r\n";
    return text;
}

void PresetFiles::dumpTree (const juce::ValueTree& tree, const juce::File& file, int depth)
{
    if (file != juce::File())
        file.appendText (dumpText (tree, depth), false, false, nullptr);
}

bool PresetFiles::haveSameContent (const juce::File& a, const juce::File& b)
{
    // A file compared with itself passes, so a caller that deletes must first know that the paths
    // differ. A failed load counts as different.
    if (! a.existsAsFile() || ! b.existsAsFile() || a.getSize() != b.getSize())
        return false;

    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
}

//==============================================================================
PresetFiles::ScanResult PresetFiles::normaliseNames (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    ScanResult result;

    for (auto file : listFiles (folder))
    {
        if (shouldStop != nullptr && shouldStop())
            break;

        const auto stem = file.getFileNameWithoutExtension();
        const auto display = makeDisplayName (stem);

        if (display.isEmpty())
            continue;

        if (stem != display)
        {
            const auto target = file.getSiblingFile (display + extension);

            // moveFileTo replaces an existing target, so an occupied name must be caught here.
            // Where file names ignore case, "lead.fx" and "Lead.fx" compare equal and go on to the
            // rename.
            if (target.existsAsFile() && target != file)
            {
                if (haveSameContent (file, target) && file.deleteFile())
                {
                    // The target is reported on its own turn, so adding it here would list it
                    // twice.
                    result.removed.add (file);
                    continue;
                }

                result.kept.add (file.getFullPathName());
            }
            else if (file.moveFileTo (target))
            {
                file = target;
            }
        }

        // Both arrays grow together: displayNames[i] belongs to files[i].
        result.displayNames.add (display);
        result.files.add (file);
    }

    return result;
}
