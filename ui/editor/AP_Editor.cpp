/*
 * Fits one AP_Layout into the editor window and keeps the window's proportions tied to it. Size
 * travels both ways: a new window width sets the layout's scale in resized(), while a layout that
 * changes its own size comes back through childBoundsChanged(), which renews the limits and runs
 * resized() again. The seed colour and width come from the processor's settings tree at
 * construction, and the destructor writes them back. Mouse presses in the window also drive the
 * processor's enabled parameter while its live parameter is at 1.
 */
#include "ui/editor/AP_Editor.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/StyleSheet.h"
#include "ui/mods/ModLinkViewer.h"
#include "ui/mods/ModRow.h"
#include "ui/panels/EditorExtras.h"

// Sizing follows a fixed order: the layout gets its size, the limits are made from it, and then
// the editor's own setSize() runs resized(), which needs the layout's size to work out the scale.
// The layout is the first member built and receives the panel.
AP_Editor::AP_Editor (juce::Component* panel, juce::AudioPluginInstance* p)
    : juce::AudioProcessorEditor (p),
      layout (panel, p),
      processor (dynamic_cast<InternalPlugin*> (p)),
      sharedData (getSharedData())
{
    ColorShiftingComponent::markEditorStarted();
    addAndMakeVisible (layout);
    layout.setTopLeftPosition (0, 0);

    if (processor != nullptr)
        layout.setModRow (std::make_unique<ModRow> (processor));

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    const auto settings = getSettings();

    // A stored seed overrides the one the effect set.
    if (processor != nullptr && processor->isTopLevel() && settings.isValid())
    {
        const auto text = settings.getProperty (seedKey, findColour (StyleSheet::seedColourId).toString()).toString();

        if (text.isNotEmpty())
            if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            {
                sheet->setSeedColour (juce::Colour::fromString (text));

                if (auto* top = getTopLevelComponent())
                    top->sendLookAndFeelChange();
            }
    }

    d2dButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff008000));
    d2dButton.setColour (StyleSheet::controlColourId, juce::Colour (0xff008000));
    d2dButton.setClickingTogglesState (true);
    addChildComponent (d2dButton);

    if (layout.getWidth() < minimumWidth)
        layout.setSize (minimumWidth, layout.getHeight());

    if (layout.getHeight() < minimumHeight)
        layout.setSize (layout.getWidth(), minimumHeight);

    applyResizeLimits();

    // The stored value is the window's width with the scaling in it, so it brings back the zoom as
    // well. A value of 0 or less skips the sizing below and leaves the size that the limits gave.
    const int stored = settings.isValid() ? (int) settings.getProperty (widthKey, (int) layout.nominalWidth)
                                          : (int) layout.nominalWidth;

    if (stored > 0)
    {
        const auto size = sizeForWidth (stored, (float) layout.getWidth(), (float) layout.getHeight(), getTallestDisplayHeight());
        setSize (size.x, size.y);
        layout.resized();
    }

    if (processor != nullptr)
        processor->reportSessionStart();

    // Listening to itself with nested children included lets mouseDown() and mouseUp() see presses
    // on the controls inside the window.
    addMouseListener (this, true);
}

// The seed goes into the sheet before the panel is built, so code in createMainComponent() already
// finds the effect's colour; a transparent seed leaves the sheet alone. The AP_Editor constructor
// may then replace it with a stored seed. The caller owns the returned editor.
AP_Editor* AP_Editor::create (InternalPlugin& effect)
{
    const auto seed = effect.getEditorSeedColour();

    if (! seed.isTransparent())
        if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            sheet->setSeedColour (seed);

    auto* panel = effect.createMainComponent();
    auto* editor = new AP_Editor (panel, &effect);

    if (auto* extras = dynamic_cast<EditorExtras*> (panel))
    {
        auto& layout = editor->getLayout();

        for (auto* c : extras->getTopBarComponents())
        {
            layout.extraComponents.add (c);
            layout.addAndMakeVisible (c);
        }

        if (extras->showsModulatorsAtStart())
            layout.showAutomationTools (true);

        layout.resized();
    }

    return editor;
}

AP_Editor::~AP_Editor()
{
    removeMouseListener (this);
    // The link viewers opened from this editor go with it.
    ModLinkViewer::closeAll();

    // Ends a gesture that mouseDown() opened when the window goes before the button is released,
    // so begin and end stay paired.
    if (liveGestureOpen && processor != nullptr)
        processor->enabledParam.endGesture();

    if (auto settings = getSettings(); settings.isValid())
    {
        juce::Colour seed = findColour (StyleSheet::seedColourId);
        float contrast = 0.0f, sat = 0.0f;

        if (auto* sheet = StyleSheet::getDefaultStyleSheet())
        {
            seed = sheet->findColour (StyleSheet::seedColourId);
            contrast = sheet->contrast;
            sat = sheet->sat;
        }

        settings.setProperty (seedKey, seed.toString(), nullptr);
        settings.setProperty ("contrast", (double) contrast, nullptr);
        settings.setProperty ("sat", (double) sat, nullptr);
        settings.setProperty (widthKey, getWidth(), nullptr);
        settings.setProperty (heightKey, getHeight(), nullptr);
    }
}

juce::ValueTree AP_Editor::getSettings() const
{
    // An invalid tree stands for no settings; callers test isValid() before they read or write.
    if (processor == nullptr || sharedData == nullptr)
        return {};

    return sharedData->getSettings (processor->getName());
}

