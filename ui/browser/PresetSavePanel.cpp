/*
 * Fills a form from the processor's preset information and saves the sound from it. The
 * constructor reads title, pack, tags and comments, and builds the pack list from the folders
 * LibraryManager lists. save goes the other way: it checks the title, writes the fields into
 * freshly read information, merges that into the processor, has the file written, and then uploads
 * and imports it. A developer account may choose the pack; other accounts get User.
 */
#include "ui/browser/PresetSavePanel.h"

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "ui/browser/ShutdownGuard.h"
#include "ui/look/DisplayWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

namespace
{
const juce::String titlePlaceholder ("name");

bool isLoggedIn()
{
    auto shared = getSharedData();
    // Without shared data the account id decides, and -1 counts as logged out.
    return shared != nullptr ? shared->isLoggedIn() : API_Adaptor::getAccountId() != -1;
}

bool isDeveloper()
{
    auto shared = getSharedData();
    return shared != nullptr && shared->isDeveloperAccount();
}
} // namespace

std::function<void (const juce::String&)> PresetSavePanel::showMessage = [] (const juce::String& text)
{
    showDisplayWindow (text);
};

// Who the preset is by: the logged-in account's name and e-mail.
class PresetSavePanel::UserCard : public ColorShiftingComponent
{
public:
    UserCard() { setName ("user card"); }

    void paint (juce::Graphics& g) override
    {
        updateColours();
        const auto user = API_Adaptor::getUserData();
        auto name = user["user_name"].toString();

        if (name.isEmpty())
            name = user["name"].toString();

        const auto email = user["email"].toString();
        const auto text = findColour (StyleSheet::textColourId);
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.5f));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (text.withAlpha (0.2f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);

        // On a card 100 high, r is 99 high, so 79 is capped to 60 and the disc sits at y 19.5; the
        // text then starts at x 82.
        const float d = juce::jmin (r.getHeight() - 20.0f, 60.0f);
        const auto disc = juce::Rectangle<float> (10.0f, (r.getHeight() - d) / 2.0f, d, d);
        g.setColour (findColour (StyleSheet::controlColourId));
        g.fillEllipse (disc);
        g.setColour (text);
        g.setFont (fontWithKerning (d * 0.45f, juce::Font::bold, 0.075f));
        g.drawText (name.isEmpty() ? juce::String ("?") : name.substring (0, 1).toUpperCase(), disc, juce::Justification::centred, false);

        const auto area = juce::Rectangle<float> (disc.getRight() + 12.0f, 0.0f, r.getWidth() - disc.getRight() - 20.0f, r.getHeight());
        g.setFont (fontWithKerning (14.0f, juce::Font::bold, 0.075f));
        g.drawText (name.isEmpty() ? juce::String ("Not logged in") : name, area.withTrimmedBottom (area.getHeight() / 2.0f),
                    juce::Justification::bottomLeft, true);
        g.setColour (text.withAlpha (0.6f));
        g.setFont (fontWithKerning (12.0f, juce::Font::italic, 0.075f));
        g.drawText (email, area.withTrimmedTop (area.getHeight() / 2.0f + 2.0f), juce::Justification::topLeft, true);
    }
};

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : plugin (p), guard (ShutdownGuard::create (*this))
{
    setName ("save preset");

    if (plugin != nullptr)
    {
        info = plugin->getPresetMeta();

        if (! info.hasProperty ("userId"))
            plugin->refreshCurrentPreset (true);
    }

    // The fallbacks run from preset_name to name to the placeholder, which save refuses.
    auto title = info["preset_name"].toString();

    if (title.isEmpty())
        title = info.hasProperty ("name") ? info["name"].toString() : titlePlaceholder;

    titleEditor.setText (title, false);
    titleEditor.addListener (this);
    addAndMakeVisible (titleEditor);

    addAndMakeVisible (packBox);
    const auto folders = LibraryManager::listPackFolders (plugin != nullptr ? plugin->getName() : juce::String());
    // User is left out of the loop and added last, so it is listed once whether or not its folder
    // exists. Folders Bass, User and Keys give Bass 1, Keys 2 and User 3, and id then still holds
    // User's id for the selection below.
    int id = 1;

    for (const auto& folder : folders)
        if (folder.isNotEmpty() && folder != "User")
            packBox.addItem (folder, id++);

    packBox.addItem ("User", id);

    if (isDeveloper())
    {
        packBox.setEditableText (true);
        const auto wanted = info.hasProperty ("pack") ? info["pack"].toString() : juce::String ("User");

        // A stored pack that is not in the list selects nothing here; save turns an empty box into
        // User.
        for (int i = 0; i < packBox.getNumItems(); ++i)
            if (packBox.getItemText (i) == wanted)
                packBox.setSelectedItemIndex (i, juce::sendNotificationAsync);
    }
    else
    {
        packBox.setEditableText (false);
        packBox.setEnabled (false);
        packBox.setSelectedId (id, juce::dontSendNotification);
    }

    // The words tags and comments double as empty markers: save stores an empty string when it
    // finds them unchanged, so the texts here and there must match.
    tagsEditor.setText (info.hasProperty ("tags") ? info["tags"].toString() : juce::String ("tags"), false);
    addAndMakeVisible (tagsEditor);
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setReturnKeyStartsNewLine (true);
    commentsEditor.setText (info.hasProperty ("comments") ? info["comments"].toString() : juce::String ("comments"), false);
    addAndMakeVisible (commentsEditor);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);
    addAndMakeVisible (saveButton);

    // Must exist before setSize below, whose call to resized dereferences it.
    userCard = std::make_unique<UserCard>();
    addAndMakeVisible (*userCard);

    setSize (defaultWidth, defaultHeight);
    setRepaintsOnMouseActivity (true);
}

