// Renders the preset browser and the save panel with local presets and
// writes their pictures to <build>/screenshots (1x and 2x, the product's
// seed colour and a light one).
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "core/UiHooks.h"
#include "online/API_Adaptor.h"
#include "tests/core/PresetTestHelpers.h"
#include "tests/ui/ScreenshotHelpers.h"
#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/PresetBrowserLayout.h"
#include "ui/browser/PresetSavePanel.h"
#include "ui/look/StyleSheet.h"

namespace
{
using screenshot::distinctColours;
using screenshot::write;
// Draws a cover picture of 120 by 120 pixels and saves it as a PNG. The folder is created first
// because a file stream cannot open a file in a folder that does not exist; the stream is flushed
// and closed when the function returns.
void writeCover (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 120, 120, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.3f), 0, 0, colour.darker (0.9f), 120, 120, false));
    g.fillAll();
    g.setColour (colour.contrasting (0.3f).withAlpha (0.5f));

    // The rings share the centre (60, 60): for i = 5 the ellipse starts at 60 - 50 = 10 and is 100
    // wide. The ring for i = 0 has no size.
    for (int i = 0; i < 6; ++i)
        g.drawEllipse (60.0f - 10.0f * (float) i, 60.0f - 10.0f * (float) i, 20.0f * (float) i, 20.0f * (float) i, 2.0f);

    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Installs the theme through the UI hooks unless a default style sheet already exists, so tests
// may call it repeatedly. Without hooks it does nothing, and inBothThemes then renders just once.
void ensureTheme()
{
    if (StyleSheet::getDefaultStyleSheet() == nullptr)
        if (auto* hooks = UiHooks::get())
            hooks->installTheme();
}

// Calls render with an empty suffix for the current theme and, if there is a default style sheet,
// again with "-light" after changing its seed colour. The sheet is shared, so the old seed is put
// back and the component told again; otherwise later pictures would come out in the light colours.
template <typename Render>
void inBothThemes (juce::Component& c, Render render)
{
    render ("");

    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
    {
        const auto seed = sheet->findColour (StyleSheet::seedColourId);
        sheet->setSeedColour (juce::Colour (0xffe8dcc0));
        c.sendLookAndFeelChange();
        // The condition is never true, so this simply runs the message loop for 200 ms and gives
        // the component time to react to the new colours before it is drawn.
        browsertest::pump ([] { return false; }, 200);
        render ("-light");
        sheet->setSeedColour (seed);
        c.sendLookAndFeelChange();
    }
}
} // namespace

