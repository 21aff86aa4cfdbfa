/*
 * Keeps a filter engine, two selectors and a drawn response curve in step. A choice in a selector
 * goes to the processor and is then read back by syncWithProcessor(), which also answers change
 * messages, so the selectors settle on what the engine reports. A change of topology refills the
 * mode list, and that refill may itself send a mode to the processor. renderGraph() first moves
 * the level window and then stores the curve's points through it. The marker, the grid and the
 * mouse go through the same x and y mappings as those points, so a change to one mapping needs the
 * same change in its inverse.
 */
#include "ui/graphs/FilterGraph.h"

#include "core/Constants.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// The mode sets of the selector: text, id (the engine's filter mode), icon.
struct ModeItem
{
    const char* text;
    int id;
    int icon;
};

// The order here is the order on screen, not that of the ids: Peak has id 7 but sits at position
// 4. Positions must therefore be looked up with indexOfId() and never derived from the id.
const ModeItem plainModes[] = { { "LP", 1, 95 }, { "HP", 2, 96 }, { "BP", 3, 97 }, { "Notch", 4, 98 },
                                { "Peak", 7, 101 }, { "LS", 5, 99 }, { "HS", 6, 100 } };
// Fills the selector only during construction; rebuildModeItems() replaces it before the
// constructor ends.
const ModeItem constructionModes[] = { { "LP", 1, 95 }, { "HP", 2, 96 }, { "BP", 3, 97 }, { "Notch", 4, 98 },
                                       { "Peak", 7, 101 }, { "LShelf", 5, 99 }, { "HShelf", 6, 100 } };
// These ids share no value with the plain set, which is how rebuildModeItems() notices that a mode
// does not carry over.
const ModeItem morphingModes[] = { { "LP-BP-HP", 9, 102 }, { "LP-Notch-HP", 10, 103 }, { "LS-Peak-HS", 11, 104 } };

// Each default must be an id in its own table, or the fallback in rebuildModeItems() would select
// nothing.
constexpr int plainDefaultMode = 1;
constexpr int morphingDefaultMode = 9;

// Copies path, fills and stroke thickness into a new drawable. Without a default style sheet, or
// with an index outside its icons, the result is an empty path and the item simply has no picture.
juce::DrawablePath iconFor (int index)
{
    juce::DrawablePath icon;

    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
        if (juce::isPositiveAndBelow (index, StyleSheet::numIcons))
        {
            const auto& source = sheet->icons[(size_t) index];
            icon.setPath (source.getPath());
            icon.setFill (source.getFill());
            icon.setStrokeFill (source.getStrokeFill());
            icon.setStrokeThickness (source.getStrokeType().getStrokeThickness());
        }

    return icon;
}

// The array is taken by reference so that N is deduced, which lets tables of different lengths
// share this function.
template <size_t N>
void addModes (FilterGraph::ModeSelector& selector, const ModeItem (&items)[N])
{
    for (const auto& item : items)
        selector.addItem (iconFor (item.icon), item.id, item.text);
}
} // namespace

const std::array<FilterGraph::TopologyItem, 12> FilterGraph::offeredTopologies { {
    { "Clean", TopologyType::linearSVF },
    { "Analog", TopologyType::saturatedSVF },
    { "Morph", TopologyType::morph },
    { "Metamorph", TopologyType::metamorph },
    { "Warm", TopologyType::saturatedStageSVF },
    { "Harsh", TopologyType::sallenKey },
    { "Vintage Ladder", TopologyType::ladder },
    { "Fat Ladder", TopologyType::modernLadder },
    { "Metallic", TopologyType::advancedComb },
    { "Mirror", TopologyType::mirrorSVF },
    { "Harmonic", TopologyType::multiPeak },
    { "Formant", TopologyType::formant },
} };

const std::array<float, 8> FilterGraph::gridFrequencies { 50.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 15000.0f };

bool FilterGraph::isOfferedTopology (int type) noexcept
{
    for (const auto& item : offeredTopologies)
        if (item.type == type)
            return true;

    return false;
}

juce::String FilterGraph::getUnofferedLabel (int type)
{
    switch (type)
    {
        case TopologyType::cleanSVF:       return "SVF";
        case TopologyType::unifiedSVF:     return "Unified SVF";
        case TopologyType::oberheim:       return "OB SVF";
        case TopologyType::korg35:         return "K35";
        case TopologyType::biquad:         return "Biquad";
        case TopologyType::combResonator:  return "Comb";
        case TopologyType::skewedMirror:   return "Skewed Mirror";
        default:                           break;
    }

    // Types without a name of their own here use the general label, and if that is empty too,
    // their number, so the item's text is never blank.
    const auto label = TopologyType::getLabel (type);
    return label.isNotEmpty() ? label : "Type " + juce::String (type);
}

