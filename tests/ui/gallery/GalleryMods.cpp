/*
 * Builds gallery pages that show the modulator rack of a real processor, with or without a link
 * viewer below it. Each page fills the processor with the modulators its setup asks for, links
 * them to a parameter and runs audio through it before creating the interface, so the displays
 * have something to show. The selected modulator lives in shared data outside the page, so it is
 * set on construction and cleared on destruction. modPages() lists one page per modulator kind and
 * several with all kinds together.
 */
#include "Gallery.h"

#include <cmath>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "dsp/PixelgrindProcessor.h"
#include "modulation/CurveMod.h"
#include "modulation/SeqMod.h"
#include "ui/mods/ModLinkViewer.h"
#include "ui/mods/ModRow.h"

namespace
{
// The product's modulator rack with modulators of the given kinds (the
// first replaces the product's own LFO), after a second of audio.
class RackPage : public juce::Component
{
public:
    struct Setup
    {
        std::vector<int> kinds;
        bool pinned = true;
        // An index into kinds, where -1 means no selection.
        int selected = -1;
        int viewer = 0; // 1: a parameter's viewer, 2: a modulator's viewer
    };

    explicit RackPage (Setup s) : setup (std::move (s))
    {
        product.loadDefaultAtStart = false;

        if (auto first = product.getMod (0))
            first->setPinned (false);

        // The processor already has a modulator in slot 0, so the first kind changes that one and
        // the others are added behind it. Lookup by the same index i below depends on this order.
        for (size_t i = 0; i < setup.kinds.size(); ++i)
        {
            if (i == 0)
                product.changeModType (0, setup.kinds[0]);
            else
                product.addMod (setup.kinds[i]);

            if (auto m = product.getMod ((int) i))
            {
                // The link amount rises by 0.2 per modulator, 0.2 for the first and 0.4 for the
                // second, so the links differ from one another.
                m->addLink (product.bitsParam, 0.2f + 0.2f * (float) i);

                if (auto* curve = dynamic_cast<CurveMod*> (m.get()))
                {
                    Curve::Point a, b, c, d;
                    a.x = 0.0f; a.y = 0.1f;
                    b.x = 0.3f; b.y = 0.9f; b.curve_y = 0.1f;
                    c.x = 0.6f; c.y = 0.4f;
                    d.x = 1.0f; d.y = 0.8f;
                    curve->getCurve().setPoints ({ a, b, c, d });
                }

                // Adding a half aims at the middle of each step, 0.03125 for the first and 0.96875
                // for the last, so rounding cannot push a value into the neighbouring step. The
                // sine gives levels between -1 and 1.
                if (auto* seq = dynamic_cast<SeqMod*> (m.get()))
                    for (int k = 0; k < 16; ++k)
                        seq->setStepAt (((float) k + 0.5f) / 16.0f, std::sin ((float) k * 0.9f));
            }
        }

        product.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        // 180 blocks of 256 samples at 48 kHz make 0.96 seconds.
        for (int b = 0; b < 180; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, (0.3f + 0.3f * std::sin ((float) b * 0.05f)) * std::sin (0.05f * (float) (b * 256 + i)));

            product.processBlock (buffer, midi);
        }

        row = std::make_unique<ModRow> (&product);
        row->setName ("rack");
        addAndMakeVisible (*row);
        // Called before the loop below, which walks the containers of the row.
        row->syncContainers();

        for (int i = 0; i < row->getNumContainers(); ++i)
            if (auto* c = row->getContainer (i))
            {
                c->pinButton.setToggleState (setup.pinned, juce::dontSendNotification);

                for (int d = 0; d < 8; ++d)
                    if (auto* m = c->getMod())
                        m->readDisplayHistory();
            }

        // Written even when nothing is selected, so that a null replaces whatever was there
        // before.
        if (auto shared = getSharedData())
            shared->selectedModSource = setup.selected >= 0 ? product.getMod (setup.selected).get() : nullptr;

        if (setup.viewer == 1)
            viewer = std::make_unique<ModLinkViewer> (&product, product.bitsParam);
        else if (setup.viewer == 2)
            viewer = std::make_unique<ModLinkViewer> (&product, product.getMod (0));

        if (viewer != nullptr)
        {
            viewer->setName ("viewer");
            addAndMakeVisible (*viewer);
        }
    }

    // The selection points at a modulator owned by this page's processor, so it is cleared before
    // that goes away. The viewer and the row were given pointers to the processor and are
    // destroyed ahead of it.
    ~RackPage() override
    {
        if (auto shared = getSharedData())
            shared->selectedModSource = nullptr;

        viewer.reset();
        row.reset();
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }

    void resized() override
    {
        const int rackHeight = 150;
        row->setBounds (4, 4, getWidth() - 8, rackHeight);
        // setBounds() calls resized() only when the size changes, so the explicit call makes sure
        // the row is laid out in any case.
        row->resized();

        if (viewer != nullptr)
        {
            viewer->resized();
            // Centred using the width the viewer has after its own layout, hence the order of
            // these two calls. A viewer 300 wide on a page of 1100 would start at x = 400.
            viewer->setTopLeftPosition (getWidth() / 2 - viewer->getWidth() / 2, rackHeight + 8);
        }
    }

private:
    Setup setup;
    PixelgrindProcessor product;
    std::unique_ptr<ModRow> row;
    std::unique_ptr<ModLinkViewer> viewer;
};

// The setup is copied into the maker, so each picture gets its own processor with its own second
// of audio.
GalleryPage rackPage (const juce::String& name, int width, int height, RackPage::Setup setup)
{
    return { name, width, height, [setup] { return std::make_unique<RackPage> (setup); } };
}
} // namespace

std::vector<GalleryPage> modPages()
{
    std::vector<GalleryPage> pages;
    const std::pair<const char*, int> kinds[] = {
        { "mods-editor-empty", AutoMod::emptyType }, { "mods-editor-lfo", AutoMod::waveType },
        { "mods-editor-envfollower", AutoMod::envFollowerType }, { "mods-editor-adsr", AutoMod::adsrType },
        { "mods-editor-sequencer", AutoMod::sequencerType }, { "mods-editor-curve", AutoMod::curveType },
        { "mods-editor-audio", AutoMod::audioType },
    };

    // The height of 158 is the rack's 150 pixels with a margin of 4 above and below.
    for (const auto& [name, kind] : kinds)
        pages.push_back (rackPage (name, 420, 158, { { kind }, true, -1, 0 }));

    // The order matters, because the selected index in the pages below counts into this list: 0 is
    // the wave, 1 the ADSR and 2 the curve.
    const std::vector<int> all { AutoMod::waveType, AutoMod::adsrType, AutoMod::curveType, AutoMod::sequencerType,
                                 AutoMod::envFollowerType, AutoMod::audioType, AutoMod::emptyType };
    pages.push_back (rackPage ("mods-rack-collapsed", 1100, 158, { all, false, -1, 0 }));
    pages.push_back (rackPage ("mods-rack-expanded", 1100, 158, { all, true, -1, 0 }));
    pages.push_back (rackPage ("mods-rack-one-selected", 1100, 158, { all, false, 2, 0 }));
    // The viewer pages are taller, because the viewer starts 158 pixels down, beneath the rack.
    pages.push_back (rackPage ("mods-link-viewer-param", 1100, 330, { all, false, 1, 1 }));
    pages.push_back (rackPage ("mods-link-viewer-mod", 1100, 300, { all, false, 0, 2 }));
    return pages;
}
