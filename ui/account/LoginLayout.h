#pragma once

#include <JuceHeader.h>

#include "online/PartnerLoginManager.h"
#include "ui/account/AccountRequest.h"

#include <functional>
#include <memory>

class MySharedData;

// A picture button of the login's provider page: its name on the left, its
// logo on the right.
class LoginImageButton : public juce::ImageButton
{
public:
    LoginImageButton (const juce::String& displayName, const juce::Image& logo);

    const juce::String& getDisplayName() const noexcept { return displayName; }
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::String displayName;
};

// The login of a user who is not logged in: a provider page (the maker's
// account or the identity provider) and a form page for e-mail and password,
// with login and sign-up modes, sliding between the two.
//
// A login or sign-up replaces the account record only when it succeeds; a
// failed or unanswered one keeps the record as it was and says "Login
// Failed". Sign-up refuses empty fields and a confirmation that differs.
// Password fields are always masked and are emptied after every submit.
// The identity-provider login runs through a PartnerLoginManager; its
// sign-on token is kept in memory, never in the record.
//
// The web-service calls run off the message thread (AccountRequest); the
// form shows a busy line meanwhile. A change message follows every reply.
//
// Threads: message thread.
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    private juce::ChangeListener,
                    private juce::Button::Listener,
                    private juce::Timer
{
public:
    LoginLayout();
    ~LoginLayout() override;

    struct PartnerContainer : juce::Component
    {
        PartnerContainer();
        void paint (juce::Graphics&) override;
        void resized() override;

        LoginImageButton makerButton, providerButton;
    };

    struct LoginFormContainer : juce::Component
    {
        LoginFormContainer();
        void paint (juce::Graphics&) override;
        void resized() override;
        void lookAndFeelChanged() override;
        void parentHierarchyChanged() override { lookAndFeelChanged(); }

        bool isSignUp() const { return signUpTab.getToggleState(); }
        void setSignUp (bool signUp);
        void clearPasswords();
        void resetFields();

        juce::TextEditor emailField, userField, passwordField, confirmField;
        juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, submitButton { "Login" }, backButton { "< Back" };
        juce::String status;
        bool busy = false;
    };

    // 0 the provider page, 1 the form page.
    int getCurrentPage() const noexcept { return currentPage; }
    void showPage (int index, bool animate);

    PartnerContainer& getPartnerPage() noexcept { return partnerPage; }
    LoginFormContainer& getFormPage() noexcept { return formPage; }

    // Sends the form (the submit button's action).
    void submit();
    // Starts the identity-provider login (its button's action).
    void startProviderLogin();
    bool isBusy() const noexcept { return request.isBusy(); }
    AccountRequest& getRequest() noexcept { return request; }
    PartnerLoginManager* getPartnerLogin() const noexcept { return partnerLogin.get(); }

    // The identity provider's settings, read from the web service's settings
    // file: "identityProviderAuthorizeURL", "identityProviderClientId",
    // "accountSite". No built-in values.
    static PartnerLoginManager::Settings readProviderSettings();

    // Seams: the provider settings and the browser (tests replace them), and
    // where messages for the user go (a display window by default).
    void setProviderSettings (PartnerLoginManager::Settings settings, PartnerLoginManager::BrowserLauncher launcher);
    std::function<void (const juce::String&)> onMessage;

    // True when a reply names a user: its "id" is there and not -1.
    static bool isLoginReply (const juce::ValueTree& reply);

    void resized() override;
    void visibilityChanged() override;

private:
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void finishLogin (const juce::ValueTree& reply, bool fromProvider);
    void tell (const juce::String& text);
    void setBusy (bool busy, const juce::String& status);

    std::shared_ptr<MySharedData> sharedData;
    PartnerContainer partnerPage;
    LoginFormContainer formPage;
    int currentPage = 0;

    AccountRequest request;
    std::unique_ptr<PartnerLoginManager> partnerLogin;
    bool providerSettingsGiven = false;
    PartnerLoginManager::Settings providerSettings;
    PartnerLoginManager::BrowserLauncher browserLauncher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
