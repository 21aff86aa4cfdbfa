/*
 * Checks how a transport picks its sample rate and turns the host's tempo and time signature into
 * a bar length in samples. Each case fills a fake play head, copies its position into a new
 * transport and asks for the bar, so nothing carries over from one case to the next.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/SharedTransport.h"

#include <limits>

namespace
{
// A play head that reports whatever the test has put in info.
struct HostPosition : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

TEST (SharedTransport, TheHostRateWinsOverTheFallback)
{
    SharedTransport transport;
    EXPECT_FLOAT_EQ (transport.getSampleRate (44100.0), 44100.0f);

    transport.hostSampleRate = 96000.0f;
    EXPECT_FLOAT_EQ (transport.getSampleRate (44100.0), 96000.0f);
    // A fallback of zero does no harm while the host rate is known.
    EXPECT_FLOAT_EQ (transport.getSampleRate (0.0), 96000.0f);
}

TEST (SharedTransport, SamplesPerBarFollowTempoSignatureAndRate)
{
    // A rate of 0 means that this source gives none.
    struct Case
    {
        double bpm;
        int numerator, denominator;
        float hostRate;
        double fallbackRate;
        int expected;
    };

    // A bar is 2 to 20 of the signature's beats; a beat is 4 / denominator
    // quarter notes.
    const Case cases[] = {
        { 120.0, 4, 4, 48000.0f, 0.0, 96000 },       // 2 s
        { 120.0, 6, 8, 48000.0f, 0.0, 72000 },       // 3 quarter notes: 1.5 s
        { 90.0, 3, 4, 48000.0f, 0.0, 96000 },        // 3 x 2/3 s
        { 120.0, 1, 4, 48000.0f, 0.0, 48000 },       // at least two beats
        { 120.0, 32, 16, 48000.0f, 0.0, 120000 },    // at most twenty sixteenths
        { 120.0, 7, 8, 44100.0f, 0.0, 77175 },       // 3.5 quarter notes
        { 120.0, 4, 4, 0.0f, 44100.0, 88200 },       // the fallback rate
        { 60.0, 4, 4, 0.0f, 0.0, 44100 },            // no rate at all
    };

    for (const auto& c : cases)
    {
        SharedTransport transport;
        transport.hostSampleRate = c.hostRate;

        HostPosition host;
        host.info.setBpm (c.bpm);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, c.denominator });
        transport.playHead.copyHostPosition (&host);

        // One sample of tolerance for rounding. For 32/16 at 120 bpm the 32 beats are cut to 20,
        // each a quarter of a 0.5 s quarter note: 2.5 s, or 120000 samples at 48 kHz.
        EXPECT_NEAR (transport.getSamplesPerBar (c.fallbackRate), c.expected, 1)
            << c.bpm << " bpm " << c.numerator << "/" << c.denominator << " at " << c.hostRate;
    }
}

TEST (SharedTransport, UnusableTempoGivesTheDefaultBar)
{
    for (double bpm : { 0.0, -10.0, std::numeric_limits<double>::infinity() })
    {
        SharedTransport transport;
        transport.hostSampleRate = 48000.0f;

        HostPosition host;
        host.info.setBpm (bpm);
        transport.playHead.copyHostPosition (&host);

        // The default bar is a fixed 44100 samples and does not scale with the host rate of 48000
        // set above.
        EXPECT_EQ (transport.getSamplesPerBar (0.0), 44100) << bpm;
    }
}
