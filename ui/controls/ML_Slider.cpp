/*
 * Edits one parameter by drag, click, menu or typed text and keeps label, enablement and knob
 * images in step with it. Change messages are gathered into one async refresh, while a timer
 * follows the screen position, the enablement and the modulation. mouseDown settles in press what
 * the whole press means, and mouseDrag and mouseUp act on that. Drags, resets, text choices and
 * typed values run between beginOwnGesture and endOwnGesture, which keep at most one gesture open.
 */
#include "ui/controls/ML_Slider.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "ui/controls/ParameterMenu.h"

#include <cmath>

namespace
{
// A plain number without trailing zeros: "0.3", "20000", "-2.5".
juce::String plainNumberText (float v)
{
    // The zeros go first and the point second, so 20000.0000 becomes 20000. and then 20000,
    // keeping the zeros before the point.
    auto text = juce::String ((double) v, 4);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // A tiny negative such as -0.00001 rounds to -0.0000 and is cut to -0.
    return text == "-0" ? juce::String ("0") : text;
}

// The colours a slider hands to its label and text field when it has its own.
constexpr int labelColourIds[] = {
    juce::Label::textColourId,
    juce::TextEditor::textColourId,
    juce::TextEditor::backgroundColourId,
    juce::TextEditor::highlightColourId,
    juce::TextEditor::highlightedTextColourId,
};
} // namespace

ML_Slider::ML_Slider (MidiParam* param)
    : label (this, "name"),
      layers (acquireKnobCache())
{
    if (param != nullptr)
    {
        juce::Component::setName (param->getName());
        label.setNameText (param->getName());
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (label);
    label.setJustificationType (juce::Justification::centred);
    label.setWantsKeyboardFocus (false);
    // The slider takes the clicks; the text field inside the label its own.
    label.setInterceptsMouseClicks (false, true);
    label.addListener (this);

    setParam (param, false);
    repaint();
    startTimer (timerIntervalMs);
}

ML_Slider::~ML_Slider()
{
    // Timer and pending update stop first, so neither calls into a slider that is being taken
    // down.
    stopTimer();
    cancelPendingUpdate();
    endOwnGesture();

    if (auto* p = parameter.get())
        p->removeChangeListener (this);

    label.removeListener (this);
    label.listenTo (nullptr);
    masterReference.clear();
}

//==============================================================================
void ML_Slider::setParam (MidiParam* param, bool takeName)
{
    // Setting the same parameter again leaves listener, gesture and trail alone and refreshes just
    // the name and label.
    if (param != parameter.get())
    {
        endOwnGesture();

        if (auto* old = parameter.get())
            old->removeChangeListener (this);

        parameter = param;
        trail.clear();
        arcAngle = -1.0f;

        if (param != nullptr)
        {
            param->addChangeListener (this);

            if (param->getValueObject() == nullptr)
                setDisplayName ({});
        }

        refreshFromParam();
    }

    if (param != nullptr)
    {
        if (takeName)
            setDisplayName (param->getName());
    }
    else
    {
        setDisplayName ("-");
    }

    refreshLabel();
}

MidiParam* ML_Slider::getParam() const
{
    return parameter.get();
}

void ML_Slider::setDisplayName (const juce::String& name)
{
    if (name != getName())
    {
        juce::Component::setName (name);
        refreshLabel();
    }
}

void ML_Slider::refreshLabel()
{
    auto* p = getParam();
    auto text = getName();

    // An empty name, which setParam gives to a parameter without a value object, falls back to the
    // parameter's own.
    if (text.isEmpty() && p != nullptr)
        text = p->getName();

    label.setNameText (text);
    label.listenTo (p);
    label.setVisible (labelShown && isVisible());
    copyColoursToLabel();
}

void ML_Slider::refreshFromParam()
{
    auto* p = getParam();

    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    if (followParameterName)
        setDisplayName (p->getName());

    syncEnablement();
    repaint();
}

void ML_Slider::syncEnablement()
{
    auto* p = getParam();

    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    const bool usable = p->isHeldOrInGesture();

    // Inside a disabled parent a component reports itself disabled whatever its own flag says, so
    // the comparison means something only while the parent is enabled.
    if (usable != isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled()))
        setEnabled (usable);
}

