/*
 * Shows one user's name, headline, web site and picture on a card and lets the logged-in user edit
 * their own. The constructor asks the adaptor for the profile; the adaptor's change message leads
 * to showUserInfo, which fills the editors and then decides whether they can be edited. An edit
 * goes out when an editor loses focus, first to the account record and then to the service. Until
 * a reply arrives, user is an invalid tree, so the card counts as nobody's own and stays
 * read-only.
 */
#include "ui/account/UserInfoBox.h"

#include "core/MySharedData.h"
#include "online/ServiceAddress.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

namespace
{
// A missing property becomes "-", while one that is present but empty stays empty;
// updateEditability hides an empty headline or web site on other people's cards.
String valueOr (const ValueTree& tree, const Identifier& key)
{
    return tree.hasProperty (key) ? tree[key].toString() : String ("-");
}
} // namespace

UserInfoBox::UserInfoBox (int userId)
{
    AccountRequest::shareAccountRecord (sharedData);
    addAndMakeVisible (imageBox);

    for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
    {
        e->setTextToShowWhenEmpty (e == &nameEditor ? "Your Name" : e == &headlineEditor ? "Your headline!" : "Your Website!",
                                   findColour (StyleSheet::textColourId).withAlpha (0.5f));
        e->setColour (TextEditor::outlineColourId, Colour (0x00000000));
        e->setColour (TextEditor::backgroundColourId, Colour (0x00000000));
        e->addListener (this);
        addAndMakeVisible (e);
    }

    imageBox.setUserId (userId);
    adaptor.addChangeListener (this);

    if (userId > 0)
        adaptor.getUserInfoById (userId, false);

    setVisible (true);
    updateEditability();
}

UserInfoBox::~UserInfoBox()
{
    // Detached first, so that nothing the adaptor reports while stopping calls into a card being
    // destroyed.
    adaptor.removeChangeListener (this);
    adaptor.stop();
}

void UserInfoBox::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == &adaptor)
    {
        auto results = adaptor.copyResults().results;

        for (int i = results.size(); --i >= 0;)
        {
            if (ServiceAddress::isEndpoint (results[i].url, "registration/get_user_info/"))
            {
                // results is a copy, so results[i] stays readable after the removal. Error replies
                // are taken out too, or the next change message would meet them again.
                adaptor.removeResult (results[i]);

                if (! results[i].isError())
                    showUserInfo (results[i].tree);

                return;
            }
        }
    }

    repaint();
}

void UserInfoBox::showUserInfo (const ValueTree& tree)
{
    user = tree.createCopy();
    nameEditor.setText (user.hasProperty ("label_name") ? user["label_name"].toString() : valueOr (user, "name"), true);
    headlineEditor.setText (valueOr (user, "headline"), true);
    urlEditor.setText (valueOr (user, "url"), true);
    imageBox.setUserId (user.getProperty ("id", -1));
    updateEditability();
}

bool UserInfoBox::isOwnCard() const
{
    const int shown = user.getProperty ("userId", -1);
    return sharedData != nullptr && shown != -1 && sharedData->getUserId() == shown;
}

void UserInfoBox::updateEditability()
{
    const bool own = isOwnCard();

    for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
        e->setEnabled (own);

    headlineEditor.setVisible (own || headlineEditor.getText().isNotEmpty());
    urlEditor.setVisible (own || urlEditor.getText().isNotEmpty());
}

void UserInfoBox::textEditorFocusLost (TextEditor&)
{
    if (! isOwnCard())
        return;

    auto record = sharedData->getUserData();
    record.setProperty ("user_name", nameEditor.getText(), nullptr);
    record.setProperty ("userHeadline", headlineEditor.getText(), nullptr);
    record.setProperty ("userURL", urlEditor.getText(), nullptr);
    sharedData->saveUserData();

    // The service uses other property names than the record. The job captures this finished tree,
    // so it reads no editor off the message thread.
    ValueTree info ("userInfo");
    info.setProperty ("name", nameEditor.getText(), nullptr);
    info.setProperty ("headline", headlineEditor.getText(), nullptr);
    info.setProperty ("url", urlEditor.getText(), nullptr);

    saveRequest.start ([info] (API_Adaptor& client)
                       {
                           client.setUserInfo (info);
                           return ValueTree ("saved");
                       },
                       {});
}

void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();

    // At 300 x 100 the picture is 92 x 92 at (4, 4), and the fields start at x = 100, are 195 wide
    // and sit at y = 4, 29 and 54. Below a height of 90 the name alone stays beside the picture.
    if (h >= 90)
    {
        imageBox.setBounds (4, 4, h - 8, h - 8);
        const int x = imageBox.getRight() + 4, fw = w - x - 5, t = imageBox.getY();
        nameEditor.setBounds (x, t, fw, 20);
        headlineEditor.setBounds (x, t + 25, fw, 20);
        urlEditor.setBounds (x, t + 50, fw, 20);
    }
    else
    {
        imageBox.setBounds (0, 0, h, h);
        nameEditor.setBounds (h + 4, 4, w - h - 8, h - 8);
        headlineEditor.setBounds ({});
        urlEditor.setBounds ({});
    }
}

void UserInfoBox::paint (Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}
