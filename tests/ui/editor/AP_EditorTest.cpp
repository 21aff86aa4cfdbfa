#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/PixelgrindProcessor.h"
#include "dsp/SwayvaneProcessor.h"
#include "tests/core/FrameTestHelpers.h"
#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
// A style sheet of the test's own as the default look-and-feel, the previous
// one restored afterwards.
struct ScopedDefaultSheet
{
    ScopedDefaultSheet() : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    }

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
        EXPECT_EQ (theme.sheet.findColour (StyleSheet::backgroundColourId),
                   StyleSheet::computePalette (c.expected).background) << c.name;
    }
}

TEST (AP_Editor, ProductsShowThemesOfTheirOwn)
{
    juce::Array<juce::Colour> seeds;

    const auto seedAfterEditor = [] (InternalPlugin& effect)
    {
        ScopedDefaultSheet theme;
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());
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
