/*
 * Tests the editor from opening to closing: which theme seed it applies, how its size follows from
 * the width, when it switches to the mini view, what it stores in the shared settings, and how it
 * treats mouse and keys. Each test that opens an editor first installs a style sheet of its own as
 * the default look-and-feel, then makes the processor, then the editor, so that they are destroyed
 * in the reverse order. Settings are kept by processor name and outlive an editor, so tests that
 * depend on them clear or set them first.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/PixelgrindProcessor.h"
#include "dsp/SwayvaneProcessor.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "core/MySharedData.h"
#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
// A style sheet of the test's own as the default look-and-feel, the previous
// one restored afterwards.
struct ScopedDefaultSheet
{
    // The old default must be read here, before the body replaces it, or there would be nothing to
    // restore.
    ScopedDefaultSheet() : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    }

    // This body runs before the sheet member is destroyed, so the default never points at a dead
    // sheet.
    ~ScopedDefaultSheet() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::Colour getSeed() const { return sheet.findColour (StyleSheet::seedColourId); }

    StyleSheet sheet;
    juce::LookAndFeel* previous;
};

// An effect with a seed of its own that notes the theme's seed when its
// panel is built.
struct SeededEffect : public frametest::TestEffect
{
    explicit SeededEffect (juce::Colour s) : frametest::TestEffect (false), seed (s) {}

    juce::Colour getEditorSeedColour() const override { return seed; }

    juce::Component* createMainComponent() override
    {
        // Called while the editor is being made, so the value noted here shows whether the seed
        // was set before or after the panel was built. It stays transparent if the default is no
        // StyleSheet.
        if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            seedWhenPanelBuilt = sheet->findColour (StyleSheet::seedColourId);

        return frametest::TestEffect::createMainComponent();
    }

    juce::Colour seed;
    juce::Colour seedWhenPanelBuilt;
};
} // namespace

TEST (AP_Editor, ThemeTakesTheEffectsSeedBeforeThePanelIsBuilt)
{
    const juce::Colour startSeed (0xff204060);

    struct Case { const char* name; juce::Colour seed; juce::Colour expected; };
    // juce::Colour() has zero alpha, which stands for an effect without a seed, so the start seed
    // must remain. The dark case shows that a nearly black but opaque colour still counts as a
    // seed.
    const Case cases[] = {
        { "own seed", juce::Colour (0xff3070c0), juce::Colour (0xff3070c0) },
        { "dark seed", juce::Colour (0xff101010), juce::Colour (0xff101010) },
        { "transparent keeps the theme", juce::Colour(), startSeed },
    };

    for (const auto& c : cases)
    {
        ScopedDefaultSheet theme;
        theme.sheet.setSeedColour (startSeed);

        SeededEffect effect (c.seed);
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());

        ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr) << c.name;
        EXPECT_EQ (theme.getSeed(), c.expected) << c.name;
        EXPECT_EQ (effect.seedWhenPanelBuilt, c.expected) << c.name;
        // The palette must follow too, not just the stored seed colour.
        EXPECT_EQ (theme.sheet.findColour (StyleSheet::backgroundColourId),
                   StyleSheet::computePalette (c.expected).background) << c.name;
    }
}

TEST (AP_Editor, ProductsShowThemesOfTheirOwn)
{
    juce::Array<juce::Colour> seeds;

    // Neither processor is made the master, so a seed left in the settings by another test is not
    // read and each product shows its own.
    const auto seedAfterEditor = [] (InternalPlugin& effect)
    {
        ScopedDefaultSheet theme;
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());
        // The seed is copied out before the locals go: the editor closes first, then the previous
        // look-and-feel returns.
        return theme.getSeed();
    };

    PixelgrindProcessor product;
    seeds.add (seedAfterEditor (product));

    SwayvaneProcessor filter;
    seeds.add (seedAfterEditor (filter));

    for (const auto& seed : seeds)
        EXPECT_NE (seed, StyleSheet::getDefaultSeedColour());

    EXPECT_NE (seeds[0], seeds[1]);
}

namespace
{
// A product instance as the plug-in factory makes it (top-level), with the
// editor's settings cleared first.
struct Product
{
    Product()
    {
        // Only a top-level processor reads the stored seed, so the reopening test depends on this
        // call.
        product.setAsMasterProcessor (true);
        clearEditorSettings();
    }

    void clearEditorSettings()
    {
        // A ValueTree is a handle to shared data, so removing properties through this local
        // variable changes the settings the editor will read.
        auto settings = getSharedData()->getSettings (product.getName());
        settings.removeProperty (AP_Editor::widthKey, nullptr);
        settings.removeProperty (AP_Editor::heightKey, nullptr);
        settings.removeProperty (AP_Editor::seedKey, nullptr);
    }

    juce::ValueTree settings() { return getSharedData()->getSettings (product.getName()); }

    std::unique_ptr<AP_Editor> open()
    {
        // The caller owns the editor. The pointer is null if createEditor() makes another type,
        // hence the check after each open().
        return std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (product.createEditor()));
    }

    PixelgrindProcessor product;
};

// An effect whose panel has a size and, optionally, the mini view.
struct PanelEffect : public frametest::TestEffect
{
    PanelEffect (int w, int h, bool mini) : frametest::TestEffect (false), width (w), height (h), miniView (mini)
    {
        // A width stored by an earlier editor of the same name would otherwise decide the opening
        // size.
        getSharedData()->getSettings (getName()).removeProperty (AP_Editor::widthKey, nullptr);
    }

    juce::Component* createMainComponent() override
    {
        auto* panel = new juce::Component ("panel");
        panel->setSize (width, height);

        // The editor learns from this component property that the panel may be shown alone in a
        // small window.
        if (miniView)
            panel->getProperties().set ("miniview", true);

        return panel;
    }

    int width, height;
    bool miniView;
};
} // namespace

TEST (AP_Editor, ProductOpensAt620By328)
{
    ScopedDefaultSheet theme;
    Product p;
    auto editor = p.open();
    ASSERT_NE (editor, nullptr);

    // The panel is 620 x 300; the layout adds the top bar and margins.
    auto& layout = editor->getLayout();
    // The width is 620 plus 4 on either side; the height is 25 above the panel, 300 for it and 4
    // below.
    EXPECT_EQ (layout.getWidth(), 628);
    EXPECT_EQ (layout.getHeight(), 329);
    EXPECT_EQ (editor->getWidth(), 620);
    // From the width: 329 * 620 / 628 is about 324.8, plus 4 is 328.8, cut down to 328.
    EXPECT_EQ (editor->getHeight(), 328);
    EXPECT_FALSE (layout.miniViewActive);
    EXPECT_NEAR (layout.getTransform().mat00, 620.0f / 628.0f, 1.0e-5f);
    ASSERT_NE (editor->getEffectPanel(), nullptr);
    // Panel bounds are in the layout's own coordinates, so the scale does not show in them.
    EXPECT_EQ (editor->getEffectPanel()->getBounds(), juce::Rectangle<int> (4, 25, 620, 300));
}

TEST (AP_Editor, ResizeLimitsAndAspectFollowTheLayout)
{
    struct Case { const char* name; bool mini; int minW, minH; };
    // With a mini view the window may shrink to a quarter of the layout, 157 x 82 after integer
    // division; without one it stops at the layout's full size.
    const Case cases[] = {
        { "mini view", true, 628 / 4, 329 / 4 },
        { "no mini view", false, 628, 329 },
    };

    for (const auto& c : cases)
    {
        ScopedDefaultSheet theme;
        PanelEffect effect (620, 300, c.mini);
        std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (effect.createEditor()));
        ASSERT_NE (editor, nullptr) << c.name;

        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr) << c.name;
        EXPECT_EQ (constrainer->getMinimumWidth(), c.minW) << c.name;
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minH) << c.name;
        // The limits are cut down to whole pixels: 1570 wide and 822 high, from 822.5.
        EXPECT_EQ (constrainer->getMaximumWidth(), (int) (628 * 2.5f)) << c.name;
        EXPECT_EQ (constrainer->getMaximumHeight(), (int) (329 * 2.5f)) << c.name;
        EXPECT_NEAR (constrainer->getFixedAspectRatio(), 628.0 / 329.0, 1.0e-9) << c.name;
        EXPECT_TRUE (editor->isResizable()) << c.name;
    }
}

TEST (AP_Editor, WidthDecidesScaledMiniOrSnappedView)
{
    // Layout 628 x 329; the threshold is 0.985 of its width (618.58). A
    // window snapped back to the layout's size is its scale 1 view, with
    // the 4 pixels under it.
    struct Case
    {
        const char* name;
        bool mini;
        int width;
        bool scaled, miniActive;
        int expectedWidth, expectedHeight;
    };

    // A height of -1 marks the mini view, where the height that was set must stay. In the scaled
    // view the height is computed from the width: 619 gives about 324.3 + 4, so 328.
    const Case cases[] = {
        { "at the threshold", true, 619, true, false, 619, (int) (329.0f * (619.0f / 628.0f) + 4.0f) },
        { "2x", true, 1256, true, false, 1256, 329 * 2 + 4 },
        { "below, mini view", true, 618, false, true, 618, -1 },
        { "quarter, mini view", true, 157, false, true, 157, -1 },
        { "below, no mini view: snaps back", false, 618, true, false, 628, 329 + 4 },
    };

    for (const auto& c : cases)
    {
        ScopedDefaultSheet theme;
        PanelEffect effect (620, 300, c.mini);
        std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (effect.createEditor()));
        ASSERT_NE (editor, nullptr) << c.name;
        auto& layout = editor->getLayout();
        const int heightBefore = editor->getHeight();

        // setSize() does not go through the constrainer, so widths below its minimum reach the
        // editor and its own resizing has to deal with them.
        editor->setSize (c.width, heightBefore);

        EXPECT_EQ (layout.miniViewActive, c.miniActive) << c.name;
        EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.name;

        if (c.expectedHeight >= 0)
            EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.name;
        else
            EXPECT_EQ (editor->getHeight(), heightBefore) << c.name;

        // The scale follows the width the editor ended up with, not the one asked for: the window
        // that snapped back to 628 has scale 1.
        if (c.scaled)
            EXPECT_NEAR (layout.getTransform().mat00, (float) c.expectedWidth / 628.0f, 1.0e-5f) << c.name;
        else
            EXPECT_TRUE (layout.getTransform().isIdentity()) << c.name;

        auto* panel = editor->getEffectPanel();
        ASSERT_NE (panel, nullptr);

        // The mini view shows the panel alone, filling the window.
        if (c.miniActive)
            EXPECT_EQ (panel->getBounds(), editor->getLocalBounds()) << c.name;
        else
            EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (4, 25, 620, 300)) << c.name;
    }
}

TEST (AP_Editor, StoredWidthGivesTheHeightAndIsClampedToTheTallestDisplay)
{
    struct Case { const char* name; int width; int maxHeight; juce::Point<int> expected; };
    // A maxHeight of 0 means no limit. Otherwise the height may take 95% of the display: 3000 wide
    // would be about 1571 high, so it is held at 950 and the width is worked out again from the
    // aspect ratio, giving 1813. The expected values repeat the float arithmetic so that they are
    // cut down alike.
    const Case cases[] = {
        { "no display", 1256, 0, { 1256, (int) (1256.0f / (628.0f / 329.0f)) } },
        { "fits", 1256, 1080, { 1256, (int) (1256.0f / (628.0f / 329.0f)) } },
        { "too tall", 3000, 1000, { (int) ((628.0f / 329.0f) * 0.95f * 1000.0f), 950 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AP_Editor::sizeForWidth (c.width, 628.0f, 329.0f, c.maxHeight), c.expected) << c.name;

    // An empty layout divides nothing by zero.
    EXPECT_EQ (AP_Editor::sizeForWidth (500, 0.0f, 0.0f, 0), juce::Point<int> (500, 500));
}

TEST (AP_Editor, SeedAndWidthSurviveClosingAndReopening)
{
    ScopedDefaultSheet theme;
    Product p;
    const juce::Colour chosen (0xff3a7f2c);

    {
        auto editor = p.open();
        ASSERT_NE (editor, nullptr);
        theme.sheet.setSeedColour (chosen);
        // The height of 500 is not kept: the editor derives its own from the width, about 471.5 +
        // 4, which is 475. The settings are read after the scope ends because closing the editor
        // writes the seed.
        editor->setSize (900, 500);
        EXPECT_EQ (editor->getWidth(), 900);
    }

    EXPECT_EQ (p.settings()[AP_Editor::seedKey].toString(), chosen.toString());
    EXPECT_EQ ((int) p.settings()[AP_Editor::widthKey], 900);
    EXPECT_EQ ((int) p.settings()[AP_Editor::heightKey], (int) (329.0f * (900.0f / 628.0f) + 4.0f));

    // The product's own seed is set before the stored one wins.
    theme.sheet.setSeedColour (StyleSheet::getDefaultSeedColour());
    // The sheet no longer holds the chosen colour, so it can only come back from the settings.
    auto editor = p.open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (theme.getSeed(), chosen);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), (int) (329.0f * (900.0f / 628.0f) + 4.0f));
}

TEST (AP_Editor, StoredSeedIsReadOnlyForTheTopLevelProcessor)
{
    ScopedDefaultSheet theme;
    PixelgrindProcessor embedded; // not top-level
    auto settings = getSharedData()->getSettings (embedded.getName());
    // A stored seed that differs from the processor's own makes it visible if the editor reads it
    // by mistake.
    settings.setProperty (AP_Editor::seedKey, juce::Colour (0xff112233).toString(), nullptr);
    settings.removeProperty (AP_Editor::widthKey, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (embedded.createEditor());
    EXPECT_EQ (theme.getSeed(), embedded.getEditorSeedColour());
    editor = nullptr;

    // Written back at close all the same.
    EXPECT_EQ (settings[AP_Editor::seedKey].toString(), embedded.getEditorSeedColour().toString());
}

TEST (AP_Editor, LiveHoldsEnabledWhileTheMouseIsDown)
{
    struct Case { const char* name; float live; bool holds; };
    // With live on, pressing the mouse turns enabled on inside a gesture, and releasing it turns
    // enabled off and ends the gesture. With live off, neither press nor release touches the
    // parameter.
    const Case cases[] = { { "live", 1.0f, true }, { "not live", 0.0f, false } };

    for (const auto& c : cases)
    {
        ScopedDefaultSheet theme;
        Product p;
        auto editor = p.open();
        ASSERT_NE (editor, nullptr);
        p.product.liveParam.setNormalisedValue (c.live, false);
        p.product.enabledParam.setNormalisedValue (0.0f, false);

        auto* panel = editor->getEffectPanel();
        ASSERT_NE (panel, nullptr);
        // The event belongs to the panel but is handed to the editor directly, so the test does
        // not depend on how mouse events are forwarded.
        const auto down = controltest::mouseEvent (*panel, { 10.0f, 10.0f }, controltest::left, { 10.0f, 10.0f });

        editor->mouseDown (down);
        EXPECT_EQ (p.product.enabledParam.getValue(), c.holds ? 1.0f : 0.0f) << c.name;
        EXPECT_EQ (p.product.enabledParam.isInGesture(), c.holds) << c.name;

        editor->mouseUp (down);
        EXPECT_EQ (p.product.enabledParam.getValue(), 0.0f) << c.name;
        EXPECT_FALSE (p.product.enabledParam.isInGesture()) << c.name;

        p.product.liveParam.setNormalisedValue (0.0f, false);
        p.product.enabledParam.setNormalisedValue (1.0f, false);
    }
}

TEST (AP_Editor, PlainCharacterKeysStayAndOthersReachTheHost)
{
    ScopedDefaultSheet theme;
    Product p;
    auto editor = p.open();
    ASSERT_NE (editor, nullptr);

    // Returning true consumes the key, false lets it travel on. The space bar is let through
    // although it is a character, and so is a letter pressed with ctrl.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::F1Key)));
}
