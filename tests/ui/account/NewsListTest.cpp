/*
 * Seeds a fake service with three news entries, waits until the list has an item for each, and
 * then checks their layout and runs their actions. Two callbacks replace the browser and the
 * archive download and record addresses, so the test can tell which way each action went.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/account/NewsList.h"
#include "ui/look/StyleSheet.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

TEST (NewsList, ShowsOneItemPerEntryAndRunsTheirActions)
{
    FakeService service;
    // The first two links differ in host and in the case of the extension: the first must be
    // fetched as an archive, the second opened in the browser. The third entry has no action, so
    // its button is hidden.
    service.seed (object ({ { "news", array ({
        object ({ { "headline", "New pack" }, { "body", "Forty new presets." }, { "action", "Get it" },
                  { "action_url", service.link ("packs/Winter.zip") } }),
        object ({ { "headline", "Sale" }, { "body", "Half price." }, { "action", "Shop" },
                  { "action_url", "https://shop.example/Winter.ZIP" } }),
        object ({ { "headline", "Hello" }, { "body", "Plain news." } }) }) } }));

    StyleSheet sheet;
    NewsList list;
    list.setLookAndFeel (&sheet);
    list.setSize (380, 100);
    juce::StringArray opened, fetched;
    list.openInBrowser = [&] (const juce::URL& url) { opened.add (url.toString (false)); return true; };
    list.fetchArchive = [&] (const juce::URL& url) { fetched.add (url.toString (false)); };

    ASSERT_TRUE (waitUntil ([&] { return list.getNumItems() == 3; }));

    // s = 380 / 2.5 = 152: items 150 high at 2, 154 and 306; the list grows to 460.
    const int tops[] = { 2, 154, 306 };

    // Each top is 2 + i * 152, for example 2 + 2 * 152 = 306 for the last item.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list.getItem (i)->getBounds(), juce::Rectangle<int> (2, tops[i], 366, 150)) << i;

    EXPECT_EQ (list.getHeight(), 460);
    EXPECT_TRUE (list.getItem (0)->getActionButton().isVisible());
    EXPECT_EQ (list.getItem (0)->getActionButton().getButtonText(), "Get it");
    EXPECT_FALSE (list.getItem (2)->getActionButton().isVisible());

    // The third item is run as well, and must add nothing to either list.
    for (int i = 0; i < 3; ++i)
        list.getItem (i)->runAction();

    EXPECT_EQ (fetched, juce::StringArray (service.link ("packs/Winter.zip")));
    EXPECT_EQ (opened, juce::StringArray ("https://shop.example/Winter.ZIP"));
    list.setLookAndFeel (nullptr);
}
