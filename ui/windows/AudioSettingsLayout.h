#pragma once

#include <JuceHeader.h>

#include <memory>

class MySharedData;

// The framework's device selector; its children take the colours set on it.
class ML_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;

    void colourChanged() override;
};

// The "Audio & Midi" page of the standalone program: the device selector on
// the shared audio device manager, 400 x 500. Message thread.
class AudioSettingsLayout : public juce::Component
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager& manager);
    ~AudioSettingsLayout() override;

    // The page in a SettingsWindow titled "Audio & Midi" in a new Screen;
    // nothing without the standalone program's device manager.
    static void showInScreen();

    ML_AudioDevSelector& getSelector() noexcept { return *selector; }

    void resized() override;

private:
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<ML_AudioDevSelector> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
