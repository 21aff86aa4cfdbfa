#include "ui/look/DisplayWindow.h"

void showDisplayWindow (const juce::String& text)
{
    DBG ("Message: " << text);
}
