#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/CustomPlayHead.h"

namespace
{
struct FakeHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! available)
            return {};
        return info;
    }

    PositionInfo info;
    bool available = true;
};
} // namespace

TEST (CustomPlayHead, OwnTransportAdvancesAtItsTempo)
{
    CustomPlayHead head;
    head.advancePosition (480, 48000.0f);
    auto p = *head.getPosition();
    EXPECT_NEAR (*p.getPpqPosition(), 0.02, 1.0e-7);
    EXPECT_EQ (*p.getTimeInSamples(), 480);
    EXPECT_NEAR (*p.getTimeInSeconds(), 0.01, 1.0e-9);
    EXPECT_TRUE (p.getIsPlaying());
}

TEST (CustomPlayHead, BarStartFollowsOnceThePositionPassesABar)
{
    CustomPlayHead head;
    // 0.5 quarter notes per block at 120 BPM, 48 kHz.
    for (int block = 0; block < 8; ++block)
        head.advancePosition (12000, 48000.0f);

    auto p = *head.getPosition();
    EXPECT_NEAR (*p.getPpqPosition(), 4.0, 1.0e-6);
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0);

    head.advancePosition (12000, 48000.0f);
    p = *head.getPosition();
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 4.0);
}

TEST (CustomPlayHead, HostWithoutTempoOrPositionKeepsPrevious)
{
    CustomPlayHead head;
    FakeHost host;
    host.info.setBpm (90.0);
    host.info.setPpqPosition (8.0);
    head.copyHostPosition (&host);
    EXPECT_EQ (*head.getPosition()->getBpm(), 90.0);

    FakeHost bare;
    head.copyHostPosition (&bare);
    const auto p = *head.getPosition();
    EXPECT_EQ (*p.getBpm(), 90.0);
    EXPECT_EQ (*p.getPpqPosition(), 8.0);
    EXPECT_FALSE (p.getTimeInSamples().hasValue());

    FakeHost gone;
    gone.available = false;
    head.copyHostPosition (&gone);
    head.copyHostPosition (nullptr);
    EXPECT_EQ (*head.getPosition()->getPpqPosition(), 8.0);
}

TEST (CustomPlayHead, SetBpmIsSeenAtOnceAndUsedByTheNextBlock)
{
    CustomPlayHead head;
    head.setBpm (60.0f);
    EXPECT_EQ (*head.getPosition()->getBpm(), 60.0);
    head.advancePosition (48000, 48000.0f);
    EXPECT_NEAR (*head.getPosition()->getPpqPosition(), 1.0, 1.0e-6);
}

TEST (CustomPlayHead, BeatInBarAndBeatsPerBar)
{
    struct Case { double ppq; int numerator; bool hasSignature; int beat; };
    const Case cases[] = {
        { 5.5, 4, true, 2 },
        { 5.5, 4, false, 2 },
        { 0.0, 3, true, 1 },
        { 7.9, 3, true, 2 },
        { 3.0, 0, true, 1 },
        { -1.0, 4, true, 4 },
    };

    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setPpqPosition (c.ppq);
        if (c.hasSignature)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });

        EXPECT_EQ (CustomPlayHead::getBeatInBar (p), c.beat) << c.ppq << " " << c.numerator;
        EXPECT_EQ (CustomPlayHead::getBeatsPerBar (p), c.hasSignature ? c.numerator : 4);
    }
}
