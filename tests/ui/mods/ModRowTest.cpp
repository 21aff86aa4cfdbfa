// The modulator rack on the product, driven by mouse events through a window
// under the virtual display: kinds chosen from the blank editor, links made by
// link mode and by the link viewer, their depth changed, the sound they make
// and their survival of a state round trip.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "dsp/PixelgrindProcessor.h"
#include "modulation/CurveMod.h"
#include "tests/core/StateTestHelpers.h"
#include "tests/ui/mods/ModUITestHelpers.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/ParamLinkableComponent.h"
#include "ui/mods/ModLinkViewer.h"
#include "ui/mods/ModPanels.h"
#include "ui/mods/ModRow.h"
#include "ui/mods/ModUIBase.h"

#include <memory>

namespace
{
using modui::Window;

// A rack over the product with the "Bits" control beside it, as a layout
// that tells its controls their processor.
struct Host : public juce::Component,
              public ProcessorScope
{
    explicit Host (PixelgrindProcessor& p) : processor (p), row (&p), bits (p.bitsParam)
    {
        addAndMakeVisible (row);
        addAndMakeVisible (bits);
    }

    void resized() override
    {
        // The knob lies in the 80 pixels kept free on the right. It is 60 x 60, so the clicks at
        // (30, 30) in the tests hit its centre.
        row.setBounds (0, 0, getWidth() - 80, getHeight());
        bits.setBounds (getWidth() - 70, 20, 60, 60);
    }

    InternalPlugin* getScopeProcessor() const override { return &processor; }

    PixelgrindProcessor& processor;
    ModRow row;
    ML_Slider bits;
};

// The "+" button appends, so right after addKindByMouse() this is the new modulator. The returned
// Ptr also holds a reference to it while a test works with it.
AutoMod::Ptr lastMod (PixelgrindProcessor& p)
{
    return p.getMod (p.getNumMods() - 1);
}

// Adds an empty slot with the "+" button and turns it into kind k with the
// blank editor's selector.
ModRow::ModContainer* addKindByMouse (Window& w, Host& host, PixelgrindProcessor& p, const juce::String& label)
{
    // Taken before the click, to tell whether exactly one slot was added.
    const int before = p.getNumMods();
    auto& view = host.row.getViewport();
    const auto showEnd = [&view]
    {
        // Scrolls to the right end, where the newest container and the button are. Content
        // narrower than the view would give a negative position, hence the limit at 0.
        view.setViewPosition (juce::jmax (0, view.getViewedComponent()->getWidth() - view.getViewWidth()), 0);
    };

    showEnd();
    w.click (host.row.getAddButton(), host.row.getAddButton().getLocalBounds().getCentre().toFloat());
    Window::pump (50);

    // This and the later failed steps return null, which the callers assert on.
    if (p.getNumMods() != before + 1)
        return nullptr;

    host.row.syncContainers();
    Window::pump (400); // the widths settle
    // The new container has made the content wider, so the earlier scroll position no longer shows
    // the end.
    showEnd();
    auto* container = host.row.getContainer (host.row.getNumContainers() - 1);

    if (container == nullptr)
        return nullptr;

    auto* blank = dynamic_cast<BlankModUI*> (container->getEditor());

    if (blank == nullptr)
        return nullptr;

    for (auto* s : blank->selectors)
        if (s->getName() == label)
            w.click (*s, s->getLocalBounds().getCentre().toFloat());

    Window::pump (50);
    host.row.syncContainers();
    // Choosing a kind changes the slot, so the container is looked up afresh instead of reusing
    // the pointer from before the click.
    return host.row.getContainer (host.row.getNumContainers() - 1);
}

// A curve that holds 1: the modulator's output is +1 (bipolar) every sample.
void makeFlatTop (CurveMod& curve)
{
    Curve::Point a, b;
    a.x = 0.0f; a.y = 1.0f;
    b.x = 1.0f; b.y = 1.0f;
    curve.getCurve().setPoints ({ a, b });
}

// Feeds a sine through the processor and returns the left channel, 256 samples per block. The
// input is the same on every call, so the results of two processors can be compared sample by
// sample.
std::vector<float> render (PixelgrindProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::vector<float> out;

    for (int b = 0; b < blocks; ++b)
    {
        // processBlock() works in place, so the buffer is filled again for each block. Counting
        // from b * 256 + i lets the sine run on without a jump between blocks.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.03f * (float) (b * 256 + i)));

        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    }

    return out;
}

// Without a link findLink() gives -1, which must not be used as an index; -999 lies far outside
// the depths the tests expect.
float linkDepth (AutoMod& mod, MidiParam* param)
{
    const int i = mod.findLink (param);
    return i >= 0 ? mod.getLinks()[i].depth : -999.0f;
}

// The viewer is a desktop window of its own, not a child of the rack, so it is searched for among
// the desktop's components. Returns null if none is open.
ModLinkViewer* openViewer()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* v = dynamic_cast<ModLinkViewer*> (desktop.getComponent (i)))
            return v;

    return nullptr;
}
} // namespace

