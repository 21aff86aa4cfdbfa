/*
 * Draws one pack as a tile with its picture, name, preset count and download progress, and offers
 * buttons to list or download its contents. refresh() finds the picture: it loads the linked file,
 * has the client fetch it when missing, or falls back to an image in the pack's local folder.
 * While a file or pack is on its way, a timer keeps calling refreshAsync, which returns to
 * refresh() on the message thread. node is a handle into shared results, so the text and link
 * getters read it under the ResultsTree lock.
 */
#include "ui/browser/PackItem.h"

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/browser/BrowserLibrary.h"
#include "ui/browser/ItemLinks.h"
#include "ui/browser/ResultsTree.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Without a style sheet the result is null, and the button is then set up without an image.
std::unique_ptr<juce::Drawable> iconCopy (int index)
{
    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
        return sheet->icons[(size_t) index].createCopy();

    return {};
}

// Tiles with these names show no picture, preset count or buttons, and their names aren't looked
// up as folders.
bool isAllOrUser (const juce::String& name) { return name == "All" || name == "User"; }
} // namespace

PackItem::PackItem (juce::ValueTree packNode, API_Adaptor* c, BrowserLibrary& lib, const juce::String& product)
    : node (packNode), client (c), library (lib), productName (product)
{
    setInterceptsMouseClicks (true, true);

    {
        auto off = iconCopy (41);
        viewButton.setImages (off.get());
    }
    viewButton.setTooltip ("Explore");
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
    viewButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
    viewButton.setColour (StyleSheet::controlColourId, juce::Colours::gold);

    {
        auto off = iconCopy (19);
        auto on = iconCopy (14);
        downloadButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    downloadButton.setTooltip ("Download");

    addAndMakeVisible (viewButton);
    addAndMakeVisible (downloadButton);
    viewButton.onClick = [this] { requestContents(); };
    downloadButton.onClick = [this] { downloadClicked(); };

    refreshAsync();
}

PackItem::~PackItem() { stopTimer(); }

juce::String PackItem::getName() const
{
    const juce::ScopedLock sl (ResultsTree::getLock());
    const auto name = node["name"].toString();
    return name.isEmpty() ? node["pack_name"].toString() : name;
}

juce::String PackItem::getLink() const
{
    const juce::ScopedLock sl (ResultsTree::getLock());
    const auto link = node["image_link"].toString();
    return link.isEmpty() ? node["artwork_link"].toString() : link;
}

void PackItem::refreshAsync()
{
    if (! isReadyToRender (this))
        return;

    // The tile can be deleted before the message is delivered; the weak reference is then null and
    // the call does nothing.
    juce::WeakReference<PackItem> weak (this);
    juce::MessageManager::callAsync ([weak]
                                     {
                                         if (auto* item = weak.get())
                                             item->refresh();
                                     });
}

// Works as one step of a polling cycle: each call looks at the file's present state, acts on it
// and starts the timer if there is something to wait for. A later call picks up from there, so it
// can be called at any time on the message thread.
void PackItem::refresh()
{
    const int id = node.hasProperty ("id") ? (int) node["id"] : -1;
    downloadButton.setToggleState (library.isDownloadingPack (id), juce::dontSendNotification);

    const auto link = getLink();

    if (link.isNotEmpty())
    {
        const auto file = API_Adaptor::localFileForURL (juce::URL (link), false);

        // A file that ends early is normal while it is being downloaded, so it is deleted only
        // when the client isn't working on it. The next test then finds it missing and can request
        // it again.
        if (file.existsAsFile() && ! isImageFileComplete (file) && (client == nullptr || ! client->isDownloading (file)))
            file.deleteFile();

        if (! file.existsAsFile())
        {
            // The flag keeps the repeated timer calls from queuing the same download again. It is
            // cleared once the file is there, so a file that disappears later can be requested
            // anew.
            if (! pictureRequested && client != nullptr && file != juce::File())
            {
                client->downloadFile (juce::URL (link));
                pictureRequested = true;
            }

            startTimer (500);
        }
        else if (client != nullptr && client->isDownloading (file))
        {
            startTimer (500);
        }
        else if (! (file == pictureFile && picture.isValid()))
        {
            pictureRequested = false;

            if (juce::ImageFileFormat::findImageFormatForFileExtension (file) != nullptr)
            {
                pictureFile = file;
                picture = juce::ImageFileFormat::loadFrom (file);

                // The file has content but can't be decoded. With it deleted and pictureRequested
                // false, the next timer round asks the client for it again.
                if (! picture.isValid() && file.getSize() > 0)
                {
                    file.deleteFile();
                    startTimer (500);
                }
            }
        }
    }

    if (! picture.isValid())
    {
        const auto folder = findLocalContentFolder();

        if (folder.isDirectory())
        {
            const auto images = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");

            if (! images.isEmpty())
            {
                pictureFile = images.getFirst();
                picture = juce::ImageFileFormat::loadFrom (pictureFile);
            }
        }
    }

    resized();
    repaint();
}

// For a clip pack the folder is returned whether or not it exists, so callers must test
// isDirectory(). Preset folders are returned only when they exist, with the common root tried
// before the user's: plugin "Synth" and pack "Bass" give Synth/Bass under either root.
juce::File PackItem::findLocalContentFolder() const
{
    const auto name = getName();

    juce::String plugin;
    bool clipPack = false;
    {
        // The lock covers just the reads from node and is released before the disk is searched.
        const juce::ScopedLock sl (ResultsTree::getLock());
        plugin = node["plugin"].toString();
        clipPack = node.hasProperty ("producer");
    }

    // An empty name would resolve to the parent folder itself and make its contents look like the
    // pack's.
    if (name.isEmpty() || isAllOrUser (name))
        return {};

    if (clipPack)
        return userSamplesFolder.getChildFile (name);

    if (plugin.isEmpty())
        plugin = productName;

    if (plugin.isEmpty())
        return {};

    for (const auto& root : { commonPresetsFolder, userPresetsFolder })
    {
        const auto folder = root.getChildFile (plugin).getChildFile (name);

        if (folder.isDirectory())
            return folder;
    }

    return {};
}

bool PackItem::hasLocalContent() const
{
    const auto name = getName();

    if (isAllOrUser (name))
        return true;

    if (findLocalContentFolder().isDirectory())
        return true;

    // This is a copy, so the loop needs no lock. It finds packs whose presets are listed under the
    // pack's name although no folder of that name was found.
    const auto entries = library.copyPresetsTree (productName);

    for (auto entry : entries)
        if (entry["pack"].toString() == name)
            return true;

    return userSamplesFolder.getChildFile (name).isDirectory();
}

void PackItem::requestContents()
{
    if (client == nullptr)
        return;

    // The paging state belongs to the client and may still be that of an earlier query, so it goes
    // back to the first page before the new request.
    client->lastQuery.page = 1;
    client->lastQuery.pages = 1;

    bool clipPack = false;
    int id = -1;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        clipPack = node.hasProperty ("producer");
        id = node.hasProperty ("id") ? (int) node["id"] : -1;
    }

    if (clipPack)
        client->searchAudioByPack (id, 1);
    else if (id != -1)
        client->getPresetsByPack (id);
}

