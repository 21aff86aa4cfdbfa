/*
 * Tests the small parts of the preset browser without a service or a window: choosing an item's
 * link, spotting cut-off picture files, splitting tags, describing an item, clearing the search
 * text and building the inspector menu. Most tests run a table of cases whose first member names
 * the case in the failure message. Items are plain value trees built by the helper tree(), and
 * mouse events are passed straight to the component.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/ItemLinks.h"
#include "ui/browser/PresetItem.h"
#include "ui/browser/PropertiesBox.h"
#include "ui/browser/SearchBox.h"
#include "ui/browser/SearchCols.h"

using namespace browsertest;

TEST (ItemLinks, AClipsPreviewComesFirstThenTheAssetsLinks)
{
    struct Case { const char* what; juce::ValueTree item; juce::String expected; };

    // A ValueTree is a handle to shared data, so appending to the parameter changes the tree that
    // was passed in; it is returned just to let the table build its items inline.
    auto withAsset = [] (juce::ValueTree item, juce::ValueTree asset)
    {
        item.appendChild (asset, nullptr);
        return item;
    };

    // The cases fix the order of choice: the item's own preview_link beats the asset's
    // download_link, which in turn beats the asset's preview_link. An item's own download_link is
    // used when it has no asset, and without any link the URL is empty.
    const Case cases[] = {
        { "own preview over the asset's download", withAsset (tree ({ { "preview_link", "http://a/p.mp3" } }), tree ({ { "download_link", "http://a/d.wav" } }, "asset")), "http://a/p.mp3" },
        { "the asset's download", withAsset (tree ({}), tree ({ { "download_link", "http://a/d.wav" }, { "preview_link", "http://a/q.mp3" } }, "asset")), "http://a/d.wav" },
        { "the asset's preview", withAsset (tree ({}), tree ({ { "preview_link", "http://a/q.mp3" } }, "asset")), "http://a/q.mp3" },
        { "a preset record's own download", tree ({ { "download_link", "http://a/presets/download_preset/?preset_name=X" } }), "http://a/presets/download_preset/?preset_name=X" },
        { "nothing", tree ({ { "name", "x" } }), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getItemDownloadURL (c.item).toString (true), c.expected) << c.what;
}

TEST (ItemLinks, PictureFilesThatEndEarlyAreIncomplete)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto dir = folder.getFile();

    auto write = [&dir] (const char* name, std::initializer_list<int> head, int fill, std::initializer_list<int> tail)
    {
        juce::MemoryBlock block;

        // Copies one byte from the address of the int, which on a little-endian machine is its
        // lowest one, so 0x89 ends up as that single byte in the file.
        for (int b : head) block.append (&b, 1);
        for (int i = 0; i < fill; ++i) block.append ("x", 1);
        for (int b : tail) block.append (&b, 1);

        auto f = dir.getChildFile (name);
        f.replaceWithData (block.getData(), block.getSize());
        return f;
    };

    // The chunk that closes a PNG stream; a picture whose download stopped early lacks it.
    const std::initializer_list<int> iend { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };
    struct Case { const char* what; juce::File file; bool complete; };
    // Length does not decide: the whole PNG has 4 + 20 + 12 = 36 bytes, the one without IEND has
    // 44. Either the .png name (c.png) or the PNG signature (d.bin) is enough to require the
    // ending. Other formats such as the GIF pass without an end check, while a three-byte or
    // missing file counts as incomplete.
    const Case cases[] = {
        { "a whole PNG", write ("a.png", { 0x89, 'P', 'N', 'G' }, 20, iend), true },
        { "a PNG without IEND", write ("b.png", { 0x89, 'P', 'N', 'G' }, 40, {}), false },
        { "a .png of other bytes is checked the same", write ("c.png", { 1, 2, 3, 4 }, 40, {}), false },
        { "a PNG under another name", write ("d.bin", { 0x89, 'P', 'N', 'G' }, 40, {}), false },
        { "a whole JPEG", write ("e.jpg", { 0xff, 0xd8, 0xff, 0xe0 }, 20, { 0xff, 0xd9 }), true },
        { "a JPEG cut short", write ("f.jpeg", { 0xff, 0xd8, 0xff, 0xe0 }, 20, {}), false },
        { "anything else", write ("g.gif", { 'G', 'I', 'F', '8' }, 20, {}), true },
        { "three bytes", write ("h.png", { 0x89, 'P', 'N' }, 0, {}), false },
        { "missing", dir.getChildFile ("none.png"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isImageFileComplete (c.file), c.complete) << c.what;
}

TEST (PresetItem, TagsSplitAtCommasAndKeepQuotedParts)
{
    // Four commas separate or sit inside the parts here: the one within quotes does not split, the
    // empty part between the double comma is dropped, and quotes and outer spaces are removed,
    // which leaves three tags.
    EXPECT_EQ (PresetItem::splitTags (R"(lofi, "dusty, warm",, pad )"), juce::StringArray ({ "lofi", "dusty, warm", "pad" }));
    EXPECT_TRUE (PresetItem::splitTags ("").isEmpty());
}

TEST (PropertiesBox, DescribesTheItemAndOffersLoadForPresetsAndClips)
{
    struct Case { const char* what; juce::ValueTree item; juce::String line; bool load; };

    // Keeps the parent nodes alive. A child tree does not own its parent, so without this array
    // the parent would vanish when inPack returns and the item would have no pack to read.
    juce::Array<juce::ValueTree> parents;
    auto inPack = [&parents] (juce::ValueTree item, bool namedParent)
    {
        auto parent = namedParent ? tree ({ { "name", "Keys" } }, "pack") : juce::ValueTree ("presets");
        parents.add (parent);
        parent.appendChild (item, nullptr);
        return item;
    };

    // Parts are joined by five spaces, and a part without a value is left out together with its
    // label. The load button depends on the kind of item: a title, a presetName or the type preset
    // brings it up, whereas the plain "object" nodes with just a name do not get it.
    const Case cases[] = {
        { "a clip", tree ({ { "title", "Kick 01" }, { "pack", "Drums" }, { "producer", "Nova" } }), "Kick 01     Pack: Drums     By: Nova", true },
        { "a preset record", tree ({ { "presetName", "Glass" }, { "user", "ann" } }), "Glass     By: ann", true },
        { "a pack", tree ({ { "name", "Drums" } }, "pack"), "Drums", false },
        { "a preset entry of type preset", tree ({ { "name", "X" } }, "preset"), "X", true },
        { "a preset below an unnamed list has no pack part", inPack (tree ({ { "name", "Y" } }), false), "Y", false },
        { "a preset below a named node reads its pack", inPack (tree ({ { "name", "Y" } }), true), "Y     Pack: Keys", false },
        { "nothing", juce::ValueTree(), "", false },
    };

    for (const auto& c : cases)
    {
        PropertiesBox box (nullptr, nullptr);
        box.setSize (500, 40);
        box.setItem (c.item);
        EXPECT_EQ (box.getDescription(), c.line) << c.what;
        EXPECT_EQ (box.getLoadButton().isVisible(), c.load) << c.what;
        // In a box of 500 by 40 the button keeps 10 pixels from the right edge, 500 - 100 - 10 =
        // 390, and is centred vertically, (40 - 30) / 2 = 5. The bounds are checked for hidden
        // buttons too, so the layout must not depend on visibility.
        EXPECT_EQ (box.getLoadButton().getBounds(), juce::Rectangle<int> (390, 5, 100, 30)) << c.what;
    }
}

TEST (SearchBox, AClickOnTheClearSquareEmptiesTheTextAndRestoresThePlaceholder)
{
    SearchBox box ("search", "search");
    box.setSize (200, 30);
    juce::StringArray seen;

    struct Listener : juce::Label::Listener
    {
        explicit Listener (juce::StringArray& s) : seen (s) {}
        void labelTextChanged (juce::Label* l) override { seen.add (l->getText()); }
        juce::StringArray& seen;
    } listener (seen);

    box.addListener (&listener);
    box.setText ("bass", juce::sendNotificationSync);
    EXPECT_FALSE (box.showsPlaceholder());

    // The clear square is as wide as the box is high, so it starts after x = 200 - 30 = 170. A
    // click at exactly 170 still belongs to the text and 171 is the first position tested inside
    // the square.
    box.mouseDown (mouseAt (box, { 170.0f, 10.0f }));
    EXPECT_EQ (box.getText(), "bass");

    box.mouseDown (mouseAt (box, { 171.0f, 10.0f }));
    EXPECT_EQ (box.getText(), "search");
    EXPECT_TRUE (box.showsPlaceholder());
    // The one click on the square notifies twice. Both entries read "search" because the listener
    // asks the label for its text when called, and by then the placeholder is back.
    EXPECT_EQ (seen.joinIntoString ("|"), "bass|search|search");
    // The listener is destroyed before the box, being declared after it, so it has to be removed
    // while both exist.
    box.removeListener (&listener);
}

TEST (SearchCols, TheInspectorListsTheChildrenAndThenTheItemsProperties)
{
    auto item = tree ({ { "name", "Pad" }, { "id", 5 } });
    item.appendChild (tree ({ { "download_link", "http://a/x" } }, "asset"), nullptr);
    const auto menu = SearchCols::makeInspectorMenu (item);

    juce::StringArray texts;

    // Marks entries that have a sub-menu with " >", which lets one string list check both the
    // order of the entries and which of them open further.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text + (it.getItem().subMenu != nullptr ? " >" : ""));

    EXPECT_EQ (texts, juce::StringArray ({ "asset >", "name : Pad", "id : 5" }));
}
