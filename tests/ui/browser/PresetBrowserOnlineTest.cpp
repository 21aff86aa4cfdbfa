/*
 * Runs the preset browser and the save panel against a fake service on top of a preset rig with a
 * local folder. BrowserService turns presets saved by the rig into service records and deletes the
 * local files, and SharedAccount logs the clients in, so both are made before the browser. The
 * tests then page, click, download, buy, upload and search, waiting on the message loop and
 * reading the service's request log to see what was really asked for.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "tests/core/PresetTestHelpers.h"
#include "tests/online/FakeService.h"
#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/PresetBrowserLayout.h"
#include "ui/browser/ItemLinks.h"
#include "ui/browser/PresetSavePanel.h"

using namespace onlinetest;

namespace
{
const juce::String product ("Browser Rig");

// Presses and releases the mouse on a component on screen, through its peer.
void click (juce::Component& c, juce::Point<int> local, int clicks = 1)
{
    // The component must be on screen, since only then does it have a peer. The assertion leaves
    // just this function, so the calling test carries on after a failure.
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer expects positions relative to its own top component, so the local point is
    // converted first.
    const auto pos = peer->getComponent().getLocalPoint (&c, local).toFloat();
    const auto none = juce::MouseInputSource::defaultPressure;

    for (int i = 0; i < clicks; ++i)
    {
        const auto t = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                juce::ModifierKeys::currentModifiers.withFlags (juce::ModifierKeys::leftButtonModifier), none,
                                juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                juce::ModifierKeys::currentModifiers.withoutMouseButtons(), none,
                                juce::MouseInputSource::defaultOrientation, t + 1);
        // Lets the effects of one click run before the next. With clicks = 2 the pause is still
        // short enough for the pair to count as a double click.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

juce::String base64Png (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 64, 64, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (colour, 0, 0, colour.darker (0.8f), 64, 64, false));
    g.fillAll();
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

// Builds the service's data from the rig: numPacks packs, six presets that all belong to "Pack 1",
// three pictures and one user. The rig must therefore be able to save presets, and its product
// folder is gone once the constructor returns.
struct BrowserService
{
    BrowserService (presettest::PresetRig& rig, int numPacks)
    {
        // The shared data sets the account record when it is made: before the test's.
        jassert (shared != nullptr);

        juce::Array<juce::var> packs, presets;

        // Pack ids start at 101, the pack_id that the presets below refer to. Only the first three
        // packs get a picture link; the others leave it empty.
        for (int p = 1; p <= numPacks; ++p)
            packs.add (object ({ { "id", 100 + p }, { "name", "Pack " + juce::String (p) }, { "product_name", product },
                                 { "plugin", product }, { "image_link", p <= 3 ? service.link ("img/pack" + juce::String (p) + ".png") : juce::String() } }));

        for (int i = 1; i <= 6; ++i)
        {
            const auto name = "Online " + juce::String (i);
            // Saves a real preset so that the service delivers content the rig can load again. The
            // drive value differs for each, from 0.1 for "Online 1" to 0.6 for "Online 6", and the
            // file is deleted once its text has been read.
            const auto file = rig.saveWithDrive (name, 0.1f * (float) i);
            presets.add (object ({ { "id", 500 + i }, { "name", name }, { "product_name", product }, { "pack", "Pack 1" },
                                   { "pack_id", 101 }, { "tags", i % 2 == 0 ? "lofi,dusty" : "warm" }, { "content", file.loadFileAsString() } }));
            file.deleteFile();
        }

        // Without the local files the presets can only reach the browser from the service, and a
        // later download has something to create.
        rig.productFolder().deleteRecursively();
        // A raw pointer until juce::var (files) below takes a counted reference, which then owns
        // the object.
        auto files = new juce::DynamicObject();

        for (int p = 1; p <= 3; ++p)
            files->setProperty ("img/pack" + juce::String (p) + ".png",
                                object ({ { "base64", base64Png (juce::Colour::fromHSV ((float) p / 5.0f, 0.6f, 0.8f, 1.0f)) } }));

        // With ten records a page, 35 packs make four pages, the last with five.
        service.seed (object ({ { "packs", packs }, { "presets", presets }, { "page_size", 10 }, { "files", juce::var (files) },
                               { "users", array ({ object ({ { "id", 77 }, { "email", "ann@example.com" }, { "user_name", "ann" }, { "balance", 20 } }) }) } }));
    }

    // Declared before service, so it is created first and released last.
    std::shared_ptr<MySharedData> shared = getSharedData();
    FakeService service;
};

// The account of the process's clients, in the shared data (the web clients
// take their account record from there).
struct SharedAccount
{
    SharedAccount()
    {
        auto user = shared->getUserData();

        for (auto [k, v] : { std::pair<const char*, juce::var> { "email", "ann@example.com" }, { "id", 77 }, { "userId", 77 }, { "user_name", "ann" } })
            user.setProperty (k, v, nullptr);

        API_Adaptor::setUserData (user);
    }

    // Clears the record so that the next test does not start with this account.
    ~SharedAccount() { shared->clearUserData(); }

    std::shared_ptr<MySharedData> shared = getSharedData();
};

// Counts the logged requests to a path whose page field equals the given text, which shows whether
// a page was asked for at all.
int countPages (FakeService& service, const juce::String& path, const juce::String& page)
{
    int n = 0;

    for (const auto& r : service.log())
        if (r.path == path && r.field ("page") == page)
            ++n;

    return n;
}
} // namespace

TEST (PresetBrowserOnline, ShowsPacksAndPresetsPagesByScrollingDownloadsAndLoads)
{
    presettest::PresetRig rig (product);
    BrowserService stand (rig, 35);
    SharedAccount account;
    LibraryManager library;

    auto* browser = new PresetBrowserLayout (&rig, &library);
    // Becomes null if the browser is deleted elsewhere, so the delete at the end cannot free it
    // twice.
    juce::Component::SafePointer<PresetBrowserLayout> safe (browser);
    browser->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    browser->setVisible (true);

    auto& search = browser->getSearchLayout();
    auto& cols = search.getColumns();
    auto& packs = cols.getPackColumn();
    // Counts the packs in the results, not the rows shown. With onlineOnly just names starting
    // with "Pack " count; without it every pack node does, including those that did not come from
    // the service. The lock is needed because the results may change while they are walked.
    auto knownPacks = [&search] (bool onlineOnly)
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        int n = 0;

        for (auto pack : search.getResults().getTree().getChildWithName ("packs"))
            n += ! onlineOnly || pack["name"].toString().startsWith ("Pack ");

        return n;
    };

    // Three pages of 35 packs come by themselves.
    ASSERT_TRUE (waitUntil ([&] { return knownPacks (true) == 30; }, 8000)) << knownPacks (true);
    // Thirty packs are known but only ten rows exist at first: rows are added in steps as the list
    // is scrolled, separately from the requests for more pages.
    EXPECT_TRUE (waitUntil ([&] { return packs.items.size() == 10; }));
    EXPECT_EQ (countPages (stand.service, "presets/search_packs/", "4"), 0);

    // Scrolling to the end shows ten more, then asks for the next page.
    for (int i = 0; i < 20 && (knownPacks (true) < 35 || packs.items.size() < knownPacks (false)); ++i)
    {
        // The column's full height lies beyond the last possible position, and the viewport limits
        // it to the end. Each round then waits 150 ms for new rows or a reply; the loop stops once
        // all 35 packs are known and every known pack has a row, or after 20 rounds.
        cols.getPackViewport().setViewPosition (0, packs.getHeight());
        waitUntil ([] { return false; }, 150);
    }

    EXPECT_EQ (knownPacks (true), 35);
    EXPECT_EQ (packs.items.size(), knownPacks (false));
    EXPECT_GE (countPages (stand.service, "presets/search_packs/", "4"), 1);

    // The pack pictures are fetched once into the download folder.
    PackItem* first = nullptr;

    for (auto* item : packs.items)
        if (item->node["name"].toString() == "Pack 1")
            first = item;

    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (waitUntil ([&] { first->refresh(); return first->getPicture().isValid(); }, 5000));


    // A click on the pack shows its presets.
    cols.getPackViewport().setViewPosition (0, first->getY());
    waitUntil ([] { return false; }, 50);
    click (*first, { 10, 10 });
    EXPECT_EQ (packs.selectedPack["name"].toString(), "Pack 1");
    // A reference to the column's own list, so its size follows the rows as they arrive.
    auto& rows = cols.getPresetColumn().items;
    ASSERT_TRUE (waitUntil ([&] { return rows.size() == 6; }, 5000)) << rows.size();

    // The end of a row downloads its file.
    auto* row = rows[0];
    // The expected file name is taken from the row itself, so the test does not depend on the
    // order in which the presets are listed.
    const auto name = row->node["name"].toString();
    const auto file = userPresetsFolder.getChildFile (product).getChildFile (name + ".fx");
    EXPECT_FALSE (file.existsAsFile());
    // Five pixels from the right edge lies in the part of the row that downloads; the double click
    // further down uses x = 20, which loads instead.
    click (*row, { row->getWidth() - 5, 10 });
    ASSERT_TRUE (waitUntil ([&] { return file.existsAsFile(); }, 5000));

    // The details box shows the focused row.
    EXPECT_TRUE (browser->getDetailsBox().isVisible());
    EXPECT_TRUE (browser->getDetailsBox().getDescription().startsWith (name));

    // A double click loads it and hides the browser.
    click (*row, { 20, 10 }, 2);
    EXPECT_TRUE (waitUntil ([&] { return rig.getLoadedPresetName() == name; }, 5000)) << rig.getLoadedPresetName();
    EXPECT_FALSE (browser->isVisible());

    delete safe.getComponent();
    rig.productFolder().deleteRecursively();
}

TEST (PresetBrowserOnline, AClickAtTheEndOfARowBuysOnlyAfterTheUserAgrees)
{
    presettest::PresetRig rig (product);
    BrowserService stand (rig, 1);
    SharedAccount account;
    LibraryManager library;
    PresetBrowserLayout browser (&rig, &library);

    auto& cols = browser.getSearchLayout().getColumns();
    auto& rows = cols.getPresetColumn().items;
    ASSERT_TRUE (waitUntil ([&] { return rows.size() == 6; }, 8000)) << rows.size();

    // The file is on disk: the click asks first.
    auto* row = rows[0];
    const auto file = getItemLocalFile (row->node);
    // An empty file is enough, as the click only needs to find the preset at its local path.
    file.create();

    auto previous = SearchCols::confirmPurchase;
    std::function<void (bool)> answer;
    // Replaces the question to the user by one that just keeps the callback, so the test can
    // answer when it likes. The function is shared by all columns, which is why the earlier one is
    // put back at the end.
    SearchCols::confirmPurchase = [&answer] (const juce::String&, std::function<void (bool)> a) { answer = std::move (a); };

    cols.handleMouseDown (browsertest::mouseAt (*row, { (float) row->getWidth() - 5.0f, 10.0f }));
    ASSERT_TRUE ((bool) answer);
    // Gives a request sent too early the time to reach the log; without the pause the count of 0
    // would prove little.
    waitUntil ([] { return false; }, 100);
    auto purchases = [&stand] { int n = 0; for (const auto& r : stand.service.log()) n += r.path == "presets/purchase/"; return n; };
    EXPECT_EQ (purchases(), 0);

    answer (false);
    EXPECT_EQ (purchases(), 0);

    // The first callback has been used, so a second click is needed to get a new question and a
    // new answer.
    cols.handleMouseDown (browsertest::mouseAt (*row, { (float) row->getWidth() - 5.0f, 10.0f }));
    answer (true);
    // Counted without a wait: the purchase is expected to be in the log by the time the answer
    // returns.
    EXPECT_EQ (purchases(), 1);

    SearchCols::confirmPurchase = previous;
    rig.productFolder().deleteRecursively();
}

TEST (PresetBrowserOnline, ASavedPresetIsFoundByALocalAndAnOnlineSearch)
{
    presettest::PresetRig rig (product);
    BrowserService stand (rig, 1);
    SharedAccount account;

    auto previous = PresetSavePanel::showMessage;
    // Silences the panel's messages, so saving does not stop for a dialog; the earlier function is
    // restored right after the block.
    PresetSavePanel::showMessage = [] (const juce::String&) {};
    {
        // The panel lives only in this block and is gone before the upload is waited for, so the
        // request must not depend on it.
        PresetSavePanel panel (&rig);
        panel.getTitleEditor().setText ("copper bell", false);
        panel.getTagsEditor().setText ("metal, bell", false);
        panel.save();
    }
    PresetSavePanel::showMessage = previous;

    ASSERT_TRUE (waitUntil ([&] { for (const auto& r : stand.service.log()) if (r.path == "presets/upload_preset/") return true; return false; }));

    LibraryManager library;
    PresetBrowserLayout browser (&rig, &library);
    auto& search = browser.getSearchLayout();
    search.getSearchBox().setText ("copper", juce::sendNotificationSync);

    // Looks in the pack "All" under the results' lock. The title was typed as "copper bell", but
    // the match is for "Copper Bell", so saving is expected to capitalise the words.
    auto found = [&search]
    {
        const juce::ScopedLock sl (ResultsTree::getLock());

        for (auto item : search.getResults().findPack ("All").getChildWithName ("presets"))
            if (item["name"].toString() == "Copper Bell")
                return true;

        return false;
    };

    // Local only, then online only (a new search starts from empty results).
    search.getOnlineButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (waitUntil ([&] { return found(); }, 5000));

    search.getLocalButton().setToggleState (false, juce::sendNotificationSync);
    // Both sources are off now. The check has no wait, so the results must be emptied at once, and
    // the hit found after the next toggle can only come from the service.
    EXPECT_FALSE (found());
    search.getOnlineButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (waitUntil ([&] { return found(); }, 5000));

    rig.productFolder().deleteRecursively();
}
