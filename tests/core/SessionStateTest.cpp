#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/InOutNode.h"
#include "core/ProcessingFrame.h"
#include "tests/core/IdleFrameOwner.h"
#include "core/SessionState.h"

namespace
{
// A processor whose whole state is one number ("value"); a session with
// "hold" keeps its apply waiting until `release` is set or it is to stop.
struct NumberClient : SessionState::Client
{
    explicit NumberClient (juce::String n) : name (std::move (n)) {}

    juce::String getProcessorName() const override { return name; }

    // The tree's type comes from the processor name, so "Number Box" gives the child "NumberBox"
    // that the tests look up.
    juce::ValueTree buildSession() override
    {
        juce::ValueTree session (SessionState::typeFor (name));
        session.setProperty ("value", value.load(), nullptr);
        return session;
    }

    // Uses a property of its own, so a test can tell the host's current value from the session's.
    void writeHostValues (juce::ValueTree& session) override { session.setProperty ("hostValue", hostValue.load(), nullptr); }

    // Takes over the session's number as the host's value, or -1 if the session has none. It needs
    // the state pointer, which Rig sets.
    void applyHostRecords (const juce::ValueTree& session) override
    {
        hostValue = (int) session.getProperty ("value", -1);
        ++hostRecordCalls;
        state->recordHostSets ({});
    }

    // Polls once a millisecond while the session asks to be held. It returns false and leaves
    // value alone if told to stop, so a superseded or cancelled session never shows in value.
    bool applySession (juce::ValueTree session, const SessionState::StopCheck& shouldStop, juce::uint64) override
    {
        // Not atomic, so the tests read it only once the restore has ended.
        appliedOn = std::this_thread::get_id();

        while ((bool) session["hold"] && ! release.load() && ! shouldStop())
        {
            // Tells the test thread that the apply is under way and waiting.
            holding = true;
            juce::Thread::sleep (1);
        }

        holding = false;

        // The loop above may have ended because of a stop and not a release, so this has to be
        // asked again before value changes.
        if (shouldStop())
            return false;

        value = (int) session.getProperty ("value", 0);
        return true;
    }

    void restoreFinished (bool onLoadThread) override
    {
        ++finishedCount;
        lastFinishOnLoadThread = onLoadThread;
    }

    void loadSettings (const juce::ValueTree&, const SessionState::StopCheck&) override {}
    bool isProcessingSuspended() const override { return false; }

    juce::String name;
    // Not owned. It is set after construction because the SessionState itself needs the client
    // first.
    SessionState* state = nullptr;
    std::atomic<int> value { 0 }, hostValue { 0 }, hostRecordCalls { 0 }, finishedCount { 0 };
    std::atomic<bool> release { false }, holding { false }, lastFinishOnLoadThread { false };
    std::thread::id appliedOn;
};

// One processor with all that its SessionState refers to. The state is declared last, so it is
// built after the client, frame and lock it holds on to, and destroyed before them.
struct Rig
{
    explicit Rig (const juce::String& name = "Number Box") : client (name) { client.state = &state; }

    // Polls until no restore is pending and no load is running, and gives up with false after the
    // timeout, so a stuck load fails the test and does not hang it.
    bool waitForRestore (int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (state.isRestoring() || state.isLoading())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        state.writeBlob (blob);
        return blob;
    }

    void restore (const juce::MemoryBlock& blob) { state.readBlob (blob.getData(), (int) blob.getSize()); }

    IdleFrameOwner owner;
    InOutNode inNode { "in" }, outNode { "out" };
    ProcessingFrame frame { owner, inNode, outNode };
    juce::CriticalSection mainLock;
    NumberClient client;
    SessionState state { client, frame, mainLock };
};
} // namespace

TEST (SessionState, TypeIsTheNamesLettersDigitsAndUnderscores)
{
    EXPECT_EQ (SessionState::typeFor ("Number Box 2"), juce::Identifier ("NumberBox2"));
    EXPECT_EQ (SessionState::typeFor ("a_b-c"), juce::Identifier ("a_bc"));
    // No character of this name is allowed, so a fixed type takes the place of an empty one.
    EXPECT_EQ (SessionState::typeFor ("!!"), juce::Identifier ("invalid"));
}

TEST (SessionState, BlobRoundTripRestoresTheSessionAndThePresetMeta)
{
    Rig a;
    a.client.value = 7;

    juce::ValueTree meta ("state");
    meta.setProperty ("name", "Bright", nullptr);
    meta.appendChild (juce::ValueTree ("asset"), nullptr);
    a.state.readAssetAndState (meta);

    const auto blob = a.save();
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    // The asset child taken from the preset meta comes first, then the session.
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_EQ (root.getChild (0).getType(), juce::Identifier ("asset"));
    EXPECT_EQ ((int) root.getChildWithName ("NumberBox")["value"], 7);

    Rig b;
    b.restore (blob);
    EXPECT_EQ (b.client.hostValue.load(), 7); // at once, before the load thread
    ASSERT_TRUE (b.waitForRestore());

    EXPECT_EQ (b.client.value.load(), 7);
    EXPECT_TRUE (b.client.lastFinishOnLoadThread.load());
    EXPECT_NE (b.client.appliedOn, std::this_thread::get_id());
    EXPECT_EQ (b.state.getLoadedPresetName(), "Bright");
    EXPECT_TRUE (b.state.getLastError().isEmpty());
}

