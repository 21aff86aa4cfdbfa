/*
 * Swaps the global UI hooks for recording ones and checks which messages, theme installs and
 * colours are asked of them. The recorded colours differ by role and by the current flag, so one
 * comparison shows both which role was requested and how the calling thread was treated. Hooks are
 * installed through ScopedHooks, or put back by hand in the first test. Calls from another thread
 * are joined before their results are compared, and work posted to the message thread runs only
 * when a test pumps the message loop.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/InOutNode.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/UiHooks.h"
#include "modulation/AutoMod.h"
#include "tests/core/ParamTestHelpers.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using paramtest::bufferOf;
using paramtest::pumpUntil;

namespace
{
// Hooks that record what they are asked and answer each colour role with a
// colour of its own, current and starting ones apart.
struct RecordingHooks : public UiHooks
{
    void showMessage (const juce::String& text) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        messages.add (text);
    }

    void installTheme() override
    {
        // Counts the install even on a wrong thread, but fails the test there.
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        ++themeInstalls;
    }

    juce::Colour getThemeColour (ThemeColour role, bool current) override
    {
        return colourFor (role, current);
    }

    static juce::Colour colourFor (ThemeColour role, bool current)
    {
        // A role of value 1 gets hue 0.35 when current and 0.3 when not. The saturation, 0.8
        // against 0.4, separates the two as well.
        return juce::Colour::fromHSV (0.1f + 0.2f * (float) role + (current ? 0.05f : 0.0f),
                                      current ? 0.8f : 0.4f, 0.7f, 1.0f);
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    juce::StringArray getMessages()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages;
    }

    std::mutex mutex;
    juce::StringArray messages;
    std::atomic<int> themeInstalls { 0 };
};

// Installs hooks for a test and puts the previous ones back.
struct ScopedHooks
{
    explicit ScopedHooks (UiHooks* hooks) : previous (UiHooks::install (hooks)) {}
    // A ScopedHooks declared after its hooks object is destroyed before it, so the global pointer
    // does not outlive the hooks.
    ~ScopedHooks() { UiHooks::install (previous); }

    UiHooks* previous;
};

// The result type needs a default constructor and assignment. Joining before the return keeps the
// captured references valid and makes the result visible to the caller.
template <typename Function>
auto onWorkerThread (Function f)
{
    decltype (f()) result {};
    std::thread worker ([&] { result = f(); });
    worker.join();
    return result;
}
} // namespace

TEST (UiHooks, InstallReturnsTheHooksItReplaces)
{
    RecordingHooks a, b;
    auto* before = UiHooks::get();

    EXPECT_EQ (UiHooks::install (&a), before);
    EXPECT_EQ (UiHooks::get(), &a);
    EXPECT_EQ (UiHooks::install (&b), &a);
    EXPECT_EQ (UiHooks::install (nullptr), &b);
    EXPECT_EQ (UiHooks::get(), nullptr);
    // Puts back the hooks found at the start, and gets null because the line before last cleared
    // them.
    EXPECT_EQ (UiHooks::install (before), nullptr);
}

TEST (UiHooks, WithoutHooksMessagesAreDroppedAndColoursFallBack)
{
    const ScopedHooks none (nullptr);

    UiHooks::notifyUser ("nobody listens");
    EXPECT_EQ (UiHooks::findThemeColour (UiHooks::ThemeColour::text, juce::Colours::red), juce::Colours::red);
    EXPECT_EQ (onWorkerThread ([] { return UiHooks::findThemeColour (UiHooks::ThemeColour::control, juce::Colours::green); }),
               juce::Colours::green);
}

TEST (UiHooks, ColoursAreCurrentOnlyOnTheMessageThread)
{
    RecordingHooks hooks;
    const ScopedHooks scoped (&hooks);

    for (auto role : { UiHooks::ThemeColour::text, UiHooks::ThemeColour::control,
                       UiHooks::ThemeColour::yellow, UiHooks::ThemeColour::lightBlue })
    {
        // The fallback is transparent black, while colourFor gives opaque colours, so a match
        // cannot come from the fallback.
        EXPECT_EQ (UiHooks::findThemeColour (role, {}), RecordingHooks::colourFor (role, true));
        EXPECT_EQ (onWorkerThread ([role] { return UiHooks::findThemeColour (role, {}); }),
                   RecordingHooks::colourFor (role, false));
    }
}

TEST (UiHooks, SwitchesAndModulatorsTakeTheThemesColours)
{
    RecordingHooks hooks;
    const ScopedHooks scoped (&hooks);
    using Role = UiHooks::ThemeColour;

    for (const bool onMessageThread : { true, false })
    {
        // The node is built on the thread under test but read on this one: the expected colour
        // follows the thread that built it.
        auto node = onMessageThread ? std::make_unique<InOutNode> ("Node")
                                    : onWorkerThread ([] { return std::make_unique<InOutNode> ("Node"); });

        EXPECT_EQ (node->mute.getValueObject()->getColour(), RecordingHooks::colourFor (Role::yellow, onMessageThread));
        EXPECT_EQ (node->solo.getValueObject()->getColour(), RecordingHooks::colourFor (Role::lightBlue, onMessageThread));

        // Each modulator turns the control colour's hue a tenth further.
        const auto mod = onMessageThread ? AutoMod::Ptr (new AutoMod())
                                         : onWorkerThread ([] { return AutoMod::Ptr (new AutoMod()); });
        const float start = RecordingHooks::colourFor (Role::control, onMessageThread).getHue();
        // Only the remainder within a tenth of a turn matters, so the test does not depend on how
        // many modulators were made before. Adding 1 keeps the difference positive: a start of
        // 0.35 and a hue of 0.55 give 1.2, whose remainder is 0 or, through rounding, just below
        // 0.1.
        const float turned = std::fmod (mod->getColour().getHue() - start + 1.0f, 0.1f);
        // Measures the distance to the nearer end of the tenth, so a remainder of 0.099 counts as
        // 0.001.
        EXPECT_NEAR (juce::jmin (turned, 0.1f - turned), 0.0f, 0.01f) << onMessageThread;
    }
}

TEST (UiHooks, ThemeIsInstalledOnTheMessageThread)
{
    // Requests that earlier objects built off the message thread posted go first.
    paramtest::pump (50);

    RecordingHooks hooks;
    const ScopedHooks scoped (&hooks);

    MySharedData::installThemeIfMissing();
    // On the message thread the install happens within the call, so no pumping is needed.
    EXPECT_EQ (hooks.themeInstalls.load(), 1);

    // From another thread the request waits for the message thread.
    std::thread worker ([] { MySharedData::installThemeIfMissing(); });
    // The message loop is not running during this join, so the call must return without waiting
    // for the install.
    worker.join();
    EXPECT_TRUE (pumpUntil ([&] { return hooks.themeInstalls.load() == 2; }));
}

TEST (UiHooks, MidiLearnTellsTheUser)
{
    RecordingHooks hooks;
    const ScopedHooks scoped (&hooks);

    MidiParam p ("Level", juce::NormalisableRange<float> (0.0f, 1.0f));
    const auto controller = juce::MidiMessage::controllerEvent (3, 74, 100);

    p.startWaitingForMidi();
    p.processMidi (bufferOf ({ controller }), "Keys", p.getValue());
    // A parameter of no processor is polled by whoever holds it.
    ASSERT_TRUE (pumpUntil ([&] { p.poll(); return p.getMappings().size() == 1 && ! p.isWaitingForMidi(); }));

    p.setWaitingForKey (true);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('a'), true));

    // The comparison covers order and number too: the prompt, then the mapping with the source
    // name "Keys" given to processMidi, then the key.
    const juce::StringArray expected { " Waiting for Midi ", "Mapped Keys " + controller.getDescription(),
                                       "Mapped Key: " + juce::KeyPress ('a').getTextDescription() };
    EXPECT_EQ (hooks.getMessages(), expected);
}
