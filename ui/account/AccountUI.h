#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class UserProfileLayout;
class NewsList;
class UpdatePanel;

// The "My Account" window's content: a section selector on the left ("MY
// ACCOUNT", "NEWS", "GET UPDATES") and the selected page on the right in a
// vertically scrolling view.
//
// Threads: message thread.
class AccountUI : public ColorShiftingComponent,
                  private juce::ChangeListener
{
public:
    AccountUI();
    ~AccountUI() override;

    static constexpr int defaultWidth = 640, defaultHeight = 422;

    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        static const juce::StringArray sectionNames;

        int getSelectedIndex() const noexcept { return selected; }
        void setSelectedIndex (int index);
        int indexAt (int y) const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        int selected = 0;
    };

    SectionSelector& getSelector() noexcept { return selector; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    UserProfileLayout& getProfilePage() noexcept { return *profile; }
    NewsList& getNewsPage() noexcept { return *news; }
    UpdatePanel& getUpdatePage() noexcept { return *updates; }
    juce::Component* getPage (int index) const;

    // Opens the panel in a settings window of its own screen.
    static void showInScreen();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Deleted last first: updates, news, profile.
    std::unique_ptr<UserProfileLayout> profile;
    std::unique_ptr<NewsList> news;
    std::unique_ptr<UpdatePanel> updates;
    juce::Viewport viewport;
    SectionSelector selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