void ML_Slider::copyColoursToLabel()
{
    // Colours not set on the slider itself are left to the label's own look.
    for (auto id : labelColourIds)
        if (isColourSpecified (id))
            label.setColour (id, findColour (id));
}

bool ML_Slider::isSwitchRange() const
{
    auto* p = getParam();

    if (p == nullptr || p->getValueObject() == nullptr)
        return false;

    const auto& range = p->getCurrentRange();
    return range.start == 0.0f && range.end == 1.0f && p->getValueObject()->integerOnly.load();
}

// The switch test comes first and so beats even a forced knob. 100 x 50 is just wide enough for a
// bar, 99 x 50 gives a knob and 30 x 60 a vertical bar.
ML_Slider::Layout ML_Slider::layoutFor (int w, int h, bool knobForced, bool switchRange) noexcept
{
    if (switchRange)
        return Layout::toggle;

    if (! knobForced && w >= 2 * h)
        return Layout::bar;

    if (! knobForced && h >= 2 * w)
        return Layout::verticalBar;

    return Layout::knob;
}

ML_Slider::Layout ML_Slider::getLayout() const
{
    return layoutFor (getWidth(), getHeight(), forceKnob, isSwitchRange());
}

float ML_Slider::dragValue (Layout layout, juce::Point<float> position, juce::Point<int> distance,
                            juce::Rectangle<int> size, float startValue, bool fine) noexcept
{
    const float w = (float) juce::jmax (1, size.getWidth());
    const float h = (float) juce::jmax (1, size.getHeight());
    float v;

    // Bars follow the pointer itself, knobs the travel since the press. Right and up both raise a
    // knob: 10 pixels right and 20 up (distance.y is -20) count as 30.
    if (layout == Layout::bar)
        v = position.x / w;
    else if (layout == Layout::verticalBar)
        v = (h - position.y) / h;
    else
        v = (float) (distance.x - distance.y) / pixelsPerRange + startValue;

    v = juce::jlimit (0.0f, 1.0f, std::isfinite (v) ? v : startValue);

    // Shrinks the distance from the value at the press: from 0.2 with a bar's pointer at 0.7 the
    // result is 0.2 + 0.5 x fineFactor.
    if (fine)
        v = (v - startValue) * fineFactor + startValue;

    return v;
}

//==============================================================================
bool ML_Slider::canEdit (const MidiParam& p) const
{
    return p.getValueObject() != nullptr && p.isHeldOrInGesture() && isEnabled();
}

bool ML_Slider::isLinkModeOn() const
{
    return sharedData != nullptr && sharedData->linkMode;
}

void ML_Slider::beginOwnGesture (MidiParam& p)
{
    // A gesture already open on this parameter is kept, so begin and end calls stay paired; one on
    // another parameter is ended first.
    if (gestureParam.get() == &p)
        return;

    endOwnGesture();
    p.beginGesture();
    gestureParam = &p;
}

void ML_Slider::endOwnGesture()
{
    if (auto* p = gestureParam.get())
        p->endGesture();

    gestureParam = nullptr;
}

void ML_Slider::applyDrag (MidiParam& p, const juce::MouseEvent& e)
{
    const bool fine = e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown();
    // The travel counts from the press, not from the previous move, so a modifier pressed in
    // mid-drag rescales the whole distance so far.
    const float v = dragValue (getLayout(), e.position, { e.getDistanceFromDragStartX(), e.getDistanceFromDragStartY() },
                               getLocalBounds(), dragStartValue, fine);
    p.setNormalisedValue (v, true);
    repaint();
}

void ML_Slider::mouseEnter (const juce::MouseEvent&)
{
    if (getParam() != nullptr)
        label.showValueFor (NameAndValueLabel::hoverDisplayMs);
}

