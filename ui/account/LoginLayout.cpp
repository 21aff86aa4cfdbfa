/*
 * Logs a user in by form or through the browser, on two pages that slide side by side. Both ways
 * end alike: a request makes the web call off the message thread, setBusy disables the submit and
 * provider buttons meanwhile, and finishLogin merges an accepted reply into the shared account
 * record or shows the error, then notifies listeners. The browser way first waits for the login
 * manager to report a code, which is then traded for a reply. One request object serves both ways,
 * so each checks that it is free before starting.
 */
#include "ui/account/LoginLayout.h"

#include "core/MySharedData.h"
#include "core/SettingsStore.h"
#include "ui/look/DisplayWindow.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

namespace
{
const Identifier ssoTokenId ("sso_token");
const Identifier idId ("id");
const Identifier errorMessageId ("error_message");

// A round logo with a letter; the pictures are the program's own.
Image makeLogo (const String& letter, Colour fill, Colour ink)
{
    Image logo (Image::ARGB, 120, 120, true);
    Graphics g (logo);
    g.setColour (fill);
    g.fillEllipse (4.0f, 4.0f, 112.0f, 112.0f);
    g.setColour (ink);
    g.setFont (Font (76.0f, Font::bold));
    g.drawText (letter, 0, 0, 120, 116, Justification::centred, false);
    return logo;
}

void styleField (TextEditor& field, const String& placeholder, bool password)
{
    field.setTextToShowWhenEmpty (placeholder, Colours::white.withAlpha (0.45f));
    field.setSelectAllWhenFocused (true);
    field.setIndents (6, 4);
    field.setJustification (Justification::centredLeft);

    if (password)
        field.setPasswordCharacter ((juce_wchar) '*');
}
} // namespace

//==============================================================================
LoginImageButton::LoginImageButton (const String& name, const Image& logo)
    : ImageButton (name), displayName (name)
{
    // The first false keeps the button's own size. paintButton draws the logo itself and reads
    // only the normal image, so the opacities given here have no effect on it.
    setImages (false, true, true, logo, 0.6f, {}, {}, 1.0f, {}, {}, 1.0f, {});
}

void LoginImageButton::paintButton (Graphics& g, bool over, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (TextButton::buttonColourId), over, down);

    // A 180 by 40 button gives iw 170, ih 30 and tw 130: the name gets a width of 130 and the logo
    // a 38 by 28 box starting at x 136.
    const int iw = jmax (0, getWidth() - 10), ih = jmax (0, getHeight() - 10);
    const int tw = iw - ih - 10;

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.setFont (Font (14.0f));
    g.drawText (displayName, 20, 5, tw, ih, Justification::centredLeft, true);

    const auto image = getNormalImage();

    if (image.isValid())
    {
        g.setOpacity (over ? 1.0f : 0.8f);
        g.drawImageWithin (image, 5 + tw + 1, 6, jmax (0, iw - tw - 2), jmax (0, ih - 2),
                           RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize);
    }
}

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
    : makerButton ("Marrowlite", makeLogo ("M", Colour (0xff2b2f3a), Colour (0xffffcc66))),
      providerButton ("Google", makeLogo ("G", Colours::white, Colour (0xff4285f4)))
{
    addAndMakeVisible (makerButton);
    addAndMakeVisible (providerButton);
}

void LoginLayout::PartnerContainer::resized()
{
    // Three columns with gaps of 10, of which the first two are used: at width 600, d is 180 and
    // the buttons span 20 to 200 and 210 to 390.
    const int d = (getWidth() - 60) / 3;
    makerButton.setBounds (20, 42, d, 40);
    providerButton.setBounds (d + 30, 42, d, 40);
}

void LoginLayout::PartnerContainer::paint (Graphics& g)
{
    const int y = makerButton.getY();
    g.setFont (fontWithKerning (15.0f, Font::italic, 0.075f));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.drawText ("Login", 20, y - 25, getWidth() - 40, 15, Justification::centred, true);
    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.4f));
    g.drawLine (20.0f, (float) (y - 8), (float) (getWidth() - 20), (float) (y - 8), 1.0f);
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    styleField (emailField, "email", false);
    styleField (userField, "username or email", false);
    styleField (passwordField, "password", true);
    styleField (confirmField, "password (confirm)", true);
    passwordField.setName ("password");
    confirmField.setName ("password confirm");

    for (auto* b : { &signUpTab, &loginTab })
    {
        // Clicks must not flip the tabs by themselves, as setSignUp sets both states together.
        // Group 0 means no radio group.
        b->setClickingTogglesState (false);
        b->setRadioGroupId (0);
    }

    loginTab.setToggleState (true, dontSendNotification);
    backButton.setColour (TextButton::buttonColourId, Colour (0x00000000));

    for (Component* c : std::initializer_list<Component*> { &emailField, &userField, &passwordField, &confirmField,
                                                            &signUpTab, &loginTab, &submitButton, &backButton })
        addAndMakeVisible (c);
}

