#pragma once

#include <JuceHeader.h>

// The program's look-and-feel. (Palette, typefaces and drawing come next.)
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        edgeColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondaryTextColourId = 10007,
        textAccent25ColourId = 10008,
        textAccent50ColourId = 10009,
        textAccent75ColourId = 10010,
        panelShadowColourId = 10017,
        controlColourId = 10020,
        seedColourId = 10021,
        linkColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        orangeRedColourId = 10030,
        accentWashColourId = 10031,
        paleAccentColourId = 10032,
        whiteColourId = 10033,
        shadeColourId = 10034
    };

    StyleSheet() = default;
};