void PackItem::downloadClicked()
{
    juce::String plugin;
    int id = -1;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        plugin = node["plugin"].toString();
        id = node.hasProperty ("id") ? (int) node["id"] : -1;
    }

    // The button is a toggle: a click during this pack's download stops it. An id of -1 is
    // harmless here, since downloadPack ignores negative ids.
    if (library.isDownloadingPack (id))
        library.stopPackDownloader();
    else
        library.downloadPack (plugin.isEmpty() ? productName : plugin, id);

    resized();
    // The short interval keeps the progress bar moving; timerCallback stops the timer when there
    // is nothing left to wait for.
    startTimer (100);
}

bool PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    auto shared = getSharedData();
    return shared != nullptr && shared->isDeveloperAccount();
}

void PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    // The developer check is repeated at the drop, so the upload doesn't depend on the drag having
    // been tested before. Of several files, the first is used.
    if (files.isEmpty() || client == nullptr || ! isInterestedInFileDrag (files))
        return;

    const auto& path = files[0];

    if (! (path.endsWith ("png") || path.endsWith ("jpeg") || path.endsWith ("jpg")))
        return;

    bool clipPack = false;
    int id = -1;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        clipPack = node.hasProperty ("producer");
        id = node.hasProperty ("id") ? (int) node["id"] : -1;
    }

    client->updatePackImage (clipPack, id, juce::File (path));

    if (clipPack)
        client->getClipPackInfoById (id);
    else
        client->getPackById (id);
}

void PackItem::timerCallback()
{
    const int id = node.hasProperty ("id") ? (int) node["id"] : -1;
    const bool downloading = library.isDownloadingPack (id);
    const auto link = getLink();
    const bool missing = link.isNotEmpty() && ! API_Adaptor::localFileForURL (juce::URL (link), false).existsAsFile();

    // Stopping comes before refreshAsync, whose work runs later as a message, so a refresh that
    // still has something to wait for can start the timer again.
    if (! downloading && ! missing)
        stopTimer();

    refreshAsync();
    repaint();
}

void PackItem::resized()
{
    const int w = getWidth(), h = getHeight();
    const int id = node.hasProperty ("id") ? (int) node["id"] : -1;
    const bool downloading = library.isDownloadingPack (id);
    // At 240 x 240 the buttons are 30 wide at y = 206, with x = 88 and 122, which leaves 4 pixels
    // between them around the centre. During a download the view button is hidden and the other is
    // centred at 20 x 20.
    const int s = juce::jmin (w / 6, 30);

    viewButton.setBounds (w / 2 - s - 2, h - s - 4, s, s);

    if (downloading)
        downloadButton.setBounds (w / 2 - 10, h - s - 4, 20, 20);
    else
        downloadButton.setBounds (w / 2 + 2, h - s - 4, s, s);

    if (isAllOrUser (getName()))
    {
        viewButton.setVisible (false);
        downloadButton.setVisible (false);
    }
    else
    {
        viewButton.setVisible (selected && ! downloading);
        downloadButton.setVisible (selected);
    }
}

