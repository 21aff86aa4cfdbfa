#pragma once

#include <JuceHeader.h>

// Deletes a page exactly once at shutdown, whatever order shutdown takes.
// A page shown in a SettingsWindow (inside a Screen, or on the desktop) is
// owned by its window, so the page itself cannot be a DeletedAtShutdown
// object: its window would delete it again. The guard is one instead: at
// shutdown it deletes the page's outermost owner (which deletes the page);
// when the page goes first, it lets the guard go with it.
//
// Message thread only.
class ShutdownGuard : public juce::DeletedAtShutdown
{
public:
    // The page calls release() from its destructor.
    static ShutdownGuard* create (juce::Component& page) { return new ShutdownGuard (page); }

    // The page is going: the guard deletes itself without touching it.
    void release();

    ~ShutdownGuard() override;

    static int getNumLive() noexcept { return numLive; }

private:
    explicit ShutdownGuard (juce::Component& page);

    juce::Component::SafePointer<juce::Component> page;
    bool dying = false;
    static inline int numLive = 0;

    JUCE_DECLARE_NON_COPYABLE (ShutdownGuard)
};
