/*
 * Checks the small view that a ctrl-click on a linkable control opens beneath it. The click needs
 * two things: a factory installed in LinkViewer, and a processor found through the layout that
 * holds the control. The factory then builds the component, which is put on the desktop at the
 * place placeUnder() works out. The factory is shared static state, so a scope object installs it
 * and removes it again.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/core/ParamTestHelpers.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/ParamLinkableComponent.h"

using namespace controltest;

namespace
{
// A layout that names its processor, as an effect's panel does.
struct Layout : juce::Component, ProcessorScope
{
    explicit Layout (InternalPlugin* p) : processor (p) {}
    InternalPlugin* getScopeProcessor() const override { return processor; }
    InternalPlugin* processor;
};

// Installs a factory for the test's length; counts what it built.
struct FactoryScope
{
    // The lambda captures this, so the factory must not outlive the object. The destructor clears
    // it before the members go, and the array then deletes the viewers it owns.
    FactoryScope()
    {
        LinkViewer::setFactory ([this] (InternalPlugin& p, MidiParam& param) -> juce::Component*
        {
            seenProcessor = &p;
            seenParam = &param;
            auto* viewer = new juce::Component ("viewer");
            // The size is set before the viewer is handed over, as the placement depends on it.
            viewer->setSize (120, 40);
            built.add (viewer);
            return viewer;
        });
    }

    ~FactoryScope() { LinkViewer::setFactory ({}); }

    InternalPlugin* seenProcessor = nullptr;
    MidiParam* seenParam = nullptr;
    juce::OwnedArray<juce::Component> built;
};
} // namespace

TEST (LinkViewer, SitsCentredTwoPixelsUnderTheControl)
{
    struct Case { juce::Rectangle<int> control; juce::Point<int> size; juce::Point<int> expected; };
    // First case: x = 100 + (60 - 120) / 2 = 70 and y = 50 + 70 + 2 = 122. In the third, (40 - 41)
    // / 2 is cut to 0, so x stays 10.
    const Case cases[] = {
        { { 100, 50, 60, 70 }, { 120, 40 }, { 70, 122 } },
        { { 0, 0, 61, 10 }, { 20, 5 }, { 20, 12 } },  // whole-number halves
        { { 10, 10, 40, 40 }, { 41, 10 }, { 10, 52 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinkViewer::placeUnder (c.control, c.size), c.expected) << c.control.toString();
}

TEST (LinkViewer, CtrlClickOpensTheViewOfTheLayoutsProcessor)
{
    paramtest::TestProcessor processor (false);
    HostedParam hosted;
    Layout layout (&processor);
    ML_Slider slider (&hosted.param);
    layout.setBounds (0, 0, 200, 200);
    layout.addAndMakeVisible (slider);
    slider.setBounds (20, 30, 60, 70);

    const auto ctrlClick = [&slider]
    {
        Gesture g { slider, { 30.0f, 30.0f }, left.withFlags (juce::ModifierKeys::ctrlModifier) };
        g.press();
        g.release ({ 30.0f, 30.0f }, false);
    };

    // Nothing to open without a factory.
    ctrlClick();
    EXPECT_FALSE (LinkViewer::hasFactory());

    FactoryScope factory;
    ctrlClick();
    ASSERT_EQ (factory.built.size(), 1);
    EXPECT_EQ (factory.seenProcessor, &processor);
    EXPECT_EQ (factory.seenParam, &hosted.param);

    auto* viewer = factory.built[0];
    EXPECT_TRUE (viewer->isOnDesktop());
    EXPECT_TRUE (viewer->isVisible());
    // The viewer is a desktop window, so its position is compared in screen coordinates, not in
    // those of the layout.
    EXPECT_EQ (viewer->getPosition(), LinkViewer::placeUnder (slider.getScreenBounds(), { 120, 40 }));
    EXPECT_EQ (hosted.host.begins, 0) << "a ctrl-click changes no value";

    // A slider outside any layout or editor opens nothing.
    ML_Slider loose (&hosted.param);
    loose.setSize (60, 60);
    Gesture g { loose, { 30.0f, 30.0f }, left.withFlags (juce::ModifierKeys::ctrlModifier) };
    g.press();
    EXPECT_EQ (factory.built.size(), 1);
    EXPECT_EQ (LinkViewer::findProcessorFor (loose), nullptr);
}
