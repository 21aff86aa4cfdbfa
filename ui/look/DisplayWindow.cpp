#include "ui/look/DisplayWindow.h"

#include "ui/look/StyleSheet.h"

namespace
{
// The component's colour, else its look-and-feel's, else the default theme's:
// the window may show before any StyleSheet is installed.
juce::Colour lookUpColour (const juce::Component& c, int colourId)
{
    if (c.isColourSpecified (colourId) || c.getLookAndFeel().isColourSpecified (colourId))
        return c.findColour (colourId);

    const auto palette = StyleSheet::computePalette (StyleSheet::getDefaultSeedColour());

    switch (colourId)
    {
        case StyleSheet::controlColourId: return palette.control;
        case StyleSheet::edgeColourId:    return palette.edge;
        case StyleSheet::textColourId:    return palette.text;
        default:                          return palette.background;
    }
}
} // namespace

//==============================================================================
DisplayWindow::DisplayWindow (const juce::String& messageToShow)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);

    animator = std::make_unique<juce::ComponentAnimator>();
    message = messageToShow;

    toFront (true);
    setAlwaysOnTop (true);

    // Centred on the main display; at the origin when there is none.
    const auto size = getSizeForMessage (message);
    const auto area = getMainDisplayArea();
    setBounds (area.getCentreX() - size.getWidth() / 2,
               area.getCentreY() - size.getHeight() / 2,
               size.getWidth(), size.getHeight());

    setVisible (true);
    startTimer (timerIntervalMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    animator.reset();
}

juce::Rectangle<int> DisplayWindow::getSizeForMessage (const juce::String& text)
{
    return { 15 * text.length() + 80, 60 };
}

juce::Rectangle<int> DisplayWindow::getMainDisplayArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        if (! display->userArea.isEmpty())
            return display->userArea;

    return {};
}

//==============================================================================
void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        // Nowhere to show it: no display, or no native window could be made.
        if (getMainDisplayArea().isEmpty())
        {
            delete this;
            return;
        }

        addToDesktop (desktopStyleFlags, nullptr);

        if (getPeer() == nullptr)
        {
            delete this;
            return;
        }

        const auto b = getBounds();
        const int w = b.getWidth(), h = b.getHeight();
        const juce::Rectangle<int> target (b.getX() + (w / 2) / 2, b.getY() + (h / 2) / 2, w / 2, h / 2);

        animator->animateComponent (this, target, 0.0f, animationMs, false, 0.1, 1.0);
        return;
    }

    ticks += 1.0f;

    if (! animator->isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    // Fades to black over the first 15 ticks; the hue turns back as it fades.
    const float a = juce::jlimit (0.0f, 1.0f, 1.0f - ticks / 15.0f);
    const float b = a * 0.2f;

    const auto control = lookUpColour (*this, StyleSheet::controlColourId).withRotatedHue (b);
    g.setGradientFill (juce::ColourGradient (control.withMultipliedBrightness (a * 0.8f), (float) (w / 3), (float) (h / 3),
                                             control.withMultipliedBrightness (a * 0.5f), (float) w, (float) h,
                                             true));
    g.fillAll();

    const auto edge = lookUpColour (*this, StyleSheet::edgeColourId).withRotatedHue (b);
    g.setGradientFill (juce::ColourGradient (edge, (float) (w / 3), (float) (h / 3),
                                             edge.withMultipliedBrightness (1.6f), (float) w, (float) h,
                                             true));
    g.drawRect (0, 0, w, h, 1);

    g.setColour (lookUpColour (*this, StyleSheet::textColourId).withRotatedHue (b));
    g.setFont (juce::Font ((float) h * 0.5f, juce::Font::bold));
    g.drawFittedText (message, 0, 0, w, h, juce::Justification::centred, 1, 0.1f);
}

//==============================================================================
void showDisplayWindow (const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        new DisplayWindow (text);
        return;
    }

    // Posting never waits for the message thread, so a worker that holds
    // locks the message thread needs cannot deadlock here. Without a message
    // manager (or while it shuts down) the message is dropped.
    if (! juce::MessageManager::callAsync ([text] { new DisplayWindow (text); }))
    {
        DBG ("Message not shown: " << text);
    }
}
