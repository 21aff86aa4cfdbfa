#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <vector>

// One picture of the gallery: a component made fresh for each rendering,
// shown at the given size.
struct GalleryPage
{
    juce::String name;
    int width = 0, height = 0;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// The look's pages: drawing, icons, windows, combo boxes, top-bar widgets.
std::vector<GalleryPage> lookPages();

// The controls' pages: sliders, buttons, value texts, parameter menu and editor.
std::vector<GalleryPage> controlPages();

// The graphs' pages: the filter graph over a live spectrum, its options and handles.
std::vector<GalleryPage> graphPages();

// The modulation pages: each kind's editor in the rack, the rack collapsed and
// expanded, and the link viewers.
std::vector<GalleryPage> modPages();

// The account pages: login, profile, news and updates.
std::vector<GalleryPage> accountPages();