TEST (ModRow, EachKindIsChosenFromTheBlankEditor)
{
    struct Case { const char* label; int kind; const char* editor; };
    const Case cases[] = {
        { "adsr", AutoMod::adsrType, "adsrModUI" },   { "lfo", AutoMod::waveType, "waveGenModUI" },
        { "Audio", AutoMod::audioType, "audioModUI" }, { "env fol", AutoMod::envFollowerType, "envFollModUI" },
        { "Seq", AutoMod::sequencerType, "seqModUI" }, { "Curve", AutoMod::curveType, "curveModUI" },
    };

    PixelgrindProcessor product;

    product.loadDefaultAtStart = false;
    Host host (product);
    Window w (host, 1400, 170);

    // The slots pile up in one rack, so later kinds are chosen at the end of an ever longer row.
    for (const auto& c : cases)
    {
        auto* container = addKindByMouse (w, host, product, c.label);
        ASSERT_NE (container, nullptr) << c.label;
        EXPECT_EQ (lastMod (product)->getModType(), c.kind) << c.label;
        ASSERT_NE (container->getEditor(), nullptr) << c.label;
        EXPECT_EQ (container->getEditor()->getName(), juce::String (c.editor)) << c.label;
        EXPECT_TRUE (container->getEditor()->isVisible()) << c.label << ": a new container is pinned open";
    }
}

// Neither editor can reach a list that holds its modulator: the first has no parent, the second
// sits in a rack whose product was not given the modulator. Both must stay of the empty type.
TEST (ModRow, ASelectorOfAModulatorOutsideARackOrListChangesNothing)
{
    PixelgrindProcessor product;
    product.loadDefaultAtStart = false;
    auto stray = AutoMod::create (AutoMod::emptyType);
    BlankModUI loose (stray);
    loose.chooseKind (AutoMod::waveType);
    EXPECT_EQ (stray->getModType(), AutoMod::emptyType);

    // In a rack, but no longer in the list.
    Host host (product);
    host.row.getContainer (0); // the rack holds the product's own LFO
    auto removed = AutoMod::create (AutoMod::emptyType);
    host.row.syncContainers();
    const int before = product.getNumMods();
    auto* blank = new BlankModUI (removed);
    // Adding a child does not pass ownership, so the editor is deleted by hand below, while the
    // rack is still alive.
    host.row.addChildComponent (blank);
    blank->chooseKind (AutoMod::curveType);
    EXPECT_EQ (product.getNumMods(), before);
    EXPECT_EQ (removed->getModType(), AutoMod::emptyType);
    delete blank;
}

// Worked through for 304 x 200: two rows with a gap of 4 leave (200 - 4) / 2 = 98 per square.
// Three squares and two gaps take 302 pixels, which leaves 1 on either side. The step is 98 + 4 =
// 102, so the last square starts at x = 1 + 2 * 102 = 205.
TEST (BlankModUI, LaysOutSixSquaresInTwoCentredRows)
{
    auto mod = AutoMod::create (AutoMod::emptyType);
    BlankModUI blank (mod);
    blank.setSize (304, 200);
    ASSERT_EQ (blank.selectors.size(), 6);
    EXPECT_EQ (blank.selectors[0]->getBounds(), juce::Rectangle<int> (1, 0, 98, 98));
    EXPECT_EQ (blank.selectors[3]->getY(), 102);
    EXPECT_EQ (blank.selectors[5]->getBounds(), juce::Rectangle<int> (205, 102, 98, 98));

    // "env fol" and "Curve" show one icon; every selector has one.
    for (auto* s : blank.selectors)
        ASSERT_NE (s->icon, nullptr) << s->getName();

    EXPECT_EQ (AutoMod::getIconIndex (blank.selectors[3]->modType), AutoMod::getIconIndex (blank.selectors[5]->modType));
}

