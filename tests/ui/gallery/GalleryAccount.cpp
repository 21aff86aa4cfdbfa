/*
 * Builds the pictures of the login, profile, news and update pages from made-up data. Each maker
 * first resets the shared account record, logged in or out, then creates its component, fills it
 * and wraps it in a Backdrop that keeps the shared data alive. The makers of the account and
 * update panels let waiting messages run before they put the samples in, so that the samples are
 * what stays on show.
 */
#include "Gallery.h"

#include "core/MySharedData.h"
#include "ui/account/AccountUI.h"
#include "ui/account/LoginLayout.h"
#include "ui/account/NewsList.h"
#include "ui/account/UpdatePanel.h"
#include "ui/account/UserProfileLayout.h"
#include "ui/look/StyleSheet.h"

namespace
{
// The account pages on the theme's background, as the settings window shows them.
// It holds the shared data, and with it the account record, while it lives.
class Backdrop : public juce::Component
{
public:
    // Takes ownership of the content; adding it by reference makes it a child without a second
    // owner.
    Backdrop (std::shared_ptr<MySharedData> s, std::unique_ptr<juce::Component> c)
        : shared (std::move (s)), content (std::move (c))
    {
        addAndMakeVisible (*content);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
    void resized() override { content->setBounds (getLocalBounds()); }

    // Members are destroyed in reverse order, so the content goes first, while the shared data is
    // still held. Keep this order.
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::Component> content;
};

void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
}

void logIn (MySharedData& shared, bool in)
{
    // Cleared in both cases, so that nothing from a page made earlier shows up in this one.
    shared.clearUserData();

    if (! in)
        return;

    juce::ValueTree reply ("response");
    reply.setProperty ("id", 5001, nullptr);
    reply.setProperty ("userId", 5001, nullptr);
    reply.setProperty ("email", "ada@example.com", nullptr);
    reply.setProperty ("user_name", "Ada Lovelace", nullptr);
    reply.setProperty ("headline", "Sound designer, Vienna", nullptr);
    reply.setProperty ("url", "https://ada.example/", nullptr);
    reply.setProperty ("balance", 40, nullptr);
    // Each product is a child named after it. Against sampleVersions, which offers 1.3, 1.1 and
    // 2.0, this record is behind for Pixelgrind, level for Spanlark and has no Swayvane.
    reply.appendChild (juce::ValueTree ("Pixelgrind").setProperty ("version", "1.2", nullptr), nullptr);
    reply.appendChild (juce::ValueTree ("Spanlark").setProperty ("version", "1.1", nullptr), nullptr);
    shared.mergeUserData (reply);
}

// A picture of its own for the gallery: a gradient with a circle.
juce::File samplePicture (const juce::String& name, juce::Colour a, juce::Colour b)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pixelgrind-gallery").getChildFile (name + ".png");