float FilterGraph::frequencyToPosition (float hz)
{
    // Frequencies outside 20 Hz to 20 kHz are pinned to the ends of the axis.
    return juce::jlimit (0.0f, 1.0f, convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz));
}

float FilterGraph::positionToFrequency (float position)
{
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, position);
}

//==============================================================================
void FilterGraph::ModeSelector::selectSilently (int position)
{
    if (position == selectedIndex)
        return;

    selectedIndex = position;
    repaint();
}

int FilterGraph::ModeSelector::getSelectedItemId() const
{
    // Returns 0 when nothing is selected. The ids in the mode tables start at 1, so 0 cannot be
    // mistaken for a mode.
    return juce::isPositiveAndBelow (selectedIndex, ids.size()) ? ids[selectedIndex] : 0;
}

//==============================================================================
FilterGraph::FilterGraph (SwayvaneProcessor& p)
    : XY_Graph (&p, SwayvaneProcessor::freqIndex, SwayvaneProcessor::resIndex),
      processor (p),
      spectrumView (p.analyser)
{
    fftButton.setTooltip ("FFT options");
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    fftButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff303030));
    fftButton.setToggleState (false, juce::dontSendNotification);
    fftButton.onClick = [this] { placeOptions(); };
    addAndMakeVisible (fftButton);

    auto& options = spectrumView.getOptions();
    // Added hidden; placeOptions() shows it when the button is on.
    addChildComponent (options);
    options.onChange = [this] (int mode, int style) { spectrumOptionsChanged (mode, style); };

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addAndMakeVisible (topologySelector);

    // Item ids are the type plus one, because a combo box reserves id 0 for "nothing selected".
    // Every read of an id has to take the one off again.
    for (const auto& item : offeredTopologies)
        topologySelector.addItem (item.label, item.type + 1);

    topologySelector.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    topologySelector.setTooltip ("Filter type");
    shownTopology = processor.engine.getRequestedType();

    // Without this extra item the selection below would find no match and the box would stay
    // empty.
    if (! isOfferedTopology (shownTopology))
        topologySelector.addItem (getUnofferedLabel (shownTopology), shownTopology + 1);

    topologySelector.setSelectedId (shownTopology + 1, juce::dontSendNotification);
    topologySelector.onChange = [this] { topologyChosen(); };

    // Starts hidden and appears with the first fade-in, when the mouse enters the graph.
    addChildComponent (modeSelector);
    addModes (modeSelector, constructionModes);
    modeSelector.setTooltip ("Filter mode");
    modeSelector.onChange = [this] { modeChosen(); };

    // With exactly three parameters the indices end at 2, so the frequency exists but the
    // resonance (index 3) does not, and Y is left unassigned. With fewer, neither axis has a
    // parameter. With four or more, the assignment made by the base constructor stands.
    if (processor.params.size() == 3)
        setParameters (processor.params[SwayvaneProcessor::freqIndex], nullptr);
    else if (processor.params.size() < 3)
        setParameters (nullptr, nullptr);

    showMarker = true;
    setWantsKeyboardFocus (false);
    processor.addChangeListener (this);
    gridButton.setVisible (true);

    // Called explicitly because shownTopology already equals the engine's type, so
    // syncWithProcessor() would see no change and leave the construction items in place.
    rebuildModeItems();
    syncWithProcessor();
    animateControls = true;
}