TEST (ModRow, LinkModeAndTheViewerLinkAKnobAndChangeTheSound)
{
    // The control gets the same settings and input but no curve and no link, so a difference in
    // sound comes from the modulation.
    PixelgrindProcessor product, control;

    // Top-level, as the plug-in factory makes them: only those run modulators.
    for (auto* p : { &product, &control })
    {
        p->loadDefaultAtStart = false;
        p->setAsMasterProcessor (true);
        p->prepareToPlay (48000.0, 256);
    }

    auto shared = getSharedData();
    {
        Host host (product);
        Window w (host, 900, 170);

        auto* container = addKindByMouse (w, host, product, "Curve");
        ASSERT_NE (container, nullptr);
        auto mod = lastMod (product);
        auto* curve = dynamic_cast<CurveMod*> (mod.get());
        ASSERT_NE (curve, nullptr);
        makeFlatTop (*curve);
        // Makes sure that the link found later was made by the click.
        ASSERT_EQ (mod->getNumLinks(), 0);

        // Link mode: hover the container, press its link button, then the knob.
        w.move (*container, { 60.0f, 60.0f });
        // Moving the mouse over the container has to bring the button up before it can be clicked.
        ASSERT_TRUE (container->linkButton.isVisible());
        w.click (container->linkButton, { 8.0f, 8.0f });
        EXPECT_TRUE (shared->linkMode);
        // Link mode lives in the shared data: the button stores the modulator there as the source
        // for the next knob click.
        EXPECT_EQ (shared->selectedModSource.get(), mod.get());
        w.click (host.bits, { 30.0f, 30.0f });

        EXPECT_FLOAT_EQ (linkDepth (*mod, product.bitsParam), 0.5f);
        EXPECT_FALSE (shared->linkMode) << "a plain click ends link mode";

        // The viewer: ctrl-click the knob, change the depth with its slider.
        w.keys = juce::ModifierKeys::ctrlModifier;
        // Link mode must have ended by now, as checked above; while it is on, a click on the knob
        // edits the link instead.
        w.click (host.bits, { 30.0f, 30.0f });
        // The keys stay held for later events until they are cleared.
        w.keys = 0;
        Window::pump (30);
        auto* viewer = openViewer();
        ASSERT_NE (viewer, nullptr);
        ASSERT_EQ (viewer->getNumRows(), 1);
        auto* depth = viewer->getDepthSlider (0);
        // The slider shows per cent, so the depth of 0.5 reads 50.
        EXPECT_DOUBLE_EQ (depth->getValue(), 50.0);

        // The viewer is a separate window and needs its own helper for mouse events.
        Window vw (*viewer);
        vw.dragFromTo (*depth, { 12.0f, (float) depth->getHeight() * 0.5f }, { 12.0f, 0.0f });
        EXPECT_GT (linkDepth (*mod, product.bitsParam), 0.9f) << "dragged to the top: about +100 %";
        // The exact depth depends on the drag, so it is kept for the comparison after the round
        // trip.
        const float viewerDepth = linkDepth (*mod, product.bitsParam);

        // The rendered sound differs from the unlinked twin's, and the knob
        // is moved by the curve's +1 times the depth.
        for (auto* p : { &product, &control })
            p->bitsParam->setNormalisedValue (0.3f, false);

        const auto linked = render (product, 8);
        const auto plain = render (control, 8);
        EXPECT_NE (linked, plain);
        // A base of 0.3 raised by +1 times a depth above 0.9 comes to more than 1.2, past the top
        // of a 0 to 1 range, so the value is expected at the very end.
        EXPECT_NEAR (product.bitsParam->getCurrentValue(), product.bitsParam->getMaxRange().end, 0.01f)
            << "the curve's +1 at about full depth takes \"Bits\" to the top of its range";
        EXPECT_LT (control.bitsParam->getCurrentValue(), product.bitsParam->getMaxRange().end - 5.0f);

        // The link survives a state round trip.
        juce::MemoryBlock blob;
        product.getStateInformation (blob);
        PixelgrindProcessor restored;
        restored.loadDefaultAtStart = false;
        ASSERT_TRUE (statetest::restore (restored, blob));

        // Without this flag the test would pass if the restored list held no curve at all.
        bool found = false;

        for (int i = 0; i < restored.getNumMods(); ++i)
            if (auto m = restored.getMod (i); m != nullptr && m->getModType() == AutoMod::curveType)
            {
                // Looked up with the restored processor's own parameter: the loaded link has to
                // point there, not at the parameter of the product that saved it.
                EXPECT_NEAR (linkDepth (*m, restored.bitsParam), viewerDepth, 1.0e-6f);
                found = true;
            }

        EXPECT_TRUE (found);

        // The viewer stays open while the rack and its window go.
        EXPECT_EQ (ModLinkViewer::getNumOpen(), 1);
    }

    // The rack is gone; the viewer still works and closes cleanly.
    ASSERT_EQ (ModLinkViewer::getNumOpen(), 1);
    // The earlier pointer went out of scope with the block, so the viewer is found again on the
    // desktop.
    auto* viewer = openViewer();
    ASSERT_NE (viewer, nullptr);
    viewer->rebuild();
    viewer->closeSoon();
    // The viewer does not close inside closeSoon(), so messages are pumped before the count is
    // read.
    Window::pump (500);
    EXPECT_EQ (ModLinkViewer::getNumOpen(), 0);
}