// Typed text stays when the mode changes, even in fields that login hides. resized does the
// visible part: it shows or hides fields and names the submit button.
void LoginLayout::LoginFormContainer::setSignUp (bool signUp)
{
    signUpTab.setToggleState (signUp, dontSendNotification);
    loginTab.setToggleState (! signUp, dontSendNotification);
    userField.setTextToShowWhenEmpty (signUp ? "username" : "username or email", Colours::white.withAlpha (0.45f));
    resized();
}

// setText rather than clear: clear leaves the editor's text value behind, and a
// pending value update would bring the old text back.
void LoginLayout::LoginFormContainer::clearPasswords()
{
    passwordField.setText ({}, false);
    confirmField.setText ({}, false);
}

void LoginLayout::LoginFormContainer::resetFields()
{
    for (auto* f : { &emailField, &userField, &passwordField, &confirmField })
        f->setText ({}, false);
}

void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    // Colours set on an editor no longer follow the look, so they are copied again at each change.
    // A new text colour applies only to later text, hence the recolouring of what is already
    // there.
    const auto shade = findColour (StyleSheet::shadeColourId);
    const auto text = findColour (StyleSheet::textColourId);

    for (auto* f : { &emailField, &userField, &passwordField, &confirmField })
    {
        f->setColour (TextEditor::backgroundColourId, shade);
        f->setColour (TextEditor::textColourId, text);
        f->setColour (TextEditor::outlineColourId, findColour (StyleSheet::controlColourId).withAlpha (0.5f));
        f->applyColourToAllText (text);
    }
}