FilterGraph::~FilterGraph()
{
    // The processor outlives the graph, so it must forget this listener before the members go.
    processor.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

//==============================================================================
void FilterGraph::topologyChosen()
{
    const int id = topologySelector.getSelectedId();

    // No valid item (a cleared box, or a type nobody offered): keep the topology.
    if (id <= 0)
    {
        syncWithProcessor();
        return;
    }

    // Set before the processor is told, so that a sync sees the new type as already shown. If the
    // engine reports another type afterwards, the closing sync adopts that one and refills the
    // modes again.
    shownTopology = id - 1;
    processor.setTopology (shownTopology);
    rebuildModeItems();
    syncWithProcessor();
}

void FilterGraph::modeChosen()
{
    // The ids listed belong to the topology shown. If the engine has moved to another one
    // meanwhile, the choice is dropped and the sync below refills the list.
    if (processor.engine.getRequestedType() == shownTopology)
        processor.setFilterMode (modeSelector.getSelectedItemId());

    syncWithProcessor();
}

bool FilterGraph::isMorphing() const
{
    auto& engine = processor.engine;

    // While a change is pending, the type to come decides, so the list suits the topology just
    // chosen.
    if (engine.isTypeChangePending())
    {
        const int pending = engine.getPendingType();
        return pending == TopologyType::metamorph || pending == TopologyType::morph;
    }

    return engine.hasMorphControl();
}

void FilterGraph::rebuildModeItems()
{
    // Must be read before the items are cleared, as the id is looked up in the item list.
    const int remembered = modeSelector.getSelectedItemId();
    modeSelector.clearItems();
    // Passing through -1 makes the selection below count as a change. Otherwise choosing the same
    // position again would return early and not repaint, although its item is a new one.
    modeSelector.selectSilently (-1);

    const bool morphing = isMorphing();

    if (morphing)
        addModes (modeSelector, morphingModes);
    else
        addModes (modeSelector, plainModes);

    // The engine's own mode wins if the new set has it, then the mode selected before, then the
    // default. Going from Clean in BP (3) to Morph, neither lookup finds 3 among 9, 10 and 11, so
    // 9 is chosen and sent to the processor. Going from Clean to Warm, 3 is still listed and
    // nothing is sent.
    const int engineMode = processor.engine.getFilterMode();
    int chosen = morphing ? morphingDefaultMode : plainDefaultMode;

    if (modeSelector.indexOfId (engineMode) >= 0)
        chosen = engineMode;
    else if (remembered > 0 && modeSelector.indexOfId (remembered) >= 0)
        chosen = remembered;

    modeSelector.selectSilently (modeSelector.indexOfId (chosen));

    if (chosen >= 1 && chosen != engineMode)
        processor.setFilterMode (chosen);
}

void FilterGraph::syncWithProcessor()
{
    const int t = processor.engine.getRequestedType();

    // A restored type the selector does not offer is shown as an extra item
    // after the offered ones, so the box never sits on an empty selection;
    // the item goes again once an offered type is chosen.
    const int offered = (int) offeredTopologies.size();
    const bool needsExtra = ! isOfferedTopology (t);
    // The extra item is recognised by count alone: 12 offered items, so a 13th at index 12 is the
    // extra one. Adding other items to this box would break the test.
    const bool hasExtra = topologySelector.getNumItems() > offered;

    // Rebuilds the list if the extra item is no longer needed or stands for a different type.
    // Clearing also drops the selection, which is set again below.
    if (hasExtra && (! needsExtra || topologySelector.getItemId (offered) != t + 1))
    {
        topologySelector.clear (juce::dontSendNotification);

        for (const auto& item : offeredTopologies)
            topologySelector.addItem (item.label, item.type + 1);
    }

    if (needsExtra && topologySelector.getNumItems() == offered)
        topologySelector.addItem (getUnofferedLabel (t), t + 1);

    if (topologySelector.getSelectedId() != t + 1)
        topologySelector.setSelectedId (t + 1, juce::dontSendNotification);

    // Refilling only on a real change keeps ordinary change messages from resetting the mode list.
    if (t != shownTopology)
    {
        shownTopology = t;
        rebuildModeItems();
    }

    // Read after the refill, which may just have changed the engine's mode.
    const int mode = processor.engine.getFilterMode();
    const int index = modeSelector.indexOfId (mode);

    // A mode missing from the current set gives index -1 and leaves the selection as it is.
    if (modeSelector.getSelectedItemId() != mode && index >= 0)
    {
        modeSelector.selectSilently (index);
        modeSelector.repaint();
    }

    if (processor.enabledParam.getCurrentValue() != 0.0f)
        repaint();
}

void FilterGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncWithProcessor();
}

//==============================================================================
void FilterGraph::setControlsVisible (bool shouldBeVisible)
{
    controlsVisible = shouldBeVisible;
    // The layout pass derives the grid state, the button positions and the options strip from the
    // flag.
    resized();
}

