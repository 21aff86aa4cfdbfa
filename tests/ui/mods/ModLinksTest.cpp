/*
 * Runs toggleModLink() on one parameter and one wave modulator, from a table of starting links
 * with and without the toggle flag. The outcome is read from both sides, the modulator's link list
 * and the parameter's link count, because the two must agree. A second test passes null for one
 * side and expects the other to stay unlinked.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "tests/core/BareProcessor.h"
#include "ui/mods/ModLinks.h"

TEST (ModLinks, APlainClickLinksAtHalfAndAModifierToggles)
{
    struct Case
    {
        const char* name;
        float existing;   // depth of an existing link; NAN: none
        bool toggle;
        float expected;   // depth afterwards; NAN: no link
        int expectedCount;
    };

    // NaN cannot clash with a real depth, not even 0, but it compares unequal to itself, so the
    // tests below use std::isnan.
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "new link, plain", none, false, 0.5f, 1 },
        { "new link, toggled", none, true, 0.5f, 1 },
        { "existing, plain resets", 0.3f, false, 0.5f, 1 },
        { "existing, toggled away", 0.3f, true, none, 0 },
        { "zero depth, toggled re-arms", 0.0f, true, 0.5f, 1 },
        { "zero depth, plain", 0.0f, false, 0.5f, 1 },
    };

    // A toggle removes a link of depth 0.3, but one of depth 0 is set to 0.5 and kept, so its
    // count stays 1.
    for (const auto& c : cases)
    {
        BareProcessor owner;
        auto& param = owner.hold (std::make_unique<MidiParam> ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
        auto mod = AutoMod::create (AutoMod::waveType);

        if (! std::isnan (c.existing))
            mod->addLink (&param, c.existing);

        toggleModLink (&param, mod, c.toggle);

        const int i = mod->findLink (&param);

        if (std::isnan (c.expected))
            EXPECT_EQ (i, -1) << c.name;
        else
        {
            ASSERT_GE (i, 0) << c.name;
            EXPECT_EQ (mod->getLinks()[i].depth, c.expected) << c.name;
            EXPECT_EQ (mod->getNumLinks(), 1) << c.name;
        }

        EXPECT_EQ (param.getValueObject()->linkCount.load(), c.expectedCount) << c.name;
        mod->removeAllLinks();
    }
}

TEST (ModLinks, NothingHappensWithoutAParameterOrModulator)
{
    BareProcessor owner;
    auto& param = owner.hold (std::make_unique<MidiParam> ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    toggleModLink (&param, nullptr, false);
    EXPECT_EQ (param.getValueObject()->linkCount.load(), 0);

    auto mod = AutoMod::create (AutoMod::waveType);
    toggleModLink (nullptr, mod, false);
    EXPECT_EQ (mod->getNumLinks(), 0);
}