TEST (SessionState, UnreadableBlobsRestoreTheDefaultSessionAndSayWhy)
{
    Rig other ("Other Box");
    other.client.value = 9;
    const auto foreign = other.save();

    const char junk[] = "not a state";
    // An empty blob, bytes that are no tree, and a well-formed state whose session belongs to
    // another processor type.
    const juce::MemoryBlock blobs[] = { {}, { junk, sizeof (junk) }, foreign };

    for (const auto& blob : blobs)
    {
        Rig rig;
        rig.client.value = 3;
        // The default is captured at 3 and value then moved to 5, so a final 3 can only come from
        // the default being applied.
        rig.state.captureDefaultSession();
        rig.client.value = 5;

        rig.restore (blob);
        ASSERT_TRUE (rig.waitForRestore());

        EXPECT_EQ (rig.client.value.load(), 3) << blob.getSize();
        // The default session also passes through the host records, and just once.
        EXPECT_EQ (rig.client.hostRecordCalls.load(), 1);
        EXPECT_TRUE (rig.state.getLastError().isNotEmpty());
    }
}

TEST (SessionState, SaveDuringARestoreGivesTheSessionBeingRestored)
{
    Rig a;
    a.client.value = 11;
    auto heldBlob = a.save();

    // The same session, held by the load thread until released.
    auto tree = juce::ValueTree::readFromData (heldBlob.getData(), heldBlob.getSize());
    tree.getChildWithName ("NumberBox").setProperty ("hold", true, nullptr);
    heldBlob.reset();
    juce::MemoryOutputStream out (heldBlob, false);
    tree.writeToStream (out);
    // The stream may grow its block beyond what was written; flushing trims it to the real size.
    // The stream lives to the end of the test, so this cannot be left to its destructor.
    out.flush();

    Rig b;
    // Differs from the 11 being restored, so the save below shows which of the two it took.
    b.client.value = 1;
    b.restore (heldBlob);
    ASSERT_TRUE (b.state.isRestoring());

    // The host moved its value after handing the state over.
    b.client.hostValue = 12;
    // The apply is still held and value is still 1, so the 11 must come from the pending session,
    // while the host value is asked of the client and gives 12.
    const auto during = b.state.writeSession();
    EXPECT_EQ ((int) during["value"], 11);
    EXPECT_EQ ((int) during["hostValue"], 12);

    b.client.release = true;
    ASSERT_TRUE (b.waitForRestore());
    const auto after = b.state.writeSession();
    EXPECT_EQ ((int) after["value"], 11);
    // The separate host value is written only while a restore is pending.
    EXPECT_FALSE (after.hasProperty ("hostValue"));
}

TEST (SessionState, EmbeddedRestoreRunsOnTheCallerWithoutALoadThread)
{
    Rig embedded;
    embedded.client.value = 21;

    juce::ValueTree root ("state");
    embedded.state.addSessionTo (root);

    Rig restored;
    // Returns with the session already applied, so no wait is needed before the checks.
    restored.state.loadStateTree (root);

    EXPECT_EQ (restored.client.value.load(), 21);
    EXPECT_EQ (restored.client.appliedOn, std::this_thread::get_id());
    EXPECT_FALSE (restored.client.lastFinishOnLoadThread.load());
    EXPECT_FALSE (restored.state.isRestoring());
    EXPECT_FALSE (restored.state.hasLoadThread());
    EXPECT_FALSE (embedded.state.hasLoadThread());

    // Nested in a load that is to stop, it stops too.
    const StateLoader::StopCheck stop = [] { return true; };
    // Stays in force until the end of the test, so every load that must succeed has to come before
    // it.
    const StateLoader::ActiveStopCheck scope (stop);
    embedded.client.value = 22;
    juce::ValueTree second ("state");
    embedded.state.addSessionTo (second);
    restored.state.loadStateTree (second);
    // The second session carried 22; keeping 21 shows that it was not applied.
    EXPECT_EQ (restored.client.value.load(), 21);
}

TEST (SessionState, NewerRestoreSupersedesTheOneBeingApplied)
{
    Rig a;
    a.client.value = 1;
    juce::ValueTree held ("state");
    a.state.addSessionTo (held);
    // Release is never set in this test, so only a stop can end this apply.
    held.getChildWithName ("NumberBox").setProperty ("hold", true, nullptr);

    Rig b;
    b.state.loadStateNode (held);
    const auto start = juce::Time::getMillisecondCounter();

    while (! b.client.holding.load() && juce::Time::getMillisecondCounter() - start < 5000)
        juce::Thread::sleep (1);

    // Without this the newer state might replace one that had not begun, which is a different
    // case.
    ASSERT_TRUE (b.client.holding.load());

    a.client.value = 2;
    b.restore (a.save());
    ASSERT_TRUE (b.waitForRestore());

    EXPECT_EQ (b.client.value.load(), 2);
    // The superseded restore does not report an end, so only the newer one is counted.
    EXPECT_EQ (b.client.finishedCount.load(), 1);
}