//==============================================================================
juce::Point<int> AP_Editor::sizeForWidth (int width, float layoutWidth, float layoutHeight, int maxHeight)
{
    if (layoutWidth <= 0.0f || layoutHeight <= 0.0f)
        return { width, width };

    // For a layout of 800 by 400 and a width of 1000 the ratio is 2 and the size 1000 by 500. With
    // maxHeight 400 that is too tall, so it becomes 760 by 380.
    const float ratio = layoutWidth / layoutHeight;
    juce::Point<int> size { width, (int) ((float) width / ratio) };

    if (maxHeight > 0 && size.y > maxHeight)
        size = { (int) (ratio * 0.95f * (float) maxHeight), (int) (0.95f * (float) maxHeight) };

    return size;
}

int AP_Editor::getTallestDisplayHeight()
{
    int tallest = 0;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, display.userArea.getHeight());

    return tallest;
}

// A layout of 620 by 460 allows 620 by 460 up to 1550 by 1150; with the miniview property the
// lower limit drops to 155 by 115. The layout size recorded at the end lets childBoundsChanged()
// tell a real change from a new transform, and its initial 0 marks the first call.
void AP_Editor::applyResizeLimits()
{
    const bool mini = getEffectPanel() != nullptr && (bool) getEffectPanel()->getProperties().getWithDefault ("miniview", false);
    const float w = (float) layout.getWidth(), h = (float) layout.getHeight();
    const float low = mini ? miniViewScale : 1.0f;

    const int minW = (int) (w * low), minH = (int) (h * low), maxW = (int) (w * maximumScale), maxH = (int) (h * maximumScale);

    // The framework's setResizeLimits also forces the current size into the
    // limits: only the first time, before the editor has a size of its own.
    if (limitsWidth == 0)
    {
        setResizable (true, true);
        setResizeLimits (minW, minH, maxW, maxH);
    }
    else
    {
        getConstrainer()->setSizeLimits (minW, minH, maxW, maxH);
    }

    if (auto* c = getConstrainer(); c != nullptr && h > 0.0f)
        c->setFixedAspectRatio ((double) w / (double) h);

    limitsWidth = layout.getWidth();
    limitsHeight = layout.getHeight();
}

//==============================================================================
void AP_Editor::resized()
{
    const float lw = (float) juce::jmax (1, layout.getWidth());
    const float lh = (float) juce::jmax (1, layout.getHeight());

    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) lw / (double) lh);

    const float s = (float) getWidth() / lw;
    auto* panel = getEffectPanel();

    if (s >= scaleThreshold)
    {
        layout.miniViewActive = false;
        layout.setTransform (juce::AffineTransform::scale (s));
        layout.resized();

        // With a layout of 620 by 460 at y 0 and a window 930 wide, s is 1.5 and the wanted height
        // 460 * 1.5 + 4 = 694. setSize() enters resized() again, but the width is the same, so the
        // second pass finds the height right and stops.
        const int wanted = (int) (((float) layout.getHeight() + (float) layout.getY()) * s + 4.0f);

        if (getHeight() != wanted)
            setSize (getWidth(), wanted);
    }
    else if (panel != nullptr && (bool) panel->getProperties().getWithDefault ("miniview", false))
    {
        layout.miniViewActive = true;
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        layout.setTransform ({});
        layout.resized();
        // Now the window is as wide as the layout, so the nested resized() gets s = 1 and takes
        // the scaled branch.
        setSize (layout.getWidth(), layout.getHeight());
    }

    if (sharedData != nullptr && sharedData->debug.showDebug.load())
    {
        d2dButton.setVisible (true);
        d2dButton.setBounds (15, 40, 60, 30);
        d2dButton.toFront (false);
    }

    layout.glowDirty = true;
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child != &layout)
        return;

    // The layout's own size moved (a row shown or hidden): new limits and
    // aspect. A new transform alone changes nothing here.
    if (layout.getWidth() != limitsWidth || layout.getHeight() != limitsHeight)
    {
        // The new size is recorded before resized() runs, so notifications that resized() causes
        // find it unchanged and do not start this again.
        applyResizeLimits();
        resized();
    }
}

void AP_Editor::paint (juce::Graphics& g)
{
    // The layout covers everything but the few pixels under a scaled layout.
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    if (sharedData != nullptr && ! sharedData->debug.editorPainted.load())
        sharedData->debug.editorPainted = true;
}

void AP_Editor::parentHierarchyChanged()
{
    if (sharedData != nullptr)
        sharedData->debug.editorPainted = false;
}

//==============================================================================
bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (layout.keyPressed (key))
        return true;

    // Plain character keys stay here; the space bar, function keys and
    // combinations reach the host.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    // The editor is also its own mouse listener, so a press on its bare background arrives twice;
    // liveGestureOpen lets one gesture begin and drops the repeat.
    if (processor == nullptr || processor->liveParam.getValue() != 1.0f || liveGestureOpen)
        return;

    liveGestureOpen = true;
    processor->enabledParam.beginGesture();
    processor->enabledParam.setNormalisedValue (1.0f, true);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (processor == nullptr || ! liveGestureOpen)
        return;

    // One gesture from press to release, whatever "Live" does meanwhile.
    liveGestureOpen = false;
    processor->enabledParam.setNormalisedValue (0.0f, true);
    processor->enabledParam.endGesture();
}