TEST (PresetBrowserLayout, ScreenshotsShowPacksPresetsTagsAndTheDetails)
{
    ensureTheme();
    // Not top-level: no folder rescan replaces the entries made below.
    presettest::PresetRig rig ("Pixelgrind Shots", false);
    const char* packs[] = { "Dusty Tapes", "Glass Keys", "Broken Radio" };
    const char* names[] = { "Warm Hiss", "Wow And Flutter", "Cassette Drift", "Lo Bit Choir", "Crushed Bells",
                            "Shortwave", "Glass Pad", "Brittle Lead", "Night Drive" };
    const char* tags[] = { "lofi,tape", "warm", "lofi,\"slow, wide\"", "vocal,8bit,dark", "bells", "radio,noise", "pad", "", "drive,bass" };

    for (int p = 0; p < 3; ++p)
        writeCover (rig.productFolder().getChildFile (packs[p]).getChildFile ("cover.png"),
                    juce::Colour::fromHSV (0.08f + 0.27f * (float) p, 0.55f, 0.75f, 1.0f));

    {
        // The entries are created and filled under the records' lock, so other code that takes it
        // cannot meet a half-filled entry. The block ends before the browser is made, because a
        // search that needs the lock could not finish while the test waits for it.
        const juce::ScopedLock sl (rig.getPresetManager().getRecords().getTreeLock());

        for (int i = 0; i < 9; ++i)
        {
            auto entry = rig.getOrCreatePresetEntry (names[i]);
            // The first seven presets go round the three packs: indices 0, 3 and 6 land in "Dusty
            // Tapes", 1 and 4 in "Glass Keys", 2 and 5 in "Broken Radio". Indices 7 and 8 get an
            // empty pack name, so presets without a pack are covered too.
            entry.setProperty ("pack", i < 7 ? juce::String (packs[i % 3]) : juce::String(), nullptr);
            entry.setProperty ("tags", tags[i], nullptr);
            entry.setProperty ("producer", "ann", nullptr);
        }
    }

    PresetBrowserLayout browser (&rig, nullptr);
    browser.setSize (PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight);
    auto& search = browser.getSearchLayout();
    ASSERT_TRUE (browsertest::pump ([&search] { return ! search.isSearching(); }));
    browsertest::pump ([] { return false; }, 300);

    auto& cols = search.getColumns();
    // Only three packs were made above, so the column must hold at least one row besides them.
    ASSERT_GE (cols.getPackColumn().items.size(), 4);

    for (auto* item : cols.getPackColumn().items)
        item->refresh();

    // The first pack with a picture, and its second row, selected.
    for (auto* item : cols.getPackColumn().items)
        if (item->node["name"].toString() == "Dusty Tapes")
            cols.handleMouseDown (browsertest::mouseAt (*item, { 5.0f, 5.0f }));

    // Steps the animation by hand until animate() reports that it is done; the limit of 100 steps
    // keeps a never-ending animation from hanging the test.
    for (int i = 0; i < 100 && cols.getPackColumn().animate(); ++i) {}

    // The next line uses the row at index 1, so two rows are needed; "Dusty Tapes" received three
    // presets.
    ASSERT_GE (cols.getPresetColumn().items.size(), 2);
    cols.handleMouseDown (browsertest::mouseAt (*cols.getPresetColumn().items[1], { 30.0f, 10.0f }));
    ASSERT_TRUE (browser.getDetailsBox().isVisible());
    browsertest::pump ([] { return false; }, 200);

    inBothThemes (browser, [&browser] (const juce::String& suffix)
    {
        const auto shot = browser.createComponentSnapshot (browser.getLocalBounds(), true, 1.0f);
        write (shot, "browser" + suffix);
        write (browser.createComponentSnapshot (browser.getLocalBounds(), true, 2.0f), "browser" + suffix + "@2x");
        // A blank or barely painted picture has few colours, so the count catches a failed
        // rendering without comparing against a stored image.
        EXPECT_GT (distinctColours (shot), 50) << suffix;
    });

    search.getSearchBox().setText ("lofi", juce::sendNotificationSync);
    ASSERT_TRUE (browsertest::pump ([&search] { return ! search.isSearching(); }));
    browsertest::pump ([] { return false; }, 300);
    // The tag "lofi" is on presets 0 and 2, which belong to "Dusty Tapes" and "Broken Radio", so
    // two rows is the least the column can show.
    EXPECT_GE (cols.getPackColumn().items.size(), 2);
    write (browser.createComponentSnapshot (browser.getLocalBounds(), true, 1.0f), "browser-search");

    rig.productFolder().deleteRecursively();
}

TEST (PresetSavePanel, ScreenshotsShowTheFormAndTheUserCard)
{
    ensureTheme();
    presettest::PresetRig rig ("Pixelgrind Shots");
    auto meta = rig.getPresetMeta();
    meta.setProperty ("name", "Cassette Drift", nullptr);
    meta.setProperty ("tags", "lofi,tape", nullptr);
    meta.setProperty ("userId", 7, nullptr);

    // Logged in: the shared data's account record is the clients' too.
    auto shared = getSharedData();
    ASSERT_NE (shared, nullptr);
    auto user = shared->getUserData();
    // A deep copy: user is a handle to the live record, so without createCopy the values to
    // restore would change together with it.
    const auto previous = user.createCopy();
    const auto previousClientRecord = API_Adaptor::getUserData();

    for (auto [k, v] : { std::pair<const char*, juce::var> { "user_name", "ann" }, { "email", "ann@example.com" }, { "id", 7 }, { "userId", 7 } })
        user.setProperty (k, v, nullptr);

    // Hands the same record to the web clients before the panel is made, so that panel and clients
    // see one account, with the id 7 that the preset's meta data names as its user.
    API_Adaptor::setUserData (user);

    PresetSavePanel panel (&rig);
    panel.setSize (PresetSavePanel::defaultWidth, PresetSavePanel::defaultHeight);
    browsertest::pump ([] { return false; }, 100);

    inBothThemes (panel, [&panel] (const juce::String& suffix)
    {
        const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        write (shot, "save-panel" + suffix);
        write (panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f), "save-panel" + suffix + "@2x");
        EXPECT_GT (distinctColours (shot), 20) << suffix;
    });

    EXPECT_TRUE (panel.getSaveButton().isEnabled());
    // copyPropertiesFrom also removes properties the source lacks, so the test's account leaves
    // nothing behind in the shared record.
    user.copyPropertiesFrom (previous, nullptr);
    API_Adaptor::setUserData (previousClientRecord);
    rig.productFolder().deleteRecursively();
}
