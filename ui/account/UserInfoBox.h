#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"
#include "ui/account/AccountRequest.h"
#include "ui/account/UserImageBox.h"
#include "ui/look/ColorShiftingComponent.h"

// A compact card of one user: picture, name, headline and web site, from
// the web service's profile reply. Only the logged-in user's own card can
// be edited; edits are sent like the profile page's.
//
// Threads: message thread; the profile request runs on the card's adaptor,
// the save on an AccountRequest.
class UserInfoBox : public ColorShiftingComponent,
                    private juce::TextEditor::Listener,
                    private juce::ChangeListener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    void showUserInfo (const juce::ValueTree& user);
    void updateEditability();
    bool isOwnCard() const;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    UserImageBox& getImageBox() noexcept { return imageBox; }
    API_Adaptor& getAdaptor() noexcept { return adaptor; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void textEditorFocusLost (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    API_Adaptor adaptor;
    AccountRequest saveRequest;
    juce::ValueTree user;
    UserImageBox imageBox;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
