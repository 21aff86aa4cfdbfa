/*
 * Switches the account page between the login view and the user's editable profile, with the
 * account record as the shared state. Service replies are merged into that record, and edits are
 * written to it before they are sent; either way a changed property schedules one asynchronous
 * refreshForLogin, which fills the editors and lays the page out. savedTexts holds the field texts
 * last taken as saved, so that leaving an unchanged field sends nothing. The record and the
 * editors are used on the message thread, while the save job works on a tree built for it.
 */
#include "ui/account/UserProfileLayout.h"

#include "core/MySharedData.h"
#include "online/ServiceAddress.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

namespace
{
const Identifier nameId ("name"), userNameId ("user_name"), headlineId ("headline"), urlId ("url"),
    userHeadlineId ("userHeadline"), userUrlId ("userURL"), userIdId ("userId"), idId ("id"),
    emailId ("email"), balanceId ("balance"), errorMessageId ("error_message");

// An absent property reads as empty text, so b is used when a is missing and also when it is
// empty. This is why saveProfile writes both names of a field: if just the first were cleared, the
// second would bring the old text back.
String firstOf (const ValueTree& tree, const Identifier& a, const Identifier& b)
{
    const auto text = tree[a].toString();
    return text.isNotEmpty() ? text : tree[b].toString();
}
} // namespace

UserProfileLayout::UserProfileLayout()
{
    AccountRequest::shareAccountRecord (sharedData);
    loginLayout = std::make_unique<LoginLayout>();
    loginLayout->addChangeListener (this);
    addChildComponent (*loginLayout);

    if (sharedData != nullptr)
        record = sharedData->getUserData();

    // The listener also hears changes made through other ValueTree handles to the same data, so
    // the page follows edits of the record made elsewhere.
    record.addListener (this);

    loginButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    loginButton.addListener (this);
    addAndMakeVisible (loginButton);

    if (const auto cache = imageBox.getCacheFile(); cache.existsAsFile())
        imageBox.setPicture (ImageFileFormat::loadFrom (cache));

    addAndMakeVisible (imageBox);

    for (auto [editor, hint] : { std::pair<TextEditor*, const char*> { &nameEditor, "Your Name" },
                                 std::pair<TextEditor*, const char*> { &headlineEditor, "Your headline!" },
                                 std::pair<TextEditor*, const char*> { &urlEditor, "Your Website!" } })
    {
        editor->setTextToShowWhenEmpty (hint, Colours::white.withAlpha (0.5f));
        editor->setIndents (6, 3);
        editor->addListener (this);
        addAndMakeVisible (editor);
    }

    adaptor.addChangeListener (this);

    if (sharedData != nullptr && sharedData->getUserId() > 0)
        adaptor.getUserInfoById (sharedData->getUserId(), false);

    // setSize calls resized() straight away, which goes through the children and uses loginLayout,
    // so these must exist by now.
    setSize (380, 352);
    refreshForLogin();
}

UserProfileLayout::~UserProfileLayout()
{
    // A refresh still pending must not run on a destroyed page. The adaptor is detached before it
    // is stopped, so no late result is delivered here.
    cancelPendingUpdate();
    record.removeListener (this);
    loginLayout->removeChangeListener (this);
    adaptor.removeChangeListener (this);
    adaptor.stop();
}

bool UserProfileLayout::isLoggedIn() const
{
    return sharedData != nullptr && sharedData->isLoggedIn();
}

void UserProfileLayout::showRecord()
{
    const auto name = sharedData != nullptr ? sharedData->getUserName() : String();
    const StringArray texts { name, firstOf (record, headlineId, userHeadlineId), firstOf (record, urlId, userUrlId) };
    TextEditor* editors[] = { &nameEditor, &headlineEditor, &urlEditor };

    // A field that has the keyboard focus keeps its text, because a refresh can arrive while the
    // user is typing.
    for (int i = 0; i < 3; ++i)
        if (! editors[i]->hasKeyboardFocus (true))
            editors[i]->setText (texts[i], false);

    savedTexts = { nameEditor.getText(), headlineEditor.getText(), urlEditor.getText() };
}

void UserProfileLayout::refreshForLogin()
{
    if (isLoggedIn())
    {
        for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
            e->setEnabled (true);

        showRecord();
        imageBox.setUserId (sharedData->getUserId());
        loginButton.setButtonText ("Logout");
    }
    else
    {
        for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
        {
            e->clear();
            e->setEnabled (false);
        }

        savedTexts.clear();
        loginButton.setButtonText ("Login");
        imageBox.setUserId (-1);
    }

    // The login state decides which children are visible, so the layout is redone even though the
    // size is the same.
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const int w = getWidth(), h = getHeight();

    // setSize calls resized() again with the minimum height, and that inner call does the layout,
    // so this one stops here.
    if (h < minimumHeight)
    {
        setSize (w, minimumHeight);
        return;
    }

    const bool in = isLoggedIn();

    // Either loginLayout is visible or the other children are, so the two views can't overlap.
    for (auto* c : getChildren())
        c->setVisible (c == loginLayout.get() ? ! in : in);

    if (! in)
    {
        loginLayout->setBounds ((w - 400) / 2, (h - 200) / 2, 400, 200);
        return;
    }

    // At the initial width of 380 the picture is 95 wide and ends at x = 105, and the fields start
    // at 215 and are 145 wide. The 30-pixel row step must match the bands drawn in paint().
    const int s = (int) (w * 0.25);
    imageBox.setBounds (10, 20, s, s);
    const int r = imageBox.getRight(), t = imageBox.getY();
    const int fieldX = r + 110, fieldW = jmax (40, w - r - 130);

    nameEditor.setBounds (fieldX, t, fieldW, 20);
    headlineEditor.setBounds (fieldX, t + 30, fieldW, 20);
    urlEditor.setBounds (fieldX, t + 60, fieldW, 20);
    // At a width of 380 the button is 116 wide at x = 254. Its y is the larger of 95 and 115,
    // which keeps it below the last row, ending at 100.
    loginButton.setBounds (w - 10 - jmax (90, w / 3 - 10), jmax (imageBox.getBottom() - 20, t + 95),
                           jmax (90, w / 3 - 10), 22);
}

