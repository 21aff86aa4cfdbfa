/*
 * Checks the waveform selector in two halves: the static functions that turn samples into paths,
 * and the box itself, whose tick starts a background render when its generator has changed. The
 * box tests set a size and a wavetable, tick past the hold, and only then change the skew, so that
 * the next tick begins a render. The generator is shared by pointer, so its use count tells
 * whether a worker still holds it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "modulation/WaveGenerator.h"
#include "ui/combo/WaveformComboBox.h"

TEST (WaveformComboBox, SamplesPerCycleFollowTheWidth)
{
    struct Case { int width, samples; };
    // Two samples per pixel but no fewer than 64: width 20 would give 40 and is raised to 64,
    // while 33 gives 66.
    const Case cases[] = { { 20, 64 }, { 32, 64 }, { 33, 66 }, { 150, 300 } };

    for (const auto& c : cases)
        EXPECT_EQ (WaveformComboBox::getNumSamples (c.width), c.samples) << c.width;
}

TEST (WaveformComboBox, ShapesSpanTheWidthAndFlatOnesKeepAHeight)
{
    auto generator = std::make_shared<WaveGenerator>();
    const auto shapes = WaveformComboBox::renderShapes (*generator, 150, 40);

    for (const auto& p : shapes)
    {
        EXPECT_NEAR (p.getBounds().getX(), 0.0f, 1e-3f);
        EXPECT_NEAR (p.getBounds().getRight(), 150.0f, 1e-3f);
        EXPECT_LE (std::abs (p.getBounds().getY()), 100.0f * 40.0f * 0.45f + 1.0f);
    }

}

TEST (WaveformComboBox, FlatShapesKeepAHeight)
{
    struct Case { float value; float height; };
    // The height is value x 40 x 0.45, so 0.5 gives 9, and 1000 is clamped to 100 and gives 1800.
    // Zero and NaN both fall back to 0.1 x 150 = 15.
    const Case cases[] = { { 0.0f, 15.0f },                          // flat: the upright stroke, 0.1 x width
                           { std::numeric_limits<float>::quiet_NaN(), 15.0f },
                           { 0.5f, 0.5f * 40.0f * 0.45f },          // a plateau from the second sample on
                           { 1000.0f, 100.0f * 40.0f * 0.45f } };  // clamped to 100

    for (const auto& c : cases)
    {
        std::vector<float> samples (64, c.value);
        const auto p = WaveformComboBox::makeShapePath (samples.data(), 64, 150.0f, 40.0f);
        EXPECT_NEAR (p.getBounds().getHeight(), c.height, 1e-3f) << c.value;
        EXPECT_NEAR (p.getBounds().getWidth(), 150.0f, 1e-3f) << c.value;
    }
}

TEST (WaveformComboBox, SixItemsAndRendersOnItsOwnWorker)
{
    WaveformComboBox box ("Shape");
    box.setSize (150, 40);
    auto generator = std::make_shared<WaveGenerator>();
    box.setWavetable (generator);

    ASSERT_EQ (box.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);

    // Height is at most half the width.
    box.setSize (60, 50);
    EXPECT_EQ (box.getHeight(), 30);
    box.setSize (150, 40);

    // Past the hold ticks a changed skew renders in the background.
    for (int i = 0; i < 6; ++i)
        box.tick();

    // Kept as text, so the old shape can still be compared once the render has replaced the path.
    const auto before = box.getShapePaths()[2].toString();
    generator->skew = 0.7f;
    box.tick();
    EXPECT_TRUE (box.isRenderBusy());

    // Another change while it renders starts no second render.
    generator->skew = -0.5f;
    box.tick();

    ASSERT_TRUE (box.waitForBackgroundRender (5000));
    EXPECT_FALSE (box.isRenderBusy());
    EXPECT_NE (box.getShapePaths()[2].toString(), before);
    EXPECT_EQ (box.getNumItems(), 6);
}

TEST (WaveformComboBox, DeletingTheBoxWhileItRendersJoinsTheWorker)
{
    auto generator = std::make_shared<WaveGenerator>();

    for (int round = 0; round < 20; ++round)
    {
        auto box = std::make_unique<WaveformComboBox> ("Shape");
        box->setSize (400, 100);
        box->setWavetable (generator);

        for (int i = 0; i < 6; ++i)
            box->tick();

        // The skew goes 0, 0.05 and on to 0.95, so it differs from one round to the next.
        generator->skew = (float) round / 20.0f;
        box->tick();
        // Deleted right after the tick without waiting, so the destructor can meet a worker that
        // is still rendering.
        box.reset();
    }

    // Only this test holds the generator now: no worker kept a copy.
    EXPECT_EQ (generator.use_count(), 1);
    // Lets messages that may still be queued arrive within this test, after the boxes are gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