void PackItem::paint (juce::Graphics& g)
{
    updateColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto name = getName();
    const auto text = findColour (StyleSheet::textColourId);
    const auto panel = findColour (StyleSheet::panelColourId);
    const bool special = isAllOrUser (name);

    if (special || ! picture.isValid())
    {
        g.setGradientFill (juce::ColourGradient (panel.withAlpha (0.8f), w / 2.0f, h / 2.0f, panel.withAlpha (0.4f), w, h, true));
        g.fillRect (getLocalBounds());

        if (! special && ! picture.isValid())
            if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            {
                // hasLocalContent can search folders and copy the preset tree, so it is asked just
                // for tiles that have no picture.
                auto path = sheet->icons[hasLocalContent() ? 64u : 55u].getPath();
                const float t = juce::jmin (w, h) * 0.45f;
                path.applyTransform (path.getTransformToScaleToFit ((w - t) / 2.0f, (h - t) / 2.0f, t, t, true));
                g.setColour (text.withAlpha (0.15f));
                g.strokePath (path, juce::PathStrokeType (1.2f));
            }
    }

    if (picture.isValid() && ! special)
    {
        g.setOpacity (selected ? 0.9f : 0.66f);
        // The picture gets a square as wide as the tile, centred vertically: at 100 x 160 it
        // starts at y = 30. Small pictures aren't enlarged.
        g.drawImageWithin (picture, 0, (int) ((h - w) / 2.0f), (int) w, (int) w,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }

    g.setColour (text);
    g.setFont (fontWithKerning (18.0f, juce::Font::bold, 0.075f));
    g.drawFittedText (name, getLocalBounds(), juce::Justification::centred, 1);

    if (! special)
    {
        int count = 0;
        {
            const juce::ScopedLock sl (ResultsTree::getLock());
            // The service's count, or what the results list when they list more.
            count = juce::jmax (node.hasProperty ("preset_count") ? (int) node["preset_count"] : 0,
                                node.getChildWithName ("presets").getNumChildren());
        }

        g.setFont (fontWithKerning (10.0f, juce::Font::italic, 0.075f));
        // The count follows the top of the picture square but stays inside the tile: at 100 x 160
        // it sits at y = 34, while at 200 x 160 the sum is -16 and 4 is used.
        g.drawText (juce::String (count) + " presets", juce::Rectangle<float> (4.0f, juce::jmax (4.0f, h / 2.0f - w / 2.0f + 4.0f), w / 2.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }

    const int id = node.hasProperty ("id") ? (int) node["id"] : -1;

    if (library.isDownloadingPack (id))
    {
        // Limited to 0..1 so that the bar can't leave its frame and the brightness below stays
        // between 0.3 and 0.9.
        const float p = juce::jlimit (0.0f, 1.0f, library.getPackDownloadProgress (id));
        g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.85f));
        g.fillRect (getLocalBounds());
        g.setColour (text);
        g.setFont (fontWithKerning (14.0f, juce::Font::italic, 0.075f));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, false);
        g.setColour (text.withBrightness (p * 0.6f + 0.3f));
        g.drawRect (10.0f, h / 2.0f + 10.0f, w - 20.0f, 15.0f, 1.5f);
        // The fill keeps 3 pixels from the frame on both sides. At a width of 200, half progress
        // gives 90 - 6 = 84 and full progress 174, ending at 187 inside a frame that ends at 190.
        // The outer jmax keeps the width from going negative near the start.
        g.fillRect (13.0f, h / 2.0f + 13.0f, juce::jmax (juce::jmax ((w - 20.0f) * p, 0.0f) - 6.0f, 0.0f), 9.0f);
    }

    drawCanvasSheen (g, *this);

    // Darkens the tile behind the buttons, which are children and so are painted on top
    // afterwards. With the button at y = 206 the fade runs from 196 to 216 and stays dark down to
    // the bottom edge.
    if (downloadButton.isVisible())
    {
        const auto y = (float) downloadButton.getY();
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, y - 10.0f,
                                                 juce::Colours::black.withAlpha (0.66f), 0.0f, y + 10.0f, false));
        g.fillRect (0.0f, y - 10.0f, w, h - (y - 10.0f));
    }

    if (selected)
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (1.0f, 1.0f, w - 2.0f, h - 2.0f, 1.0f);
    }
    else
    {
        // Drawn last, so that the whole tile is dimmed, including its text and any progress bar,
        // and the selected one stands out.
        g.fillAll (juce::Colours::black.withAlpha (0.3f));
    }
}
