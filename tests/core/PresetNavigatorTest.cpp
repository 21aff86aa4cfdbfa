/*
 * Tests how a position in a list of preset names moves, without any preset files. A step is asked
 * for directly or by a MIDI program change; the latter only notes the wish, and takeSteps() or a
 * ticker carries it out later. The rig joins a navigator to a real SessionState whose client does
 * nothing, so the index is what shows the result. The quick-launch names are checked as well.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/InOutNode.h"
#include "core/InstanceTicker.h"
#include "core/PresetNavigator.h"
#include "core/ProcessingFrame.h"
#include "tests/core/IdleFrameOwner.h"
#include "core/SessionState.h"
#include "tests/core/ParamTestHelpers.h"

namespace
{
// Gives SessionState the least it needs: an empty session under the processor's name and a success
// for each session applied.
struct EmptyClient : SessionState::Client
{
    juce::String getProcessorName() const override { return "Navigated"; }
    juce::ValueTree buildSession() override { return juce::ValueTree ("Navigated"); }
    void writeHostValues (juce::ValueTree&) override {}
    void applyHostRecords (const juce::ValueTree&) override {}
    bool applySession (juce::ValueTree, const SessionState::StopCheck&, juce::uint64) override { return true; }
    void restoreFinished (bool) override {}
    void loadSettings (const juce::ValueTree&, const SessionState::StopCheck&) override {}
    bool isProcessingSuspended() const override { return false; }
};

struct Rig
{
    explicit Rig (const juce::String& loadedPreset = {})
    {
        juce::ValueTree meta ("state");

        // Without a name the property is left out, so no preset counts as loaded.
        if (loadedPreset.isNotEmpty())
            meta.setProperty ("name", loadedPreset, nullptr);

        state.readAssetAndState (meta);
        navigator.setNames ({ "Alpha", "Beta", "Gamma" });
    }

    // The order of these members matters: each is built from ones above it, and they are destroyed
    // in reverse, so the navigator goes before the state and the lock.
    IdleFrameOwner owner;
    InOutNode inNode { "in" }, outNode { "out" };
    ProcessingFrame frame { owner, inNode, outNode };
    juce::CriticalSection mainLock;
    EmptyClient client;
    SessionState state { client, frame, mainLock };
    PresetNavigator navigator { state, mainLock };
};
} // namespace

TEST (PresetNavigator, StepsWrapRoundAndStartFromTheLoadedPreset)
{
    struct Case { const char* loaded; bool next; int index; };

    // "Beta" is index 1, so its steps lead to 2 and 0, and the two ends wrap. With no match in the
    // list the start is -1: forwards gives 0, and backwards gives -2, which wraps over three names
    // to 1.
    const Case cases[] = { { "Beta", true, 2 }, { "Beta", false, 0 }, { "Gamma", true, 0 },
                           { "Alpha", false, 2 }, { "Elsewhere", true, 0 }, { "", false, 1 } };

    for (const auto& c : cases)
    {
        Rig rig (c.loaded);
        // The loaded preset does not set the position by itself; it is looked up when the first
        // step is taken.
        EXPECT_EQ (rig.navigator.getIndex(), -1);

        if (c.next)
            rig.navigator.loadNext();
        else
            rig.navigator.loadPrevious();

        EXPECT_EQ (rig.navigator.getIndex(), c.index) << c.loaded << " " << c.next;
    }

    // From a picked position the loaded preset no longer counts; a new list
    // forgets the position.
    Rig rig ("Alpha");
    rig.navigator.loadAtIndex (1);
    rig.navigator.loadNext();
    // From index 1 the step leads to 2; counted from the loaded "Alpha" it would have led to 1.
    EXPECT_EQ (rig.navigator.getIndex(), 2);
    rig.navigator.setNames ({ "One" });
    EXPECT_EQ (rig.navigator.getIndex(), -1);
    rig.navigator.loadPrevious();
    EXPECT_EQ (rig.navigator.getIndex(), 0);
}

TEST (PresetNavigator, ProgramChangesAskForStepsCarriedOutLater)
{
    // { program, index after the steps were taken }
    struct Step { int program; int index; };

    // The first program is only a point to compare with. After that the direction counts and not
    // the distance: 5 to 7 is one step up and 19 to 9 one step down. The leap from 7 to 20 gives
    // no step but does become the new point, so 18 is a step down from it and 0 wraps to 2. A
    // repeated program does nothing.
    const Step steps[] = { { 5, -1 }, { 7, 0 }, { 20, 0 }, { 18, 2 }, { 19, 0 }, { 19, 0 }, { 9, 2 }, { 8, 1 } };

    Rig rig;

    for (const auto& s : steps)
    {
        const int before = rig.navigator.getIndex();
        rig.navigator.programChanged (s.program);
        EXPECT_EQ (rig.navigator.getIndex(), before); // nothing moves on the audio thread
        rig.navigator.takeSteps();
        EXPECT_EQ (rig.navigator.getIndex(), s.index) << s.program;
    }

    // Several changes between two takes add up.
    rig.navigator.programChanged (10);
    rig.navigator.programChanged (11);
    rig.navigator.programChanged (12);
    rig.navigator.takeSteps();
    EXPECT_EQ (rig.navigator.getIndex(), 1);
}

TEST (PresetNavigator, QuickLaunchSlotsInRangeOnly)
{
    Rig rig;
    rig.navigator.setQuickName (3, "Warm Pad");
    // Slots run from 0 to maxQuickLaunchNames - 1; a write outside them is ignored and a read
    // gives an empty name.
    rig.navigator.setQuickName (-1, "Negative");
    rig.navigator.setQuickName (PresetNavigator::maxQuickLaunchNames, "Too Far");
    rig.navigator.setQuickName (PresetNavigator::maxQuickLaunchNames - 1, "Last");

    EXPECT_EQ (rig.navigator.getQuickName (3), "Warm Pad");
    EXPECT_EQ (rig.navigator.getQuickName (0), "");
    EXPECT_EQ (rig.navigator.getQuickName (-1), "");
    EXPECT_EQ (rig.navigator.getQuickNames().size(), PresetNavigator::maxQuickLaunchNames);
    EXPECT_EQ (rig.navigator.getQuickName (PresetNavigator::maxQuickLaunchNames - 1), "Last");

    rig.navigator.setQuickNames ({ "A", "B" });
    EXPECT_EQ (rig.navigator.getQuickName (1), "B");
    // A shorter list also empties the slots after its end, so "Warm Pad" is gone.
    EXPECT_EQ (rig.navigator.getQuickName (3), "");
}

TEST (PresetNavigator, StepsAreTakenOnTheTickerUntilPollingStops)
{
    InstanceTicker ticker;
    Rig rig;
    rig.navigator.pollStepsOn (ticker);
    EXPECT_EQ (ticker.getTickInterval(), PresetNavigator::stepPollIntervalMs);

    rig.navigator.programChanged (1);
    // The second program is the first that can be a step, and from no position it leads to index
    // 0.
    rig.navigator.programChanged (2);
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.navigator.getIndex() == 0; }));

    rig.navigator.stopPolling();
    EXPECT_EQ (ticker.getNumCallbacks(), 0);

    // This would be a step to index 1, but with the callback gone nobody takes it.
    rig.navigator.programChanged (3);
    paramtest::pump (150);
    EXPECT_EQ (rig.navigator.getIndex(), 0);
}
