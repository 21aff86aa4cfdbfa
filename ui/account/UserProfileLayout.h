#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"
#include "ui/account/AccountRequest.h"
#include "ui/account/LoginLayout.h"
#include "ui/account/UserImageBox.h"
#include "ui/look/ColorShiftingComponent.h"

// The "MY ACCOUNT" page: the login view while nobody is logged in; the
// user's picture, name, headline and web site (editable) and a "Logout"
// button once somebody is. Edits are written to the account record and sent
// to the web service (a field emptied by the user is sent empty, which
// clears it there). The page follows the record: every change of it brings
// the page in line, asynchronously.
//
// Change message: after a logout (the account panel lays out again).
//
// Threads: message thread; the profile request runs on the page's adaptor,
// the profile save on an AccountRequest.
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::ChangeBroadcaster,
                          private juce::TextEditor::Listener,
                          private juce::Button::Listener,
                          private juce::ChangeListener,
                          private juce::ValueTree::Listener,
                          private juce::AsyncUpdater
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    static constexpr int minimumHeight = 200;

    // Brings the page in line with the login state.
    void refreshForLogin();
    // Sends the three fields (as the user left them) to the web service.
    void saveProfile();

    LoginLayout& getLoginLayout() noexcept { return *loginLayout; }
    UserImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    juce::TextButton& getLoginButton() noexcept { return loginButton; }
    AccountRequest& getSaveRequest() noexcept { return saveRequest; }
    API_Adaptor& getAdaptor() noexcept { return adaptor; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override { refreshForLogin(); }
    void applyProfileReply (const juce::ValueTree& reply);
    void showRecord();
    bool isLoggedIn() const;

    API_Adaptor adaptor;
    UserImageBox imageBox;
    juce::TextButton loginButton { "Login" };
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };
    juce::ValueTree record;
    std::unique_ptr<LoginLayout> loginLayout;
    AccountRequest saveRequest;
    juce::StringArray savedTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