void ML_Slider::mouseDown (const juce::MouseEvent& e)
{
    // Stays none when the press is refused, so the drag that follows changes nothing.
    press = Press::none;
    auto* p = getParam();

    if (p == nullptr || ! canEdit (*p))
        return;

    if (sharedData != nullptr)
        sharedData->lastTouchedParam = p;

    if (isLinkModeOn())
        return;

    press = Press::other;

    // The order decides: Ctrl and Alt win over the right button, and a parameter waiting for MIDI
    // wins over switching and dragging.
    if (e.mods.isCtrlDown())
    {
        LinkViewer::openUnder (*this, *p);
    }
    else if (e.mods.isAltDown())
    {
        // The processor's own reset (a record without a value) uses the same default.
        beginOwnGesture (*p);
        p->setNormalisedValue (p->getDefaultValue(), true);
        endOwnGesture();
    }
    else if (e.mods.isRightButtonDown())
    {
        const bool developer = sharedData != nullptr && sharedData->isDeveloperAccount();
        juce::Component::SafePointer<ML_Slider> safeThis (this);
        createParameterMenu (*p, developer).showMenuAsync (juce::PopupMenu::Options(), [safeThis] (int result)
        {
            if (auto* s = safeThis.getComponent())
                onParameterMenuResult (result, s);
        });
    }
    else if (p->isWaitingForMidi())
    {
        p->startWaitingForMidi();
    }
    else if (isSwitchRange())
    {
        p->setNormalisedValue (p->getValue() <= 0.0f ? 1.0f : 0.0f, true);
    }
    else
    {
        press = Press::edit;
        pressScreenPosition = e.getScreenPosition();
        beginOwnGesture (*p);
        // Must be read before applyDrag, which works from it. With no travel yet a knob keeps its
        // value, while a bar goes to the pointer at once, or part of the way in fine mode.
        dragStartValue = p->getValue();
        applyDrag (*p, e);
    }
}

void ML_Slider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = getParam();

    // Checked again on each move, as the parameter's state or link mode can change while the
    // button is down.
    if (press != Press::edit || p == nullptr || ! canEdit (*p) || isLinkModeOn() || isSwitchRange())
        return;

    setMouseCursor (juce::MouseCursor::NoCursor);
    applyDrag (*p, e);
}

void ML_Slider::mouseUp (const juce::MouseEvent& e)
{
    const auto pressed = press;
    press = Press::none;
    auto* p = getParam();

    // A click without movement opens the menu of value texts. The menu is asynchronous, so the
    // press's gesture ends below and the choice opens one of its own.
    if (p != nullptr && ! isLinkModeOn() && pressed == Press::edit && ! e.mouseWasDraggedSinceMouseDown()
        && ! p->valueStrings.isEmpty())
        showValueTextMenu (*p);

    endOwnGesture();

    // A knob's drag runs far from the knob with the pointer hidden: it comes
    // back where it was pressed. A bar's pointer stays on the value.
    if (pressed == Press::edit && e.mouseWasDraggedSinceMouseDown() && getLayout() == Layout::knob)
        juce::Desktop::setMousePosition (pressScreenPosition);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ML_Slider::showValueTextMenu (const MidiParam& p)
{
    juce::PopupMenu menu;

    // Ids start at 1, since 0 is what a dismissed menu returns.
    for (int i = 0; i < p.valueStrings.size(); ++i)
        menu.addItem (i + 1, p.valueStrings[i]);

    juce::Component::SafePointer<ML_Slider> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safeThis] (int result)
    {
        if (auto* s = safeThis.getComponent())
            s->applyValueTextChoice (result);
    });
}

void ML_Slider::applyValueTextChoice (int item)
{
    auto* p = getParam();

    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    // Counted anew, because the parameter may have changed while the menu was open.
    const int n = p->valueStrings.size();

    if (item < 1 || item > n)
        return;

    const auto text = p->valueStrings[item - 1];
    // One text sits at the start of the range.
    const float position = n > 1 ? (float) (item - 1) / (float) (n - 1) : 0.0f;

    beginOwnGesture (*p);

    // Flagged texts are read as values: off is 0, 1/8 is 0.125, 1/0 sets nothing, and others are
    // parsed as plain numbers. Unflagged texts are spread evenly over the range: item 3 of 5 sits
    // at 2 / 4 = 0.5.
    if (p->valueStringsFlag)
    {
        if (text.trim().equalsIgnoreCase ("off"))
            p->setPlainValue (0.0f);
        else if (text.startsWith ("1/"))
        {
            const float d = text.substring (2).getFloatValue();

            if (d != 0.0f)
                p->setPlainValue (1.0f / d);
        }
        else
            p->setPlainValue (text.getFloatValue());
    }
    else
    {
        p->setNormalisedValue (position, true);
    }

    endOwnGesture();
}

