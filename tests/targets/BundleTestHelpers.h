#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <string>

// Loads the built VST3 bundle the way a JUCE-based host does, and the small
// steps the bundle tests share.
namespace bundletest
{
inline juce::File getBundle()
{
    return juce::File (PIXELGRIND_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, getBundle().getFullPathName());

    if (found.isEmpty())
    {
        error = "no plug-in found in " + getBundle().getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

// The first 18 parameters as the host shows them.
inline std::string hostedTexts (juce::AudioPluginInstance& p)
{
    juce::String texts;
    const auto& parameters = p.getParameters();

    for (int i = 0; i < juce::jmin (18, parameters.size()); ++i)
        texts << parameters[i]->getName (64) << " = " << parameters[i]->getText (parameters[i]->getValue(), 64) << "\n";

    return texts.toStdString();
}

// Runs the message loop until the condition holds; false after the time-out.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

inline void processOneBlock (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace bundletest
