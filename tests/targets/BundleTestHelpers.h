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

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, getBundle().getFullPathName());

    if (found.isEmpty())
    {
        error = "no plug-in found in " + getBundle().getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (juce::String& error)
{
    return loadBundle (48000.0, 512, error);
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

// The host's state of an instance with the plug-in's own part (the
// component's state) replaced.
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml == nullptr)
        return {};

    if (auto* component = xml->getChildByName ("IComponent"))
    {
        component->deleteAllChildElements();
        component->addTextElement (componentState.toBase64Encoding());
    }

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// A host sees a restored state's parameter values at once; the plug-in applies
// the rest (modulators, embedded effects) in the background, within the half
// second it allows the running effect to fade out.
inline void settleRestore()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
}

// A fresh instance loads its default preset once prepared, in the background
// like any restore: values a host sets meanwhile give way to the preset's.
// Hosts that set values at once wait for that first.
inline void settleFreshStart()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
}

inline void processOneBlock (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace bundletest