void ML_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = getParam();

    if (p == nullptr || p->getValueObject() == nullptr || ! isEnabled() || ! label.isShowing())
        return;

    label.editText (plainNumberText (p->getCurrentValue()));
    repaint();
}

void ML_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* p = getParam();
    const auto text = editor.getText().trim();

    if (p == nullptr || text.isEmpty() || ! text.containsOnly ("0123456789.-"))
        return;

    const float x = text.getFloatValue();
    // With the prefix :1 a typed 4 becomes 1 - 1 / 4 = 0.75. A typed 0 gives an infinite value,
    // which the next test drops.
    const float plain = p->displayPrefix == ":1" ? 1.0f - 1.0f / x : x;

    if (! std::isfinite (plain))
        return;

    beginOwnGesture (*p);
    p->setPlainValue (plain);
    endOwnGesture();
}

void ML_Slider::focusLost (FocusChangeType)
{
    // Closes the gesture of a press when the focus leaves before the release.
    endOwnGesture();
}

//==============================================================================
void ML_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several messages before the next async run lead to a single refresh.
    triggerAsyncUpdate();
}

void ML_Slider::handleAsyncUpdate()
{
    refreshFromParam();
}

void ML_Slider::updateLightAngle()
{
    const auto screen = getScreenPosition();

    if (screen == lastScreenPosition)
        return;

    lastScreenPosition = screen;
    const auto centre = getScreenBounds().getCentre();
    float angle = 0.0f;

    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre))
    {
        const auto area = display->userArea;
        // The angle from straight up to the top centre of the display's user area, positive to the
        // right. A slider 500 pixels left of that centre and 500 below the top gets atan2 (500,
        // 500), about 0.785. The minimum of 1 keeps it within a quarter turn either way.
        angle = std::atan2 ((float) (area.getCentreX() - centre.x), (float) juce::jmax (1, centre.y - area.getY()));
    }

    if (angle != lightAngle)
    {
        lightAngle = angle;
        repaint();
    }
}

void ML_Slider::timerCallback()
{
    auto* p = getParam();

    if (p == nullptr)
        return;

    auto* vo = p->getValueObject();

    if (vo == nullptr)
        return;

    // Polled, because moving a parent or the window changes the screen position without a call to
    // moved.
    if (isShowing())
        updateLightAngle();

    syncEnablement();

    if (p->isModulated())
        repaint();

    const float offset = vo->displayModulation.load (std::memory_order_relaxed);
    // The three atomics are read one by one and may change in between; taking offset into both
    // keeps upper >= offset >= lower.
    const float upper = juce::jmax (vo->blockMax.load (std::memory_order_relaxed), offset);
    const float lower = juce::jmin (vo->blockMin.load (std::memory_order_relaxed), offset);

    if (trail.push (upper, lower))
        repaint();
}

//==============================================================================
void ML_Slider::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w == 0 || h == 0)
        return;

    arcAngle = -1.0f;
    const float ratio = (float) w / (float) h;

    // Knob shapes get a 12-pixel strip: at 60 x 80 it starts below the knob at y = 60, at 60 x 60
    // the height holds it at 48. Otherwise the label covers the slider.
    if (! labelOnly && (forceKnob || (h >= 35 && ratio > 0.5f && ratio < 2.0f)))
        label.setBounds (0, juce::jmin (w, h - 12), w, 12);
    else
        label.setBounds (0, 0, w, h);

    label.setJustificationType (juce::Justification::bottom);
}

void ML_Slider::moved()
{
    if (isShowing())
        updateLightAngle();

    repaint();
}

void ML_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    // The images are keyed by size, frame, angle and slider colours, so a new theme alone would
    // not renew them.
    layers.invalidate();
    repaint();
}

void ML_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void ML_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    // The same rule as in refreshLabel. A new component starts hidden, so the constructor leaves
    // the label hidden until this runs.
    label.setVisible (shouldBeVisible && labelShown);
}
