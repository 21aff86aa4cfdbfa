/*
 * Checks how MidiParam maps between the plain value a user sees and the 0..1 position a host sees,
 * through skew, inversion and quantising. The tests write through one side and read back through
 * the other, so an error in either direction shows. Later ones cover names and text, value objects
 * shared between parameters, and host gestures. The gesture tests switch the global
 * directHostGestures off and then depend on order: the message loop has to run, or the owner has
 * to poll, before the host hears anything.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/MidiParam.h"
#include "tests/core/BareProcessor.h"
#include "tests/core/ParamTestHelpers.h"

#include <thread>

using paramtest::makeCutoff;

namespace
{
// The counters are plain ints, so this suits tests whose callbacks arrive on the test's own
// thread. The initial -1 lies outside 0..1 and can't be mistaken for a reported value.
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { ++changes; last = v; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int changes = 0, begins = 0, ends = 0;
    float last = -1.0f;
};

// JUCE merges pending change messages, so calls can be lower than the number of changes; test for
// more than zero, not for an exact count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

enum class RangeKind { linear, skewed, beat, pitch };

// Linear, beat and pitch start from the same 0..10 range, so the quantiser alone makes them
// differ. Inversion comes last and applies to the finished range.
std::unique_ptr<MidiParam> makeParam (RangeKind kind, bool inverted)
{
    std::unique_ptr<MidiParam> p;

    switch (kind)
    {
        case RangeKind::linear: p = std::make_unique<MidiParam> ("Lin", juce::NormalisableRange<float> (0.0f, 10.0f)); break;
        case RangeKind::skewed: p = makeCutoff(); break;
        case RangeKind::beat:
            p = std::make_unique<MidiParam> ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f));
            // The beat rows in the table work on 0.015625..4, not on the 0..10 given above:
            // choosing this quantiser brings its own range.
            p->setBeatQuantIndex (3);
            break;
        case RangeKind::pitch:
            p = std::make_unique<MidiParam> ("Pitch", juce::NormalisableRange<float> (0.0f, 10.0f));
            // Here too the range is replaced: the table's pitch rows count on -24..24, where 3.4
            // snaps to 3.
            p->setPitchQuantIndex (4095);
            break;
    }

    p->setInverted (inverted);
    return p;
}
} // namespace

TEST (MidiParam, ValueConversionTable)
{
    struct Case { RangeKind kind; bool inverted; float hostValue; float expectedPlain; };

    // Host values are the (possibly inverted) positions the host sees.
    const Case cases[] = {
        { RangeKind::linear, false, 0.25f, 2.5f },
        { RangeKind::linear, true, 0.25f, 7.5f },
        { RangeKind::skewed, false, 0.5f, 2000.0f },
        { RangeKind::skewed, true, 0.5f, 2000.0f },
        { RangeKind::skewed, false, 1.0f, 20000.0f },
        { RangeKind::skewed, true, 1.0f, 20.0f },
        { RangeKind::beat, false, (0.3f - 0.015625f) / (4.0f - 0.015625f), 0.25f },
        { RangeKind::beat, true, 1.0f - (0.3f - 0.015625f) / (4.0f - 0.015625f), 0.25f },
        { RangeKind::pitch, false, (3.4f + 24.0f) / 48.0f, 3.0f },
        { RangeKind::pitch, true, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto p = makeParam (c.kind, c.inverted);
        p->setNormalisedValue (c.hostValue, true);

        // The relative part allows about 2 at 20000; the absolute part keeps some tolerance where
        // the expected value is 0, as in the last pitch row.
        EXPECT_NEAR (p->getCurrentValue(), c.expectedPlain, std::abs (c.expectedPlain) * 1.0e-4f + 1.0e-4f)
            << "kind " << (int) c.kind << " inverted " << c.inverted << " host " << c.hostValue;

        // The host reads back the position of the stored (quantised) value.
        const float n = p->getMaxRange().convertTo0to1 (c.expectedPlain);
        // For the beat row the host sends about 0.0714 (plain 0.3) but reads back about 0.0588,
        // the position of 0.25. For inverted linear, plain 7.5 gives n = 0.75 and the host reads
        // 0.25.
        EXPECT_NEAR (p->getValue(), c.inverted ? 1.0f - n : n, 1.0e-5f);

        // The host's text for its own value is the plain value, and typing
        // that text back lands on the same position.
        EXPECT_NEAR (p->getText (p->getValue(), 32).getFloatValue(), p->getCurrentValue(), std::abs (c.expectedPlain) * 1.0e-4f + 1.0e-4f);
        // The tolerance is wider than for the position above because text carries fewer digits
        // than the float.
        EXPECT_NEAR (p->getValueForText (p->getText (p->getValue(), 32)), p->getValue(), 1.0e-4f);
    }
}

TEST (MidiParam, InvertedParameterReportsTheHostPosition)
{
    MidiParam p ("Amount", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setInverted (true);
    p.setNormalisedValue (0.25f, true);

    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.75f);
    EXPECT_TRUE (p.isOrientationInverted());

    // A plain value bypasses the inversion: 0.1 stays 0.1 for the user, and only the host position
    // flips, to 0.9.
    p.setPlainValue (0.1f);
    EXPECT_NEAR (p.getCurrentValue(), 0.1f, 1.0e-6f);
    EXPECT_NEAR (p.getValue(), 0.9f, 1.0e-6f);
}

// Text outside the range is clamped before it is converted: "5" lands on 20 and "1e9" on 20000. A
// trailing unit is ignored.
TEST (MidiParam, ValueForTextIsTheNormalisedPositionOfTheText)
{
    struct Case { bool inverted; const char* text; float plain; };
    const Case cases[] = { { false, "440 Hz", 440.0f }, { true, "440 Hz", 440.0f },
                           { false, "20000", 20000.0f }, { false, "5", 20.0f }, { true, "1e9", 20000.0f } };

    for (const auto& c : cases)
    {
        auto p = makeCutoff();
        p->setInverted (c.inverted);

        const float n = p->getMaxRange().convertTo0to1 (c.plain);
        const float hostValue = p->getValueForText (c.text);
        EXPECT_NEAR (hostValue, c.inverted ? 1.0f - n : n, 1.0e-6f) << c.text;

        // Feeding the position back through the host's entry point shows that getValueForText and
        // setValue agree on the inversion; if just one of them flipped, 440 Hz would come back as
        // another frequency.
        p->setValue (hostValue);
        EXPECT_NEAR (p->getCurrentValue(), c.plain, c.plain * 1.0e-4f) << c.text;
    }
}

TEST (MidiParam, HostDefaultOfASkewedParameterIsThePlainDefault)
{
    for (bool inverted : { false, true })
    {
        auto p = makeCutoff();
        // The default is given as a plain value and before the inversion is set, so a later
        // setInverted still has to be reflected in getDefaultValue.
        p->setDefaultValue (1000.0f);
        p->setInverted (inverted);
        p->setNormalisedValue (0.9f, true);

        // The host's "reset to default".
        p->setValue (p->getDefaultValue());
        EXPECT_NEAR (p->getCurrentValue(), 1000.0f, 0.1f) << inverted;
    }

    // The linear proportion a control passes to applySkew lands on the same spot.
    auto p = makeCutoff();
    p->setDefaultValue (1000.0f);
    // The linear proportion is 980 / 19980, about 0.049. With 2000 at the centre the skew is about
    // 0.3, and 0.049 to that power is about 0.405, the host position of 1000.
    EXPECT_NEAR (p->applySkew ((1000.0f - 20.0f) / 19980.0f), p->getDefaultValue(), 1.0e-4f);
}

TEST (MidiParam, ApplySkewTable)
{
    auto skewed = makeCutoff();
    MidiParam linear ("Lin", juce::NormalisableRange<float> (0.0f, 1.0f));
    const float s = skewed->getMaxRange().skew;

    EXPECT_FLOAT_EQ (linear.applySkew (0.3f), 0.3f);
    // The same power law as juce::NormalisableRange uses on its way to 0..1, so a skew of 1 leaves
    // the proportion as it is.
    EXPECT_FLOAT_EQ (skewed->applySkew (0.3f), std::pow (0.3f, s));
    EXPECT_FLOAT_EQ (skewed->applySkew (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (skewed->applySkew (2.0f), 1.0f);
    EXPECT_FLOAT_EQ (skewed->applySkew (-1.0f), 0.0f);
    // A NaN fails every comparison and can slip through an ordinary clamp, so it needs its own
    // result, 0.
    EXPECT_FLOAT_EQ (skewed->applySkew (std::nanf ("")), 0.0f);
}

TEST (MidiParam, HostValueDuringAGestureIsIgnored)
{
    MidiParam p ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setNormalisedValue (0.2f, true);

    p.beginGesture();
    EXPECT_TRUE (p.isInGesture());
    // While the user holds the control, host automation must not pull it away; the value stays at
    // 0.2 until endGesture lets the host in again.
    p.setValue (0.9f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
    p.endGesture();

    p.setValue (0.9f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.9f);

    // A NaN from the host is dropped and the last good value stays.
    p.setValue (std::nanf (""));
    EXPECT_FLOAT_EQ (p.getValue(), 0.9f);
}

TEST (MidiParam, QuantisedToTheSamePlainValueStoresButDoesNotNotify)
{
    MidiParam p ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setBeatQuantIndex (3);
    p.setPlainValue (0.25f);
    // The start has to sit exactly on the beat grid; otherwise the next write could be a real
    // change and the zero count below would prove nothing.
    ASSERT_FLOAT_EQ (p.getCurrentValue(), 0.25f);

    HostListener host;
    p.addListener (&host);

    const auto& range = p.getMaxRange();
    // 0.27 sits at about 0.0638 and snaps to 0.25, at about 0.0588. The stored position is the
    // snapped one, and as the plain value is unchanged the host isn't told.
    const float close = range.convertTo0to1 (0.27f);
    p.setNormalisedValue (close, true);

    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.getValue(), range.convertTo0to1 (0.25f));
    EXPECT_EQ (host.changes, 0);

    p.setPlainValue (1.0f);
    EXPECT_EQ (host.changes, 1);
    // host is declared after p and is destroyed first, so it must be unregistered before the scope
    // ends.
    p.removeListener (&host);
}

// The maximum range stays while the new range fits inside it, and the value is clamped into the
// new one: 5000 becomes 1000 for 100..1000. A range reaching outside replaces the maximum instead
// of being merged with it, so 10..1000 gives 10..1000, not 10..20000.
TEST (MidiParam, SetRangeTable)
{
    struct Case { float maxStart, maxEnd, value, start, end, expMaxStart, expMaxEnd, expValue; };

    const Case cases[] = {
        { 0.0f, 1.0f, 0.5f, -100.0f, 100.0f, -100.0f, 100.0f, 0.5f },     // 0..1 is replaced
        { 20.0f, 20000.0f, 5000.0f, 100.0f, 1000.0f, 20.0f, 20000.0f, 1000.0f },
        { 20.0f, 20000.0f, 50.0f, 100.0f, 1000.0f, 20.0f, 20000.0f, 100.0f },
        { 20.0f, 20000.0f, 500.0f, 10.0f, 1000.0f, 10.0f, 1000.0f, 500.0f }, // widens past the max
        { 20.0f, 20000.0f, 500.0f, 1000.0f, 100.0f, 20.0f, 20000.0f, 500.0f }, // inverted: ignored
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Freq", juce::NormalisableRange<float> (c.maxStart, c.maxEnd));
        p.setPlainValue (c.value);
        p.setRange (c.start, c.end);

        EXPECT_FLOAT_EQ (p.getMaxRange().start, c.expMaxStart);
        EXPECT_FLOAT_EQ (p.getMaxRange().end, c.expMaxEnd);
        EXPECT_NEAR (p.getCurrentValue(), c.expValue, 1.0e-3f) << c.start << ".." << c.end;

        // A reversed range is ignored, so there is no new current range to compare in that row.
        if (c.end > c.start)
        {
            EXPECT_FLOAT_EQ (p.getCurrentRange().start, c.start);
            EXPECT_FLOAT_EQ (p.getCurrentRange().end, c.end);
        }
    }
}

TEST (MidiParam, SkewKeepsThePositionAndMovesThePlainValue)
{
    MidiParam p ("Time", juce::NormalisableRange<float> (0.0f, 100.0f));
    p.setNormalisedValue (0.5f, true);
    ASSERT_FLOAT_EQ (p.getCurrentValue(), 50.0f);

    // With skew 0.5 the position is raised to 1 / 0.5 = 2 on the way to plain: 0.5 squared is
    // 0.25, which is 25 on 0..100.
    p.setSkew (0.5f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_NEAR (p.getCurrentValue(), 25.0f, 1.0e-3f);

    // The skew is solved so that position 0.5 means 10; the position itself stays put once more.
    p.setSkewForCentre (10.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_NEAR (p.getCurrentValue(), 10.0f, 1.0e-3f);
}

TEST (MidiParam, StepsAndDiscreteness)
{
    MidiParam toggle ("Switch", juce::NormalisableRange<float> (0.0f, 1.0f));
    toggle.setBeatQuantIndex (6);
    EXPECT_TRUE (toggle.isBoolean());
    EXPECT_EQ (toggle.getNumSteps(), 2);

    MidiParam ints ("Voices", juce::NormalisableRange<float> (1.0f, 8.0f));
    ints.setBeatQuantIndex (9);
    EXPECT_FALSE (ints.isBoolean());
    EXPECT_TRUE (ints.isDiscrete());
    // Whole numbers from 1 to 8 include both ends, hence 8 steps and not 7. Position 0.3 gives 1 +
    // 2.1 = 3.1, which rounds to 3.
    EXPECT_EQ (ints.getNumSteps(), 8);
    ints.setNormalisedValue (0.3f, true);
    EXPECT_FLOAT_EQ (ints.getCurrentValue(), std::round (1.0f + 0.3f * 7.0f));

    MidiParam beat ("Rate", juce::NormalisableRange<float> (0.0f, 1.0f));
    beat.setBeatQuantIndex (3);
    EXPECT_EQ (beat.getNumSteps(), 32767);
    EXPECT_TRUE (beat.isDiscrete());

    MidiParam plain ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f));
    EXPECT_FALSE (plain.isDiscrete());
    EXPECT_EQ (plain.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
}

TEST (MidiParam, NamesLabelsAndText)
{
    auto p = makeCutoff ("Filter Cutoff!");
    EXPECT_EQ (p->getParameterID(), "Filter Cutoff!");
    // The learn key drops spaces and punctuation, while the parameter ID keeps the name exactly as
    // given.
    EXPECT_EQ (p->getLearnKey().toString(), "FilterCutoff");
    EXPECT_EQ (p->getName (4), "Filter Cutoff!"); // whole, whatever the length
    EXPECT_EQ (p->getLabel(), "Hz");

    // A host sees the display name, fixed once the parameter is registered.
    p->setLearnName ("Cutoff");
    EXPECT_EQ (p->MidiLearner::getName(), "Cutoff");
    EXPECT_EQ (p->getName (100), "Cutoff");
    // From here on a new learn name no longer reaches the host, unless setLearnName is called with
    // true as its second argument.
    p->fixHostName();
    p->setLearnName ("Frequency");
    EXPECT_EQ (p->getName (100), "Cutoff");
    p->setLearnName ("Freq", true);
    EXPECT_EQ (p->getName (100), "Freq");

    p->setPlainValue (1234.5678f);
    EXPECT_EQ (p->getCurrentValueAsText(), "1234.57");
    // Unreadable text must still give a usable position; the comparison would also fail for a NaN.
    EXPECT_TRUE (p->getValueForText ("abc") >= 0.0f);
}

TEST (MidiParam, SharingConstructorsTakeTheOtherValue)
{
    MidiParam inner ("Res", juce::NormalisableRange<float> (0.0f, 1.0f));
    inner.setLearnName ("Resonance");
    inner.displayPrefix = "x";
    inner.saveMode = 1;

    // The proxy shares the value object and takes over the learn name, prefix and save mode, but
    // its ID and learn key come from its own name. The constructor without a name takes the
    // other's ID as well.
    MidiParam proxy ("Filter Res", &inner);
    EXPECT_EQ (proxy.getValueObject(), inner.getValueObject());
    EXPECT_EQ (proxy.getLearnKey().toString(), "FilterRes");
    EXPECT_EQ (proxy.MidiLearner::getName(), "Resonance");
    EXPECT_EQ (proxy.getName (100), "Resonance");
    EXPECT_EQ (proxy.getParameterID(), "Filter Res");
    EXPECT_EQ (proxy.displayPrefix, "x");
    EXPECT_EQ (proxy.saveMode, 1);

    MidiParam copy (&inner);
    EXPECT_EQ (copy.getParameterID(), "Res");
    EXPECT_EQ (copy.getValueObject(), inner.getValueObject());

    proxy.setNormalisedValue (0.7f, true);
    EXPECT_FLOAT_EQ (inner.getCurrentValue(), 0.7f);

    // With no name and nothing to share, the parameter still gets a value object of its own, so
    // callers needn't check for null.
    MidiParam orphan ("", static_cast<MidiParam*> (nullptr));
    EXPECT_EQ (orphan.getParameterID(), "invalid");
    EXPECT_EQ (orphan.getLearnKey().toString(), "invalid");
    EXPECT_NE (orphan.getValueObject(), nullptr);

    // Sharing with null detaches the proxy: it gets a fresh value object and loses the name it
    // took from inner.
    proxy.shareValueWith (nullptr);
    EXPECT_NE (proxy.getValueObject(), inner.getValueObject());
    EXPECT_EQ (proxy.MidiLearner::getName(), "");
}

TEST (MidiParam, ChangesReachListenersOnTheMessageThread)
{
    MidiParam p ("Level", juce::NormalisableRange<float> (0.0f, 1.0f));
    ChangeCounter counter;
    p.addChangeListener (&counter);
    // Delivers messages left over from setting up, so that the count after the reset belongs to
    // the change below.
    paramtest::pump (20);
    counter.calls = 0;

    p.setNormalisedValue (0.4f, true);
    EXPECT_TRUE (paramtest::pumpUntil ([&] { return counter.calls > 0; }));

    p.removeChangeListener (&counter);
}

TEST (MidiParam, DeferredHostGesturesWrapChanges)
{
    // Restores the global in a destructor because a failed ASSERT returns early, and the tests
    // that follow would otherwise run with deferred gestures.
    struct Reset { ~Reset() { directHostGestures = true; } } reset;
    directHostGestures = false;

    paramtest::TestProcessor processor (false);
    // The processor takes ownership on the next line; the raw pointer stays valid as long as
    // processor lives.
    auto* p = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    processor.addHostedParameter (std::unique_ptr<juce::AudioPluginInstance::HostedParameter> (p));
    HostListener host;
    p->addListener (&host);

    p->beginGesture();
    EXPECT_EQ (host.begins, 0); // not direct
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return host.begins == 1; }));

    p->setNormalisedValue (0.6f, true);
    p->endGesture();
    // The end comes only after the value has rested, hence the explicit limit of 3000.
    EXPECT_TRUE (paramtest::pumpUntil ([&] { return host.ends == 1; }, 3000));
    EXPECT_EQ (host.begins, 1);

    p->removeListener (&host);
}

TEST (MidiParam, DeferredHostGestureEndsOnlyAtTheOwnersPoll)
{
    struct Reset { ~Reset() { directHostGestures = true; } } reset;
    directHostGestures = false;

    BareProcessor processor;
    auto& p = processor.hold (std::make_unique<MidiParam> ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    GestureCounter host;
    p.addListener (&host);

    p.beginGesture();
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return host.begins == 1; }));
    p.setNormalisedValue (0.6f, true);
    p.endGesture();

    // The parameter runs no timer: however long the value rests, the host
    // gesture stays open until the owner polls.
    paramtest::pump (300);
    EXPECT_EQ (host.ends.load(), 0);

    // The value has rested by now, so one poll ends the gesture within the call, with no message
    // loop run in between.
    p.poll();
    EXPECT_EQ (host.ends.load(), 1);
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_TRUE (host.onMessageThread.load());
    p.removeListener (&host);
}

TEST (MidiParam, PollsWrapAudioThreadMidiInAHostGestureThatEndsAfterTheRest)
{
    BareProcessor processor;
    auto& p = processor.hold (std::make_unique<MidiParam> ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));
    GestureCounter host;
    p.addListener (&host);

    std::thread audio ([&]
    {
        p.processMidi (paramtest::bufferOf ({ juce::MidiMessage::controllerEvent (1, 21, 100) }), {}, p.getValue());
    });
    // Joining first makes sure the MIDI has been handled before the checks, and leaves only this
    // thread using p.
    audio.join();

    EXPECT_NEAR (p.getValue(), 100.0f / 127.0f, 1.0e-6f);
    EXPECT_EQ (host.begins.load(), 0); // nothing reaches the host from the audio thread

    p.poll();
    // The poll notices the value set by the other thread and opens the gesture right here, on the
    // message thread.
    EXPECT_EQ (host.begins.load(), 1);

    // Later polls end it, once the value has rested.
    ASSERT_TRUE (paramtest::pumpUntil ([&] { p.poll(); return host.ends == 1; }));
    // Taken after the gesture ended, the elapsed time can't be shorter than the rest period unless
    // the end came too early.
    EXPECT_GE (juce::Time::getMillisecondCounter() - p.lastSetTime.load(), HostGestureBridge::restMs);
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_TRUE (host.onMessageThread.load());
    p.removeListener (&host);
}