TEST (ModRow, AModifierKeepsLinkModeOnAndToggles)
{
    PixelgrindProcessor product;
    product.loadDefaultAtStart = false;
    Host host (product);
    Window w (host, 900, 170);
    auto shared = getSharedData();

    auto* container = addKindByMouse (w, host, product, "lfo");
    ASSERT_NE (container, nullptr);
    auto mod = lastMod (product);

    w.move (*container, { 60.0f, 60.0f });
    w.click (container->linkButton, { 8.0f, 8.0f });
    ASSERT_TRUE (shared->linkMode);

    // Stays held for both clicks on the knob: the first makes the link, the second takes it away.
    w.keys = juce::ModifierKeys::shiftModifier;
    w.click (host.bits, { 30.0f, 30.0f });
    EXPECT_FLOAT_EQ (linkDepth (*mod, product.bitsParam), 0.5f);
    EXPECT_TRUE (shared->linkMode);

    // A second modifier click removes the link again.
    w.click (host.bits, { 30.0f, 30.0f });
    EXPECT_EQ (mod->findLink (product.bitsParam), -1);
    // The parameter keeps its own count, which must drop together with the modulator's list.
    EXPECT_EQ (product.bitsParam->getValueObject()->linkCount.load(), 0);
    w.keys = 0;
}

TEST (ModRow, TheShowLinksViewerGoesWithItsContainer)
{
    PixelgrindProcessor product;
    product.loadDefaultAtStart = false;
    // On the heap, so that the rack can be destroyed before the last check while the product lives
    // on.
    auto host = std::make_unique<Host> (product);
    {
        // The window refers to the host, so it is closed first, at the end of this block.
        Window w (*host, 900, 170);
        auto* container = addKindByMouse (w, *host, product, "lfo");
        ASSERT_NE (container, nullptr);
        lastMod (product)->addLink (product.bitsParam, 0.25f);

        w.move (*container, { 60.0f, 60.0f });
        ASSERT_TRUE (container->showLinksButton.isVisible());
        w.click (container->showLinksButton, { 8.0f, 8.0f });
        ASSERT_EQ (ModLinkViewer::getNumOpen(), 1);
        auto* viewer = openViewer();
        ASSERT_NE (viewer, nullptr);
        ASSERT_EQ (viewer->getNumRows(), 1);
        // The link's depth of 0.25 in per cent.
        EXPECT_DOUBLE_EQ (viewer->getDepthSlider (0)->getValue(), 25.0);
        EXPECT_EQ (viewer->getParamSlider (0)->getParam(), product.bitsParam);
    }

    host.reset();
    EXPECT_EQ (ModLinkViewer::getNumOpen(), 0) << "the container closed the viewer it opened";
}

TEST (ModRow, AnEmptyListShowsOnlyThePlusButtonCentred)
{
    PixelgrindProcessor product;
    product.loadDefaultAtStart = false;
    // A new product already has an LFO, which has to go for the list to be empty.
    product.setNumMods (0);
    ModRow row (&product);
    row.setSize (600, 150);
    // No messages are pumped here, so the rack is brought in line with the list by a direct call.
    row.syncContainers();
    EXPECT_EQ (row.getNumContainers(), 0);
    const auto& view = row.getViewport();
    EXPECT_EQ (row.getAddButton().getWidth(), 20);
    // The tolerance of 12 pixels is a little more than half the button's width of 20.
    EXPECT_NEAR (row.getAddButton().getBounds().getCentreX(), view.getWidth() / 2, 12);

    // The first sync added two macro knobs, and the meta panel shows them.
    EXPECT_EQ (product.getModulation().metaMods.size(), 2);
    EXPECT_EQ (row.getMetaPanel().getNumKnobs(), 2);
    EXPECT_TRUE (row.getMetaPanel().isVisible());
    EXPECT_EQ (row.getMetaPanel().getWidth(), 120);
    EXPECT_FALSE (row.getMidiPanel().isVisible()) << "no MIDI modulators: the MIDI panel stays hidden";
}
