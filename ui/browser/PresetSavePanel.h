#pragma once

#include <JuceHeader.h>

#include "ui/combo/ML_ComboBox.h"
#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class InternalPlugin;
class ShutdownGuard;

// The save-as form of the editor: title, pack, tags and comments of the
// current sound. Saving writes them into the processor's preset
// information, stores the preset file, imports it into the preset list and
// uploads it through the processor's client (whose reply handling reports
// the upload). A title that is empty or still the placeholder is refused
// with "You must name the preset"; when no file was written nothing is
// imported or uploaded. Deleted exactly once, also when shutdown reaches it
// before its window (ShutdownGuard).
//
// Message thread only.
class PresetSavePanel : public ColorShiftingComponent,
                        private juce::Button::Listener,
                        private juce::TextEditor::Listener
{
public:
    static constexpr int defaultWidth = 300, defaultHeight = 420;

    explicit PresetSavePanel (InternalPlugin* plugin);
    ~PresetSavePanel() override;

    // Opens a panel for the plug-in in a settings window on a screen.
    static PresetSavePanel* show (InternalPlugin* plugin);

    // The first "<name>.fx" below Presets/<product> in the user data folder.
    static juce::File findSavedFile (InternalPlugin& plugin, const juce::String& name);
    // Tags as stored: tokens of at least two characters, joined by ",".
    static juce::String cleanTags (const juce::String& typed);

    // Where the panel's messages go; replaceable (tests).
    static std::function<void (const juce::String&)> showMessage;

    // Runs the save (what the save button does).
    void save();

    juce::TextEditor& getTitleEditor() noexcept { return titleEditor; }
    juce::TextEditor& getTagsEditor() noexcept { return tagsEditor; }
    juce::TextEditor& getCommentsEditor() noexcept { return commentsEditor; }
    ML_ComboBox& getPackBox() noexcept { return packBox; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::Component& getUserCard() noexcept { return *userCard; }
    ShutdownGuard* getShutdownGuard() const noexcept { return guard; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class UserCard;

    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }

    ML_ComboBox packBox { "pack" };
    juce::TextEditor titleEditor { "name" }, tagsEditor { "tags" }, commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };
    juce::ValueTree info;
    InternalPlugin* plugin = nullptr;
    std::unique_ptr<juce::Component> userCard;
    ShutdownGuard* guard = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
