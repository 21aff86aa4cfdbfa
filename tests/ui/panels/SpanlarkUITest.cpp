/*
 * Checks the Spanlark panel's fixed layout, and that the panel holds exactly one reference to the
 * processor's left scope queue for as long as it lives.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/SpanlarkProcessor.h"
#include "ui/controls/ML_Slider.h"
#include "ui/graphs/Goniometer.h"
#include "ui/panels/SpanlarkUI.h"

TEST (SpanlarkUI, ScopeBehindARowOfKnobs)
{
    SpanlarkProcessor spreader;
    // Read before the panel exists, so the test depends only on the change in the count, not on
    // how many references the processor itself holds.
    const int refs = spreader.scopeQueueL->getReferenceCount();

    {
        SpanlarkUI panel (spreader);
        EXPECT_EQ (panel.getWidth(), 400);
        EXPECT_EQ (panel.getHeight(), 300);
        EXPECT_FALSE ((bool) panel.getProperties().getWithDefault ("miniview", false));
        ASSERT_EQ (panel.getNumSliders(), 4);

        EXPECT_EQ (panel.getScope().getBounds(), juce::Rectangle<int> (4, 4, 392, 292));
        // Child 0 is the rearmost in the drawing order, so the knobs are painted over the scope
        // that fills the panel.
        EXPECT_EQ (panel.getIndexOfChildComponent (&panel.getScope()), 0);

        // Below the top 150 pixels, four columns of 95.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel.getSlider (i).getBounds(), juce::Rectangle<int> (10 + 95 * i, 160, 95, 130).reduced (4)) << i;

        EXPECT_EQ (spreader.scopeQueueL->getReferenceCount(), refs + 1);
    }

    // Destroying the panel at the end of the inner scope must give its reference back.
    EXPECT_EQ (spreader.scopeQueueL->getReferenceCount(), refs);
}