void UserProfileLayout::paint (Graphics& g)
{
    updateColours();

    if (! isLoggedIn())
        return;

    const int w = getWidth();
    const int r = imageBox.getRight(), t = imageBox.getY();
    const auto band = findColour (StyleSheet::controlColourId).withRotatedHue (0.1f).withMultipliedBrightness (0.8f);
    const char* captions[] = { "Username", "Headline", "Website" };

    g.setFont (Font (14.0f));

    for (int i = 0; i < 3; ++i)
    {
        const int y = t + 30 * i;
        g.setColour (band);
        g.fillRect (r + 10, y, w - (r + 10) - 10, 20);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (captions[i], r + 20, y, 100, 20, Justification::centredLeft, true);
    }

    // Who is logged in, and the balance, under the picture.
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
    g.setFont (Font (12.0f));
    auto line = record[emailId].toString();

    if (record.hasProperty (balanceId))
        line << "   Balance: " << record[balanceId].toString();

    g.drawText (line, 10, imageBox.getBottom() + 8, w - 20, 18, Justification::centredLeft, true);

    if (saveRequest.isBusy())
        g.drawText ("saving...", r + 10, t + 95, 100, 22, Justification::centredLeft, true);
}

void UserProfileLayout::buttonClicked (Button* b)
{
    if (b != &loginButton || ! isLoggedIn())
        return;

    sharedData->clearUserData();
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == loginLayout.get())
    {
        // The page changes to the new login state at once; the profile asked for next arrives
        // later through the adaptor branch.
        refreshForLogin();

        if (isLoggedIn())
            adaptor.getUserInfoById (sharedData->getUserId(), false);
    }
    else if (source == &adaptor)
    {
        auto results = adaptor.copyResults().results;

        // The loop runs over a copy, so removing entries from the adaptor doesn't disturb it.
        // Results of other endpoints stay in the adaptor.
        for (int i = results.size(); --i >= 0;)
        {
            if (ServiceAddress::isEndpoint (results[i].url, "registration/get_user_info/"))
            {
                applyProfileReply (results[i].tree);
                adaptor.removeResult (results[i]);
            }
        }
    }

    resized();
    repaint();
}

// Merges the reply property by property, so entries it doesn't mention keep their values and the
// listener stays on the same tree. "userId" names the user when present, else "id", else -1: for
// user 12, a reply with userId 12 and id 40 is accepted.
void UserProfileLayout::applyProfileReply (const ValueTree& reply)
{
    // Error replies and replies about somebody else change nothing.
    if (! isLoggedIn() || reply.hasProperty (errorMessageId)
        || (int) reply.getProperty (userIdId, reply.getProperty (idId, -1)) != sharedData->getUserId())
        return;

    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto name = reply.getPropertyName (i);
        record.setProperty (name, reply[name], nullptr);
    }

    // Setting a property to the value it already has notifies nobody, so an identical reply
    // schedules no refresh and the fields are filled here.
    showRecord();
}

void UserProfileLayout::saveProfile()
{
    if (! isLoggedIn())
        return;

    const StringArray texts { nameEditor.getText(), headlineEditor.getText(), urlEditor.getText() };

    // Return and focus loss both lead here, so pressing Return and then leaving the field would
    // otherwise send the same texts twice.
    if (texts == savedTexts)
        return;

    savedTexts = texts;

    record.setProperty (userNameId, texts[0], nullptr);
    record.setProperty (nameId, texts[0], nullptr);
    record.setProperty (userHeadlineId, texts[1], nullptr);
    record.setProperty (headlineId, texts[1], nullptr);
    record.setProperty (userUrlId, texts[2], nullptr);
    record.setProperty (urlId, texts[2], nullptr);
    sharedData->saveUserData();

    ValueTree info ("userInfo");
    info.setProperty (nameId, texts[0], nullptr);
    info.setProperty (headlineId, texts[1], nullptr);
    info.setProperty (urlId, texts[2], nullptr);

    // One save at a time; a later edit is sent by the next focus change.
    if (! saveRequest.start ([info] (API_Adaptor& client)
                             {
                                 client.setUserInfo (info);
                                 return ValueTree ("saved");
                             },
                             [this] (const ValueTree&) { repaint(); }))
        savedTexts.clear();

    repaint();
}

void UserProfileLayout::textEditorFocusLost (TextEditor&)
{
    saveProfile();
}

void UserProfileLayout::textEditorReturnKeyPressed (TextEditor&)
{
    saveProfile();
}

void UserProfileLayout::valueTreePropertyChanged (ValueTree&, const Identifier&)
{
    // Every change of the record, coalesced.
    triggerAsyncUpdate();
}