void FilterGraph::placeOptions()
{
    auto& options = spectrumView.getOptions();
    const bool open = fftButton.getToggleState() && fftButton.isVisible();

    if (open)
    {
        // The strip opens beside the button, kept inside the graph.
        const int w = juce::jmin (170, juce::jmax (0, getWidth() - fftButton.getRight()));
        // From a button at y = 4, a graph 300 high gives the full 200, one 120 high gives 116. The
        // inner maximum keeps the size at zero if the button lies beyond the edge.
        const int h = juce::jmin (200, juce::jmax (0, getHeight() - fftButton.getY()));
        options.setBounds (fftButton.getRight(), fftButton.getY(), w, h);
    }

    options.setVisible (open);

    if (open)
        options.toFront (false);
}

void FilterGraph::resized()
{
    gridOn = controlsVisible && getWidth() >= 150 && getHeight() >= 150 && gridButton.getToggleState();
    gridButton.setVisible (controlsVisible);

    spectrumView.setRenderSize (getWidth(), getHeight());

    XY_Graph::resized();

    // The spectrum options stay reachable at every size, also with the grid's
    // controls hidden (the button then takes the grid button's corner).
    fftButton.setBounds (controlsVisible ? gridButton.getRight() : gridButton.getX(), gridButton.getY(), 30, 20);
    // Has to come before placeOptions(), which treats a hidden button as a closed strip. That call
    // also moves an open strip along with the button.
    fftButton.setVisible (true);
    placeOptions();

    // The topology selector narrows on a small graph rather than covering the buttons.
    modeSelector.setBounds (getWidth() - 35, 2, 35, 24);
    const int left = fftButton.getRight() + 4;
    // Takes the space between the FFT button and the mode selector, at most 120. With the button
    // ending at 60, a width of 300 leaves 265 - 64 = 201, so the box is 120 wide; a width of 150
    // leaves 115 - 64 = 51 and the box shrinks to that. Negative space gives width 0.
    const int topologyWidth = juce::jlimit (0, 120, modeSelector.getX() - left);
    topologySelector.setBounds (modeSelector.getX() - topologyWidth, 2, topologyWidth, 24);
}

void FilterGraph::mouseEnter (const juce::MouseEvent&)
{
    modeSelector.toFront (false);

    if (animateControls)
    {
        animator.fadeIn (&modeSelector, 250);
        animator.fadeIn (&topologySelector, 250);
    }
}

void FilterGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto a child also counts as leaving the graph. Including children in the test keeps
    // the selectors from fading just as the pointer reaches them.
    if (isMouseOver (true) || ! animateControls)
        return;

    // An open strip keeps the selectors in view.
    if (spectrumView.getOptions().isVisible())
        return;

    animator.fadeOut (&modeSelector, 1000);
    animator.fadeOut (&topologySelector, 1000);
}

//==============================================================================
juce::Colour FilterGraph::getInkColour() const
{
    return legibleInk (findColour (StyleSheet::textColourId), findColour (StyleSheet::backgroundColourId));
}

float FilterGraph::positionToX (float position) const
{
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, position);
}

float FilterGraph::xToPosition (float x) const
{
    // A graph without width maps to 0 instead of dividing by zero.
    return getWidth() > 0 ? juce::jlimit (0.0f, 1.0f, x / (float) getWidth()) : 0.0f;
}

bool FilterGraph::hasFrequencyOnX() const
{
    auto* x = xParam.get();
    // The range must start above zero as well; a parameter that fails any of these tests uses the
    // base class's mapping.
    return x != nullptr && x->getUnits() == "Hz" && x->getMaxRange().start > 0.0f;
}

float FilterGraph::valueToX (float v) const
{
    if (! hasFrequencyOnX())
        return XY_Graph::valueToX (v);

    // Goes through plain Hz, so the parameter's own scaling drops out and only the mel axis
    // decides the place.
    const float hz = xParam->plainFromNormalised (juce::jlimit (0.0f, 1.0f, v));
    return positionToX (frequencyToPosition (hz));
}

float FilterGraph::xToValue (float x) const
{
    if (! hasFrequencyOnX())
        return XY_Graph::xToValue (x);

    const auto& range = xParam->getMaxRange();
    // The axis spans 20 Hz to 20 kHz whatever the parameter's range, so a position beyond that
    // range is held at its nearest end.
    const float hz = juce::jlimit (range.start, range.end, positionToFrequency (xToPosition (x)));
    return juce::jlimit (0.0f, 1.0f, xParam->normalisedFromPlain (hz));
}

