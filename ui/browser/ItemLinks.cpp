/*
 * Resolves a browser item to its link and its local file, and tells from the last bytes of a
 * picture file whether it has arrived whole.
 */
#include "ui/browser/ItemLinks.h"

#include "online/API_Adaptor.h"

juce::URL getItemDownloadURL (const juce::ValueTree& item)
{
    juce::String link;
    const auto asset = item.getChildWithName ("asset");

    if (asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            link = asset["download_link"].toString();
        else if (asset.hasProperty ("preview_link"))
            link = asset["preview_link"].toString();
    }

    // Assigned after the asset's link, so the item's own preview replaces it.
    if (item.hasProperty ("preview_link"))
        link = item["preview_link"].toString();

    if (link.isEmpty() && item.hasProperty ("download_link"))
        link = item["download_link"].toString();

    return link.isEmpty() ? juce::URL() : juce::URL (link);
}

juce::File getItemLocalFile (const juce::ValueTree& item)
{
    const auto url = getItemDownloadURL (item);

    if (url.isEmpty())
        return item.hasProperty ("path") ? juce::File (item["path"].toString()) : juce::File();

    return API_Adaptor::localFileForURL (url, false);
}

bool isImageFileComplete (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() < 4)
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::uint8 head[4] {};

    if (in.read (head, 4) != 4)
        return false;

    const auto ext = file.getFileExtension().toLowerCase();
    const auto size = file.getSize();

    // The extension counts as well as the signature, so a ".png" file with a damaged start must
    // still pass the end test.
    const bool png = (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') || ext == ".png";
    const bool jpeg = (head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) || ext == ".jpg" || ext == ".jpeg";

    if (png)
    {
        if (size < 12)
            return false;

        juce::uint8 tail[12] {};

        // The closing IEND chunk is 12 bytes: 4 of length, 4 of type and 4 of checksum. In a
        // 100-byte file the read starts at 88 and the type is in tail[4] to tail[7]. A tail that
        // can't be read counts as complete, which matters because PackItem deletes files that fail
        // this check.
        if (! in.setPosition (size - 12) || in.read (tail, 12) != 12)
            return true;

        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }

    if (jpeg)
    {
        juce::uint8 tail[2] {};

        if (! in.setPosition (size - 2) || in.read (tail, 2) != 2)
            return true;

        return tail[0] == 0xff && tail[1] == 0xd9;
    }

    return true;
}