void LoginLayout::LoginFormContainer::resized()
{
    const int w = getWidth();
    backButton.setBounds (10, 10, 60, 25);

    // At width 600, m is 320, left 140 and half 160. The sign-up pairs are 155 wide with a gap of
    // 10, at 140 and 305, and end at 460 like the submit button.
    const int m = jmin (w - 60, 320);
    const int left = (w - m) / 2;
    const int half = m / 2;

    signUpTab.setBounds (left, 35, half, 25);
    loginTab.setBounds (left + half, 35, half, 25);

    if (isSignUp())
    {
        emailField.setVisible (true);
        emailField.setBounds (left, 70, half - 5, 25);
        userField.setBounds (emailField.getRight() + 10, 70, half - 5, 25);
        passwordField.setBounds (left, 105, half - 5, 25);
        confirmField.setVisible (true);
        confirmField.setBounds (passwordField.getRight() + 10, 105, half - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        emailField.setVisible (false);
        userField.setBounds (left, 70, m, 25);
        passwordField.setBounds (left, 105, m, 25);
        confirmField.setVisible (false);
        submitButton.setButtonText ("Login");
    }

    submitButton.setBounds (left, 150, m, 25);
}

void LoginLayout::LoginFormContainer::paint (Graphics& g)
{
    if (status.isEmpty())
        return;

    // The busy line or the last refusal, under the submit button.
    auto text = status;

    // One to three dots, stepping every 300 ms. They move only because the layout's timer repaints
    // this page while busy.
    if (busy)
        text << String::repeatedString (".", 1 + (int) ((Time::getMillisecondCounter() / 300) % 3));

    g.setColour (findColour (busy ? StyleSheet::textColourId : StyleSheet::accentColourId).withAlpha (0.85f));
    g.setFont (Font (13.0f));
    g.drawText (text, submitButton.getX(), submitButton.getBottom() + 2, submitButton.getWidth(), 20,
                Justification::centred, true);
}

//==============================================================================
LoginLayout::LoginLayout()
    : sharedData (getSharedData())
{
    AccountRequest::shareAccountRecord (sharedData);
    addAndMakeVisible (partnerPage);
    addAndMakeVisible (formPage);

    for (Button* b : std::initializer_list<Button*> { &partnerPage.makerButton, &partnerPage.providerButton, &formPage.signUpTab,
                                                      &formPage.loginTab, &formPage.submitButton, &formPage.backButton })
        b->addListener (this);

    // Return bypasses the disabled submit button, so submit checks for a running request itself.
    formPage.passwordField.onReturnKey = [this] { submit(); };
    formPage.confirmField.onReturnKey = [this] { submit(); };
    onMessage = [] (const String& text) { showDisplayWindow (text); };

    showPage (0, false);
}

LoginLayout::~LoginLayout()
{
    if (partnerLogin != nullptr)
        partnerLogin->removeChangeListener (this);
}

// Pages before the current one sit a full width to the left, later ones to the right. At width
// 600, index 1 puts the partner page at x -600 and the form at 0. An animated move leaves the old
// page visible but transparent; the next direct call hides it.
void LoginLayout::showPage (int index, bool animate)
{
    currentPage = index;
    const auto bounds = getLocalBounds();
    Component* pages[] = { &partnerPage, &formPage };

    for (int i = 0; i < 2; ++i)
    {
        auto target = bounds;

        if (i < currentPage)
            target = target.translated (-bounds.getWidth(), 0);
        else if (i > currentPage)
            target = target.translated (bounds.getWidth(), 0);

        const float alpha = i == currentPage ? 1.0f : 0.0f;

        if (animate)
        {
            pages[i]->setVisible (true);
            Desktop::getInstance().getAnimator().animateComponent (pages[i], target, alpha, 400, false, 1.0, 0.5);
        }
        else
        {
            // A slide still running would go on to carry the page to its old target.
            Desktop::getInstance().getAnimator().cancelAnimation (pages[i], false);
            pages[i]->setBounds (target);
            pages[i]->setAlpha (alpha);
            pages[i]->setVisible (i == currentPage);
        }
    }
}

void LoginLayout::resized()
{
    showPage (currentPage, false);
}

void LoginLayout::visibilityChanged()
{
    // Being shown again while logged out starts with empty fields, but not during a request, and
    // not without shared data.
    if (isVisible() && sharedData != nullptr && ! sharedData->isLoggedIn() && ! request.isBusy())
        formPage.resetFields();

    resized();
}

void LoginLayout::buttonClicked (Button* b)
{
    if (b == &partnerPage.makerButton)
        showPage (1, true);
    else if (b == &formPage.backButton)
        showPage (0, true);
    else if (b == &partnerPage.providerButton)
        startProviderLogin();
    else if (b == &formPage.signUpTab)
        formPage.setSignUp (true);
    else if (b == &formPage.loginTab)
        formPage.setSignUp (false);
    else if (b == &formPage.submitButton)
        submit();
}

bool LoginLayout::isLoginReply (const ValueTree& reply)
{
    // An id alone is not enough: -1 is refused, and so is any reply with an error message, even
    // beside a good id. The cast also reads text, so "-1" counts as -1.
    return reply.isValid() && reply.hasProperty (idId) && (int) reply[idId] != -1
        && ! reply.hasProperty (errorMessageId);
}

void LoginLayout::tell (const String& text)
{
    if (onMessage)
        onMessage (text);
}

void LoginLayout::setBusy (bool busy, const String& status)
{
    formPage.busy = busy;
    formPage.status = status;
    formPage.submitButton.setEnabled (! busy);
    partnerPage.providerButton.setEnabled (! busy);

    if (busy)
        startTimer (100);
    else
        stopTimer();

    formPage.repaint();
}

void LoginLayout::timerCallback()
{
    formPage.repaint();
}

void LoginLayout::submit()
{
    if (request.isBusy())
        return;

    // Everything is read into locals first, because the password fields are emptied at once, so
    // they must be typed again even after a refusal. Passwords keep their outer spaces, unlike the
    // email and user name.
    const bool signUp = formPage.isSignUp();
    const auto email = formPage.emailField.getText().trim();
    const auto user = formPage.userField.getText().trim();
    const auto password = formPage.passwordField.getText();
    const auto confirmation = formPage.confirmField.getText();
    formPage.clearPasswords();

    String refusal;

    // Empty fields are tested before the match, since two empty passwords are equal and would pass
    // it.
    if (signUp && (email.isEmpty() || user.isEmpty() || password.isEmpty() || confirmation.isEmpty()))
        refusal = "Please fill in every field";
    else if (signUp && password != confirmation)
        refusal = "The passwords do not match";
    else if (! signUp && (user.isEmpty() || password.isEmpty()))
        refusal = "Please enter your email and password";

    if (refusal.isNotEmpty())
    {
        setBusy (false, refusal);
        return;
    }

    setBusy (true, signUp ? "Signing up" : "Logging in");

    // The job runs on the worker thread, so it holds copies and touches no component. The reply
    // handler may use this because it runs on the message thread, and only while the request
    // exists.
    request.start ([=] (API_Adaptor& adaptor)
                   {
                       return signUp ? adaptor.registerUser (email, user, password)
                                     : adaptor.login (user, password);
                   },
                   [this] (const ValueTree& reply) { finishLogin (reply, false); });
}

void LoginLayout::finishLogin (const ValueTree& reply, bool fromProvider)
{
    setBusy (false, {});

    // A ValueTree is a handle to shared data, so the token is removed from a copy and the caller's
    // reply stays whole. This comes before the merge, which keeps the token out of the account
    // record.
    auto record = reply.createCopy();
    const auto token = record[ssoTokenId].toString();
    record.removeProperty (ssoTokenId, nullptr);

    if (isLoginReply (record) && sharedData != nullptr)
    {
        // Only a successful login replaces the previous account.
        sharedData->clearUserData();
        sharedData->mergeUserData (record);

        if (fromProvider && partnerLogin != nullptr && token.isNotEmpty())
            partnerLogin->setToken (token);
    }
    else
    {
        // The form shows the service's own error text; an empty one, or "connection error",
        // becomes "Login Failed". tell says "Login Failed" either way.
        const auto error = reply[errorMessageId].toString();
        formPage.status = error.isNotEmpty() && error != "connection error" ? error : String ("Login Failed");
        formPage.repaint();
        tell ("Login Failed");
    }

    // Sent after failures too, so a listener can't take the message itself as a sign of success.
    sendChangeMessage();
}

//==============================================================================
PartnerLoginManager::Settings LoginLayout::readProviderSettings()
{
    PartnerLoginManager::Settings settings;
    auto shared = getSharedData();

    if (shared == nullptr)
        return settings;

    const auto tree = SettingsStore::readTreeFile (shared->getSettingsStore().getFile (MySharedData::webServiceSettingsName));
    settings.authorizeEndpoint = tree["identityProviderAuthorizeURL"].toString();
    settings.clientId = tree["identityProviderClientId"].toString();
    settings.accountSite = tree["accountSite"].toString();

    // Adds a closing slash only where one is missing: "site/app" becomes "site/app/", and an empty
    // site stays empty.
    if (settings.accountSite.isNotEmpty() && ! settings.accountSite.endsWithChar ('/'))
        settings.accountSite << "/";

    return settings;
}

void LoginLayout::setProviderSettings (PartnerLoginManager::Settings settings, PartnerLoginManager::BrowserLauncher launcher)
{
    if (partnerLogin != nullptr)
        partnerLogin->removeChangeListener (this);

    // The old manager goes, so the next start builds one from these settings instead of the file.
    partnerLogin.reset();
    providerSettings = std::move (settings);
    browserLauncher = std::move (launcher);
    providerSettingsGiven = true;
}

void LoginLayout::startProviderLogin()
{
    if (request.isBusy())
        return;

    if (partnerLogin == nullptr)
    {
        // Built on first use and then kept, so the settings file is read at most once and later
        // edits to it are not seen by this layout.
        partnerLogin = std::make_unique<PartnerLoginManager> (providerSettingsGiven ? providerSettings : readProviderSettings(),
                                                              browserLauncher);
        partnerLogin->addChangeListener (this);
    }

    switch (partnerLogin->start())
    {
        case PartnerLoginManager::StartResult::started:
            // Not busy yet: no request runs while the browser is open, so the buttons stay enabled
            // and the form can still be used.
            setBusy (false, "Waiting for the browser");
            break;
        case PartnerLoginManager::StartResult::notConfigured:
            setBusy (false, "Google login is not set up");
            tell ("Google login is not set up");
            break;
        case PartnerLoginManager::StartResult::noFreePort:
            setBusy (false, "No free port for the login");
            tell ("Login Failed");
            break;
        case PartnerLoginManager::StartResult::browserFailed:
            setBusy (false, "The browser could not be opened");
            tell ("Login Failed");
            break;
    }

    partnerPage.repaint();
}

void LoginLayout::changeListenerCallback (ChangeBroadcaster* source)
{
    if (partnerLogin == nullptr || source != partnerLogin.get())
        return;

    const auto code = partnerLogin->getCode();

    // A change without a code starts nothing. A code that arrives during another request is passed
    // over here, not queued.
    if (code.isEmpty() || request.isBusy())
        return;

    // OAuth wants the code exchanged with the same redirect address it was issued for, so both
    // travel together. The job gets copies because it runs on another thread.
    const auto redirectUri = partnerLogin->getRedirectUri();
    setBusy (true, "Logging in");

    request.start ([=] (API_Adaptor& adaptor) { return adaptor.googleLogin (code, redirectUri); },
                   [this] (const ValueTree& reply) { finishLogin (reply, true); });
}