float FilterGraph::levelToY (float dB) const
{
    float range = maxDb - minDb;

    // A window under 1 dB is treated as 48 dB, which avoids a division by zero. yToLevel() has to
    // use the same fallback to remain the inverse.
    if (range < 1.0f)
        range = 48.0f;

    // Louder is higher, so y falls as the level rises. In a window of -24 to 24 dB and a height of
    // 200, 24 dB lands at 0, 0 dB at 100 and -24 dB at 200.
    return (1.0f - (dB - minDb) / range) * (float) getHeight();
}

float FilterGraph::yToLevel (float y) const
{
    float range = maxDb - minDb;

    if (range < 1.0f)
        range = 48.0f;

    return getHeight() > 0 ? (1.0f - y / (float) getHeight()) * range + minDb : minDb;
}

float FilterGraph::valueToY (float v) const
{
    // The value always spans -24 to 24 dB, whatever the window shows. If the window's top has
    // risen to 36 dB at a height of 200, a value of 1 sits at (1 - 48 / 60) * 200 = 40, not at the
    // top edge.
    return levelToY (48.0f * v - 24.0f);
}

float FilterGraph::yToValue (float y) const
{
    if (getHeight() <= 0)
        return 0.0f;

    const float v = (yToLevel (y) + 24.0f) / 48.0f;
    // The clamp would let a NaN through, so non-finite results are turned into 0 first. A level of
    // 30 dB gives 54 / 48 and is held at 1.
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

float FilterGraph::getCurveLevelAt (float hz) const
{
    const int n = curvePoints.size();

    if (n == 0)
        return std::numeric_limits<float>::quiet_NaN();

    const float x = positionToX (frequencyToPosition (hz));

    // The first point lies one step in from the left edge, so lower frequencies take its level.
    if (x <= curvePoints.getFirst().x)
        return yToLevel (curvePoints.getFirst().y);

    for (int i = 1; i < n; ++i)
    {
        const auto a = curvePoints.getUnchecked (i - 1), b = curvePoints.getUnchecked (i);

        if (x <= b.x)
        {
            // Two points at the same x would divide by zero; the left one's level is used then.
            const float t = b.x > a.x ? (x - a.x) / (b.x - a.x) : 0.0f;
            return yToLevel (a.y + (b.y - a.y) * t);
        }
    }

    return yToLevel (curvePoints.getLast().y);
}

//==============================================================================
void FilterGraph::renderGraph()
{
    if (! canRender())
        return;

    auto& back = getBackImage();
    back.clear (back.getBounds(), findColour (StyleSheet::shadeColourId).withMultipliedAlpha (0.33f));

    juce::Graphics g (back);
    g.addTransform (getImageTransform());

    // One curve value for every two pixels of width: 300 pixels give 150 points.
    processor.computeResponseCurve (getWidth() / 2);
    const auto& curve = processor.engine.responseCurve;
    const int n = curve.size();

    // The window's target: the curve's levels and the resonance marker fit,
    // with a tenth of the span above.
    float top = 24.0f, bottom = -24.0f;

    for (int i = 0; i < n; ++i)
    {
        const float level = (float) -curve.getUnchecked (i);

        // An infinite or NaN value would spoil the window's top for good, since later frames blend
        // from it.
        if (std::isfinite (level))
        {
            top = juce::jmax (top, level);
            bottom = juce::jmin (bottom, level);
        }
    }

    if (auto* y = yParam.get())
    {
        // Modulation is included, so the window follows the marker where it is shown. The 3 dB
        // either side leave room around it.
        const float r = juce::jlimit (0.0f, 1.0f, y->getValue() + y->getModulationValue()) * 48.0f - 24.0f;
        top = juce::jmax (top, r + 3.0f);
        bottom = juce::jmin (bottom, r - 3.0f);
    }

    // The bottom only widens the span used for this headroom; minDb itself stays put. With a top
    // of 24 and a bottom of -24 the target becomes 28.8.
    top += (top - bottom) * 0.1f;

    if (top - bottom < 24.0f)
    {
        const float middle = (top + bottom) * 0.5f;
        top = middle + 12.0f;
    }

    // The window holds still while the mouse is down, because yToValue() depends on maxDb and a
    // drag would otherwise shift under the pointer. After that, a new target has to wait five
    // frames (the counter runs from 10 to 5) before the window moves.
    if (isMouseButtonDown() || top == maxDb)
    {
        holdCounter = 10;
    }
    else if (holdCounter > 5)
    {
        --holdCounter;
    }
    else
    {
        // Covers a tenth of the distance per frame: from 24 towards 28.8 the first step gives
        // 24.48. The snap below ends the approach, so that the equality test above can succeed and
        // restart the hold.
        maxDb = 0.9f * maxDb + 0.1f * top;

        if (std::abs (maxDb - top) < 0.01f)
            maxDb = top;
    }

    // The curve: value i is minus the response in dB at position (i + 1) / n.
    curvePoints.clearQuick();
    juce::Path path;

    for (int i = 0; i < n; ++i)
    {
        // Keeps infinite levels at a finite y, which a path needs. The limit lies far outside the
        // usual window.
        const float level = juce::jlimit (-200.0f, 200.0f, (float) -curve.getUnchecked (i));
        const juce::Point<float> point (positionToX ((float) (i + 1) / (float) n), levelToY (level));
        curvePoints.add (point);

        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    if (n > 0)
    {
        drawGlowingPath (g, *this, path, levelToY (0.0f));
        // A crisp line over the glow, legible on light themes too.
        g.setColour (getInkColour().withMultipliedAlpha (0.8f));
        g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    spectrumView.drawInto (g);
}

void FilterGraph::drawGrid (juce::Graphics& g)
{
    if (! gridOn)
        return;

    const int w = getWidth(), h = getHeight();
    const auto text = getInkColour();
    const auto font = fontWithKerning (12.0f, juce::Font::plain, StyleSheet::smallFontKerning);
    g.setFont (font);

    for (const float f : gridFrequencies)
    {
        const float x = positionToX (frequencyToPosition (f));

        // Lines that fall on the graph's edges are skipped, along with their labels.
        if (x <= 0.0f || x >= (float) w)
            continue;

        g.setColour (text.withAlpha (0.1f));
        g.drawVerticalLine (juce::roundToInt (x), 0.0f, (float) h);

        // Whole thousands only: 15000 becomes "15k", but the cast would turn 1500 into "1k".
        const auto label = f >= 1000.0f ? juce::String ((int) (f / 1000.0f)) + "k" : juce::String ((int) f);

        // A label that would run off the right edge is left out.
        if (juce::roundToInt (x) + 2 + font.getStringWidth (label) > w - 2)
            continue;

        g.setColour (text.withAlpha (0.45f));
        g.drawText (label, juce::roundToInt (x) + 2, h - 14, 40, 12, juce::Justification::centredLeft, true);
    }

    // The lines run up to the moving top of the window. At a top of 28.8 dB they go from -24 to
    // 24, and the -24 line is then skipped because it falls on the bottom edge.
    for (float level = -24.0f; level <= maxDb; level += 6.0f)
    {
        const float y = levelToY (level);

        if (y <= 0.0f || y >= (float) h)
            continue;

        g.setColour (text.withAlpha (0.1f));
        g.drawHorizontalLine (juce::roundToInt (y), 0.0f, (float) w);
        g.setColour (text.withAlpha (0.45f));
        g.drawText (juce::String ((int) level), 0, juce::roundToInt (y) - 14, 18, 12, juce::Justification::centredRight, true);
    }

    // A backing patch for the grid button, which paints over it as a child component.
    g.setColour (findColour (StyleSheet::shadeColourId));
    g.fillRoundedRectangle (gridButton.getBounds().toFloat(), 8.0f);
}

void FilterGraph::spectrumOptionsChanged (int displayMode, int colourStyle)
{
    spectrumView.setDifferenceMode (displayMode == 2);

    const auto c = getInkColour();
    // At least 1, so the gradient has a length even before the graph has a size.
    const float w = (float) juce::jmax (1, getWidth());
    juce::ColourGradient gradient;

    if (colourStyle == 0)
    {
        // A rainbow, as the style's icon shows: the ink's hue, saturated.
        const auto base = c.withSaturation (0.7f).withBrightness (c.getBrightness() < 0.5f ? 0.55f : 0.8f).withAlpha (1.0f);
        // Both ends are transparent, so the spectrum fades out towards the left and right edges.
        gradient = juce::ColourGradient (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f), w, 0.0f, false);

        // The hue turns in step with the position: two fifths of the way across it is rotated by
        // 0.4 of a full turn.
        for (const float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            gradient.addColour (stop, base.withRotatedHue (stop));
    }
    else
    {
        // A single hue here: the ink colour is at full strength in the middle and fades to nothing
        // at both edges.
        gradient = juce::ColourGradient (c.withAlpha (0.0f), 0.0f, 0.0f, c.withAlpha (0.0f), w, 0.0f, false);
        gradient.addColour (0.5, c);
    }

    spectrumView.setSpectrumGradient (gradient);
}
