#pragma once

#include <JuceHeader.h>

#include <memory>

#include "modulation/AutoMod.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/StyleSheet.h"

class InternalPlugin;
class MetaModPanel;
class MidiModPanel;

// The modulator rack of an effect editor: a scrollable row with one
// container per modulator of the processor's main list, a "+" button that adds
// an empty slot, the meta-knob panel on the left and the MIDI panel on the
// right (hidden while the processor has no MIDI modulators).
//
// A container is collapsed (100 pixels, a live trace of the output) or
// expanded (250 pixels, the modulator's editor) while its modulator is the
// selected source or it is pinned open. Its link button turns on link mode:
// the next press on any parameter control links that parameter to the
// modulator (with shift, ctrl or alt held, link mode stays on). Its show-links
// button opens the modulator's link viewer.
//
// The rack changes the modulator lists only through the processor's list
// operations and follows them on list-change messages, selection changes and
// a 100 ms check that never waits for the list's lock.
//
// Threads: message thread only. The processor outlives the rack.
class ModRow : public ColorShiftingComponent,
               public juce::ChangeListener,
               private juce::Timer
{
public:
    class ModContainer : public SyncRepaintComponent,
                         public juce::ChangeListener
    {
    public:
        explicit ModContainer (AutoMod::Ptr mod);
        ~ModContainer() override;

        void setMod (AutoMod::Ptr newMod);
        AutoMod* getMod() const noexcept { return mod.get(); }
        juce::Component* getEditor() const noexcept { return editor.get(); }
        void applyModColour (juce::Colour m);
        bool isPinned() const { return pinButton.getToggleState(); }
        bool isSelected() const;
        bool isExpanded() const { return isSelected() || isPinned(); }
        void updateButtonVisibility();

        void changeListenerCallback (juce::ChangeBroadcaster* source) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseMove (const juce::MouseEvent&) override { updateButtonVisibility(); }
        void mouseEnter (const juce::MouseEvent&) override { updateButtonVisibility(); }
        void mouseExit (const juce::MouseEvent&) override { updateButtonVisibility(); }
        void focusLost (FocusChangeType) override { resized(); }
        void resized() override;
        void paint (juce::Graphics& g) override;

        // The buttons' actions; public for tests.
        void enableClicked();
        void clearClicked();
        void linkClicked();
        void pinClicked();
        void showLinksClicked();

        juce::DrawableButton enableButton { "IO", juce::DrawableButton::ImageFitted },
                             clearButton { "clearButton", juce::DrawableButton::ImageFitted },
                             linkButton { "link", juce::DrawableButton::ImageFitted },
                             pinButton { "pin", juce::DrawableButton::ImageFitted },
                             showLinksButton { "showLinks", juce::DrawableButton::ImageFitted };

        // The link viewer this container opened, while it is open.
        juce::Component::SafePointer<juce::Component> openViewer;

    private:
        // Reacts to presses anywhere in the program (link mode).
        struct GlobalListener : public juce::MouseListener
        {
            explicit GlobalListener (ModContainer& c) : owner (c) {}
            void mouseDown (const juce::MouseEvent& e) override { owner.globalMouseDown (e); }
            ModContainer& owner;
        };

        void globalMouseDown (const juce::MouseEvent& e);

        AutoMod::Ptr mod;
        StyleSheet styleSheet;
        std::unique_ptr<juce::Component> editor;
        GlobalListener globalListener { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
    };

    explicit ModRow (InternalPlugin* processor);
    ~ModRow() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

    void syncContainers();
    void refreshContainers();
    int getNumContainers() const { return containers.size(); }
    ModContainer* getContainer (int index) const { return containers[index]; }
    MetaModPanel& getMetaPanel() noexcept { return *metaPanel; }
    MidiModPanel& getMidiPanel() noexcept { return *midiPanel; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    static constexpr int collapsedWidth = 100, expandedWidth = 250;

private:
    InternalPlugin* processor = nullptr;
    juce::TextButton addButton { "+" };
    int refreshIndex = 0;
    juce::OwnedArray<ModContainer, juce::CriticalSection> containers;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
