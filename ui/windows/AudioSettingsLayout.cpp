/*
 * Builds the device page and pushes the selector's colours down into the controls the framework
 * creates inside it, on each resize and whenever a colour of the selector changes.
 */
#include "ui/windows/AudioSettingsLayout.h"

#include "core/MySharedData.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

void ML_AudioDevSelector::colourChanged()
{
    const auto copyColours = [this] (juce::Component& target)
    {
        copyAllExplicitColoursTo (target);
        target.setColour (juce::Slider::thumbColourId, juce::Colour (0xff008000));
    };

    // Reaches two levels down, children and their children; anything nested deeper is not touched
    // here.
    for (auto* child : getChildren())
    {
        copyColours (*child);

        for (auto* grandChild : child->getChildren())
            copyColours (*grandChild);
    }
}

AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager& manager)
    : sharedData (getSharedData()),
      selector (std::make_unique<ML_AudioDevSelector> (manager, 0, 16, 0, 16, true, true, true, false))
{
    addAndMakeVisible (*selector);
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setSize (400, 500);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::showInScreen()
{
    auto shared = getSharedData();

    if (shared == nullptr)
        return;

    if (auto* manager = shared->getAudioDeviceManager())
        new Screen (new SettingsWindow ("Audio & Midi", new AudioSettingsLayout (*manager), 1.25f));
}

void AudioSettingsLayout::resized()
{
    selector->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    // setColour() reports only a changed value; this call makes colourChanged() run on later
    // resizes too.
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