    // Files are known by name alone: one that exists is returned as it is and the colours are
    // ignored. A changed drawing shows only under a new name or once the old file is deleted.
    if (! file.existsAsFile())
    {
        juce::Image image (juce::Image::RGB, 240, 240, true);
        {
            // Scoped so that the Graphics has finished with the image before it is encoded.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (a, 0, 0, b, 240, 240, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillEllipse (60, 50, 120, 120);
        }

        // The stream does not create missing folders, so this comes first. It closes at the end of
        // the block, so the file is complete before its path is returned.
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return file;
}

juce::ValueTree sampleNews()
{
    juce::ValueTree reply ("response");
    auto add = [&reply] (const char* headline, const char* body, const char* action, const juce::File& picture)
    {
        juce::ValueTree entry ("item");
        entry.setProperty ("headline", headline, nullptr);
        entry.setProperty ("body", body, nullptr);
        entry.setProperty ("action", action, nullptr);
        entry.setProperty ("action_url", "https://marrowlite.example/news", nullptr);
        // The item carries a path and not the picture itself, which is why samplePicture writes a
        // file.
        entry.setProperty ("news_image", picture.getFullPathName(), nullptr);
        reply.appendChild (entry, nullptr);
    };

    add ("Winter Textures pack", "Forty new presets of frozen grit and crushed shimmer, made for pads and drums alike.",
         "Get Pack", samplePicture ("news-winter", juce::Colour (0xff3a6ea5), juce::Colour (0xffc0e0ff)));
    add ("Pixelgrind 1.3 is out", "Faster bit reduction, a sharper scope and the new account panel.", "",
         samplePicture ("news-release", juce::Colour (0xffa5533a), juce::Colour (0xffffd7a0)));
    add ("Half price week", "Every preset pack at half price until Sunday.", "Shop",
         samplePicture ("news-sale", juce::Colour (0xff3aa56e), juce::Colour (0xffd0ffc0)));
    return reply;
}

juce::ValueTree sampleVersions()
{
    juce::ValueTree reply ("response");
    auto add = [&reply] (const char* product, const char* version)
    {
        juce::ValueTree entry ("item");
        entry.setProperty ("product", product, nullptr);
        entry.setProperty ("version", version, nullptr);
        entry.setProperty ("download", juce::String ("https://cdn.example/dl/") + product + ".exe", nullptr);
        reply.appendChild (entry, nullptr);
    };

    add ("Pixelgrind", "1.3");
    add ("Spanlark", "1.1");
    add ("Swayvane", "2.0");
    return reply;
}

juce::ValueTree installedVersions()
{
    juce::ValueTree installed ("userData");
    // The same versions as logIn records, passed in directly because updatesAlone runs logged out.
    installed.appendChild (juce::ValueTree ("Pixelgrind").setProperty ("version", "1.2", nullptr), nullptr);
    installed.appendChild (juce::ValueTree ("Spanlark").setProperty ("version", "1.1", nullptr), nullptr);
    return installed;
}

std::unique_ptr<juce::Component> loginPage (int page, bool signUp)
{
    auto shared = getSharedData();
    logIn (*shared, false);
    auto owned = std::make_unique<LoginLayout>();
    // Stays valid after the move below, since only the ownership passes to the backdrop.
    auto* login = owned.get();
    auto backdrop = std::make_unique<Backdrop> (shared, std::move (owned));
    // The backdrop has no size yet and so gives none to its content; the login gets its gallery
    // size here, before a page is shown.
    login->setSize (400, 200);
    login->showPage (page, false);
    auto& form = login->getFormPage();
    form.setSignUp (signUp);

    if (signUp)
    {
        form.emailField.setText ("ada@example.com");
        form.userField.setText ("ada");
        form.passwordField.setText ("secret password");
        // One letter off the password, to fit the message below, which is set by hand and not by a
        // check.
        form.confirmField.setText ("secret passwerd");
        form.status = "The passwords do not match";
    }

    return backdrop;
}

std::unique_ptr<juce::Component> accountPanel (int section, bool loggedIn)
{
    auto shared = getSharedData();
    // Done before the panel is made, so that it is built with the account record already in its
    // final state.
    logIn (*shared, loggedIn);
    auto panel = std::make_unique<AccountUI>();
    settle(); // the first (unanswered) replies arrive before the samples

    panel->getNewsPage().showNews (sampleNews());
    // News and versions are filled in whichever section is chosen; the section only decides what
    // is in view.
    panel->getUpdatePage().showVersions (sampleVersions());

    if (loggedIn)
        panel->getProfilePage().getImageBox().setPicture (
            juce::ImageFileFormat::loadFrom (samplePicture ("avatar", juce::Colour (0xff7a3aa5), juce::Colour (0xffffc0f0))));

    panel->getSelector().setSelectedIndex (section);
    return std::make_unique<Backdrop> (shared, std::move (panel));
}

std::unique_ptr<juce::Component> updatesAlone()
{
    auto shared = getSharedData();
    logIn (*shared, false);
    auto panel = std::make_unique<UpdatePanel> (installedVersions());
    settle();
    panel->showVersions (sampleVersions());
    return std::make_unique<Backdrop> (shared, std::move (panel));
}
} // namespace

std::vector<GalleryPage> accountPages()
{
    // make takes no arguments, so each lambda fixes them. The login sizes repeat the 400 x 200 set
    // in loginPage.
    return {
        { "account-login-providers", 400, 200, [] { return loginPage (0, false); } },
        { "account-login-form", 400, 200, [] { return loginPage (1, false); } },
        { "account-signup-form", 400, 200, [] { return loginPage (1, true); } },
        { "account-panel-logged-out", 640, 422, [] { return accountPanel (0, false); } },
        { "account-panel-profile", 640, 422, [] { return accountPanel (0, true); } },
        { "account-panel-news", 640, 422, [] { return accountPanel (1, true); } },
        { "account-panel-updates", 640, 422, [] { return accountPanel (2, true); } },
        { "account-updates-installed", 500, 200, [] { return updatesAlone(); } },
    };
}