PresetSavePanel::~PresetSavePanel()
{
    saveButton.removeListener (this);
    titleEditor.removeListener (this);

    if (guard != nullptr)
        guard->release();
}

PresetSavePanel* PresetSavePanel::show (InternalPlugin* plugin)
{
    if (plugin == nullptr)
        return nullptr;

    auto* panel = new PresetSavePanel (plugin);
    new Screen (new SettingsWindow ("Save Preset", panel, 1.25f));
    return panel;
}

juce::File PresetSavePanel::findSavedFile (InternalPlugin& plugin, const juce::String& name)
{
    const auto folder = userPresetsFolder.getChildFile (plugin.getName());

    if (name.isEmpty() || ! folder.isDirectory())
        return {};

    // Searches the subfolders too, so a file inside a pack folder is found. The comparison is on
    // the whole file name and case-sensitive.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles))
        if (entry.getFile().getFileName() == name + ".fx")
            return entry.getFile();

    return {};
}

juce::String PresetSavePanel::cleanTags (const juce::String& typed)
{
    juce::StringArray tokens, kept;
    tokens.addTokens (typed, ",", "\"");

    // Quotes are kept here, unlike in PresetItem::splitTags, so a comma inside them survives
    // storage: bass, x, "deep, warm" becomes bass,"deep, warm", with x dropped as too short.
    for (auto t : tokens)
        if ((t = t.trim()).length() > 1)
            kept.add (t);

    return kept.joinIntoString (",");
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&) { toFront (true); }

void PresetSavePanel::resized()
{
    // At 300 by 420 the save button ends at y 259 and the card fills 316 to 416. The gaps of 25
    // between the fields leave room for the labels that paint draws.
    const int w = getWidth(), h = getHeight();
    titleEditor.setBounds (10, 30, w - 20, 20);
    packBox.setBounds (10, 75, w - 20, 20);
    tagsEditor.setBounds (10, 120, w - 20, 20);
    commentsEditor.setBounds (10, 165, w - 20, 60);
    saveButton.setBounds (10, commentsEditor.getBottom() + 4, w - 20, 30);
    saveButton.setEnabled (isLoggedIn());
    userCard->setBounds (10, h - 104, w - 20, 100);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.4f));
    g.setFont (fontWithKerning (12.0f, juce::Font::italic, 0.075f));
    // Labels take their place from the fields, so moving a field in resized moves its label along.
    const int x = titleEditor.getX() + 10, w = titleEditor.getWidth() - 20;
    const auto label = [&g, x, w] (const juce::String& text, int y, int h)
    {
        g.drawText (text, x, y, w, h, juce::Justification::centredLeft, false);
    };

    label ("Title ", titleEditor.getY() - 17, 15);
    label ("Pack", packBox.getY() - 15, 15);
    label ("Tags", tagsEditor.getY() - 15, 15);
    label ("Comments ", commentsEditor.getY() - 15, 15);
    label ("Preset by ", userCard->getY() - 16, 16);
}

void PresetSavePanel::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        save();
}

void PresetSavePanel::save()
{
    const auto typed = titleEditor.getText().trim();
    const auto newName = makeDisplayName (typed).trim();

    // An empty title would save ".fx".
    if (typed == titlePlaceholder || newName.isEmpty())
    {
        showMessage ("You must name the preset");
        return;
    }

    // Returns without a message and leaves the form open with its entries.
    if (plugin == nullptr || plugin->isLoadSaveBusy())
        return;

    // Fetched again because the preset may have changed since the form was opened.
    info = plugin->getPresetMeta();

    // A new name makes a new preset, so it must not carry the ids of the old one: Warm Pad saved
    // as Warm Pad 2 loses all four keys, saved as Warm Pad it keeps them. This has to run before
    // name is overwritten below.
    if (newName != info["name"].toString())
        for (auto key : { "id", "AssetId", "userId", "pack_id" })
            info.removeProperty (key, nullptr);

    info.setProperty ("name", newName, nullptr);
    info.setProperty ("preset_name", newName, nullptr);
    info.setProperty ("tags", cleanTags (tagsEditor.getText() == "tags" ? juce::String() : tagsEditor.getText()), nullptr);
    info.setProperty ("group", juce::String(), nullptr);
    info.setProperty ("comments", commentsEditor.getText() == "comments" ? juce::String() : commentsEditor.getText(), nullptr);
    info.setProperty ("pack", packBox.getText().isEmpty() ? juce::String ("User") : packBox.getText(), nullptr);
    info.setProperty ("product_name", plugin->getName(), nullptr);
    // Two decimals, so 1.5 is stored as 1.50.
    info.setProperty ("product_version", juce::String (plugin->getVersionNumber(), 2), nullptr);

    plugin->onContentScan (isDeveloper());
    // savePresetFile takes no arguments, so the form's values reach it through the processor and
    // must be merged first.
    plugin->mergePresetInfo (info, true);
    const auto written = plugin->savePresetFile();
    auto file = findSavedFile (*plugin, newName);

    if (! file.existsAsFile())
        file = written;

    // Nothing to upload or import when no file was written.
    if (! file.existsAsFile())
    {
        showMessage ("Save Failed");
        return;
    }

    plugin->getWebClient().uploadPreset (info, file, false);
    plugin->importPresetFile (file);
    plugin->triggerPresetSearch();
    // Reached only when a preset file exists; the earlier returns leave the form visible so the
    // user can try again.
    setVisible (false);
}
