/*
 * Checks CustomPlayHead both as a follower of a host's position and as a transport of its own.
 * copyHostPosition() takes over what the host reports, advancePosition() moves the position on by
 * a block of samples, and getPosition() shows the result. The static helpers work out beats and
 * bar lengths from a position alone. The last test joins the two sources: the host sets tempo and
 * signature, then the own clock runs on from there.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/CustomPlayHead.h"
#include "tests/modulation/ModTestHelpers.h"

#include <vector>

namespace
{
// With available false the host gives no position at all, which differs from a position whose
// fields are not set.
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
    // 480 samples at 48 kHz are 0.01 s, and 120 BPM is 2 quarter notes a second, so 0.02.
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
    // Eight blocks of 0.5 end exactly on the bar line at 4.0, which does not count as passing it.
    // The ninth block reaches 4.5 and moves the bar start.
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

    // Gives a position with no fields set. Tempo and quarter-note position are kept from before,
    // but the time in samples is not filled in.
    FakeHost bare;
    head.copyHostPosition (&bare);
    const auto p = *head.getPosition();
    EXPECT_EQ (*p.getBpm(), 90.0);
    EXPECT_EQ (*p.getPpqPosition(), 8.0);
    EXPECT_FALSE (p.getTimeInSamples().hasValue());

    // Without any position, or without a host, the last one stays.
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
    // One second at 60 BPM, so exactly one quarter note.
    head.advancePosition (48000, 48000.0f);
    EXPECT_NEAR (*head.getPosition()->getPpqPosition(), 1.0, 1.0e-6);
}

TEST (CustomPlayHead, BeatInBarAndBeatsPerBar)
{
    // Beats in the signature's own note value; a missing or unusable
    // signature counts as 4/4.
    struct Case { double ppq; int numerator, denominator; bool hasSignature; int beat, beats; };
    // For example, 5.5 in 4/4 is 1.5 past the bar at 4, so beat 2 of 4. A position before zero
    // counts back from the bar line: -1.0 lies in the bar from -4 to 0, 3 quarter notes in, so
    // beat 4.
    const Case cases[] = {
        { 5.5, 4, 4, true, 2, 4 },
        { 5.5, 4, 4, false, 2, 4 },
        { 0.0, 3, 4, true, 1, 3 },
        { 7.9, 3, 4, true, 2, 3 },
        { 3.0, 0, 4, true, 4, 4 },
        { 3.0, 4, 0, true, 4, 4 },
        { -1.0, 4, 4, true, 4, 4 },
        { 4.0, 6, 8, true, 3, 6 },  // bar 2 starts at 3: one quarter in is the third eighth
        { 2.9, 6, 8, true, 6, 6 },
        { 3.6, 7, 8, true, 1, 7 },  // bar 2 starts at 3.5
        { 6.6, 7, 8, true, 7, 7 },
        { 11.9, 12, 8, true, 12, 12 },
        { 12.0, 12, 8, true, 1, 12 },
    };

    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setPpqPosition (c.ppq);
        if (c.hasSignature)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, c.denominator });

        EXPECT_EQ (CustomPlayHead::getBeatInBar (p), c.beat) << c.ppq << " " << c.numerator << "/" << c.denominator;
        EXPECT_EQ (CustomPlayHead::getBeatsPerBar (p), c.beats) << c.numerator << "/" << c.denominator;
    }
}

TEST (CustomPlayHead, ABarIsNumeratorTimesFourOverDenominatorQuarterNotes)
{
    for (const auto& m : modtest::barLengths)
    {
        SCOPED_TRACE (juce::String (m.numerator) + "/" + juce::String (m.denominator));
        juce::AudioPlayHead::PositionInfo p;
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { m.numerator, m.denominator });
        // So 6/8 lasts 6 * 4 / 8 = 3 quarter notes and 7/8 lasts 3.5.
        EXPECT_DOUBLE_EQ (CustomPlayHead::getQuarterNotesPerBar (p), m.quarterNotes);
    }

    // Missing or unusable: 4/4.
    juce::AudioPlayHead::PositionInfo none;
    EXPECT_EQ (CustomPlayHead::getQuarterNotesPerBar (none), 4.0);

    for (const auto sig : { juce::AudioPlayHead::TimeSignature { 0, 4 }, juce::AudioPlayHead::TimeSignature { 3, 0 },
                            juce::AudioPlayHead::TimeSignature { -3, 4 } })
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setTimeSignature (sig);
        EXPECT_EQ (CustomPlayHead::getQuarterNotesPerBar (p), 4.0) << sig.numerator << "/" << sig.denominator;
    }
}

TEST (CustomPlayHead, OwnTransportStartsABarEveryBarLength)
{
    for (const auto& m : modtest::barLengths)
    {
        SCOPED_TRACE (juce::String (m.numerator) + "/" + juce::String (m.denominator));

        // The host's signature, then the own clock: an eighth of a quarter
        // note per block (3000 samples at 120 BPM, 48 kHz) for three and a
        // half bars.
        CustomPlayHead head;
        FakeHost host;
        host.info.setBpm (120.0);
        host.info.setPpqPosition (0.0);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { m.numerator, m.denominator });
        head.copyHostPosition (&host);

        // Holds the first bar already, so only a change from 0.0 adds an entry.
        std::vector<double> barStarts { 0.0 };

        // In 4/4 this is 14 / 0.125 = 112 blocks, which pass the lines at 4, 8 and 12. Ending half
        // a bar after the last line keeps rounding from adding or losing a bar.
        for (int block = 0; block < (int) (3.5 * m.quarterNotes / 0.125); ++block)
        {
            head.advancePosition (3000, 48000.0f);
            const auto p = *head.getPosition();

            if (*p.getPpqPositionOfLastBarStart() != barStarts.back())
            {
                barStarts.push_back (*p.getPpqPositionOfLastBarStart());

                // Moved by the block that passed the bar line.
                EXPECT_GT (*p.getPpqPosition(), barStarts.back());
                // At most one block past the line, with a little room for rounding as the position
                // adds up.
                EXPECT_LE (*p.getPpqPosition(), barStarts.back() + 0.125 + 1.0e-5);
            }
        }

        // The bar at 0 and the three that were passed.
        ASSERT_EQ (barStarts.size(), 4u);

        for (size_t bar = 0; bar < barStarts.size(); ++bar)
            EXPECT_NEAR (barStarts[bar], (double) bar * m.quarterNotes, 1.0e-5) << bar;
    }
}
