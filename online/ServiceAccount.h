#pragma once

#include <JuceHeader.h>

// The account record ("userData") that every web-service client of the
// process reads: its "email" and "id" go into requests, and a purchase writes
// its "balance". The shared data of the process hands its record over.
//
// Threads: the reference is swapped and copied under a lock; the tree itself
// belongs to the message thread (its properties are read where requests are
// made).
class ServiceAccount
{
public:
    static void set (juce::ValueTree tree);
    static juce::ValueTree get();

    // "email", empty without one.
    static juce::String getEmail();
    // "id", -1 without one (nobody logged in).
    static int getId();
    static bool hasEmail();

    ServiceAccount() = delete;
};
