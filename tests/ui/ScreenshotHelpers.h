#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <set>

namespace screenshot
{
inline juce::File folder() { return juce::File (PIXELGRIND_SCREENSHOT_DIR); }

// Writes <build>/screenshots/<name>.png, replacing an older one.
inline void write (const juce::Image& image, const juce::String& name)
{
    folder().createDirectory();
    auto file = folder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// How many distinct colours a picture has (a blank one has one).
inline int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}
} // namespace screenshot
