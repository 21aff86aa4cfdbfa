/*
 * Checks that selecting a modulation source tells change listeners once and does not keep the
 * source alive.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "modulation/AutoMod.h"
#include "tests/modulation/ModTestHelpers.h"

TEST (MySharedData, SelectedModSourceIsWeakAndAnnouncesChanges)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    auto shared = getSharedData();
    shared->setSelectedModSource (nullptr);
    // Uses up any message from the reset above, so the counter starts with none pending.
    modtest::pump (20);
    shared->addChangeListener (&counter);

    AutoMod::Ptr mod (new AutoMod());
    shared->setSelectedModSource (mod.get());
    shared->setSelectedModSource (mod.get()); // the same: no second message
    EXPECT_TRUE (modtest::pumpUntil ([&] { return counter.count >= 1; }));
    modtest::pump (30);
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (shared->selectedModSource.get(), mod.get());

    // Releases the only counted reference; a strong one in the shared object would keep the source
    // alive.
    mod = nullptr;
    EXPECT_EQ (shared->selectedModSource.get(), nullptr);

    shared->removeChangeListener (&counter);
}
