/*
 * Checks how ResultsTree gathers local presets, online replies and pack records into one tree. Its
 * root has a "packs" child, and each pack lists its items under "presets"; an added item goes into
 * its own pack and into "All", so several tests look at both. Records enter through addPreset(),
 * parseOnlineResponse() or mergePackRecord(), and the helpers here build such records and read the
 * names back. The order of calls matters, because the first preset creates "All" and later records
 * are matched against those already listed.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/browser/ResultsTree.h"

namespace
{
// The default type is the one reply() gives to array elements, so records made by hand look like
// parsed ones.
juce::ValueTree item (std::initializer_list<std::pair<const char*, juce::var>> props, const char* type = "object")
{
    juce::ValueTree t (type);

    for (auto& [k, v] : props)
        t.setProperty (k, v, nullptr);

    return t;
}

// Gives an empty list when there is no "packs" child yet, since iterating an invalid ValueTree
// visits nothing.
juce::StringArray packNames (const ResultsTree& r)
{
    juce::StringArray names;

    for (auto pack : r.getTree().getChildWithName ("packs"))
        names.add (pack["name"].toString());

    return names;
}

// Clips carry a "title" where presets carry a "name", and both are listed under "presets", so the
// title is tried first.
juce::StringArray itemNames (const juce::ValueTree& pack)
{
    juce::StringArray names;

    for (auto child : pack.getChildWithName ("presets"))
        names.add (child.hasProperty ("title") ? child["title"].toString() : child["name"].toString());

    return names;
}

// Plain values become properties, objects become children of the same name, and arrays become a
// child holding one "object" per element. {"presets":[{"name":"A"}]} thus gives response > presets
// > object with name "A". Text that doesn't parse leaves a bare "response".
juce::ValueTree reply (const juce::String& json)
{
    juce::ValueTree tree ("response");
    auto parsed = juce::JSON::parse (json);

    // Members in text order, arrays of objects as children "object".
    std::function<void (const juce::var&, juce::ValueTree&)> convert = [&convert] (const juce::var& v, juce::ValueTree& t)
    {
        // The lambda calls itself through the std::function it captures by reference, which works
        // because it only runs inside reply(). A value that is no object adds nothing, so a plain
        // array element ends as an empty "object".
        if (auto* obj = v.getDynamicObject())
            for (auto& p : obj->getProperties())
            {
                if (p.value.isArray())
                {
                    juce::ValueTree list (p.name);

                    for (auto& e : *p.value.getArray())
                    {
                        juce::ValueTree child ("object");
                        convert (e, child);
                        list.appendChild (child, nullptr);
                    }

                    t.appendChild (list, nullptr);
                }
                else if (p.value.isObject())
                {
                    juce::ValueTree child (p.name);
                    convert (p.value, child);
                    t.appendChild (child, nullptr);
                }
                else
                {
                    t.setProperty (p.name, p.value, nullptr);
                }
            }
    };

    convert (parsed, tree);
    return tree;
}
} // namespace

TEST (ResultsTree, TheFirstPresetMakesAllAndThenItsPack)
{
    ResultsTree r ({}, nullptr, nullptr);
    r.addPreset ("Drums", item ({ { "name", "Kick" }, { "id", 3 } }), false);

    EXPECT_EQ (packNames (r), juce::StringArray ({ "All", "Drums" }));
    // "All" gets the id -1 in a preset search; in the clips test further down it has no id at all.
    EXPECT_EQ ((int) r.findPack ("All")["id"], -1);
    EXPECT_EQ (itemNames (r.findPack ("All")), juce::StringArray ({ "Kick" }));
    EXPECT_EQ (itemNames (r.findPack ("Drums")), juce::StringArray ({ "Kick" }));
}

TEST (ResultsTree, PacksOfAReplyBeforeAnyPresetComeBeforeAll)
{
    ResultsTree r ({}, nullptr, nullptr);
    r.parseOnlineResponse (reply (R"({"packs":[{"pack_name":"Lo-Fi","id":7}],"pagination":{"page":1,"pages":1}})"));
    // An empty pack name puts the preset under "User". "Lo-Fi" was there before the first preset,
    // so "All" only comes second.
    r.parseOnlineResponse (reply (R"({"presets":[{"name":"Dust","id":1,"pack":""}]})"));

    EXPECT_EQ (packNames (r), juce::StringArray ({ "Lo-Fi", "All", "User" }));
    EXPECT_EQ ((int) r.findPack ("Lo-Fi")["id"], 7);
}

TEST (ResultsTree, ItemsAreMatchedByIdThenByName)
{
    // The local items are added first, in order, then the online one. An invalid online tree means
    // there is none, and empty expectedTags means the tags aren't checked.
    struct Case
    {
        const char* what;
        std::vector<juce::ValueTree> local;
        juce::ValueTree online;
        juce::StringArray expectedNames;
        juce::String expectedTags;
    };

    const Case cases[] = {
        { "local presets without id are all listed",
          { item ({ { "name", "A" } }), item ({ { "name", "B" } }), item ({ { "name", "C" } }) },
          {}, { "A", "B", "C" }, {} },
        { "the same name without id (case ignored) is listed once",
          { item ({ { "name", "Pad" } }), item ({ { "name", "pad" } }) },
          {}, { "Pad" }, {} },
        { "an online record of a listed id replaces its properties",
          { item ({ { "name", "Pad" }, { "id", 5 }, { "tags", "old" } }) },
          item ({ { "name", "Pad" }, { "id", 5 }, { "tags", "new" } }), { "Pad" }, "new" },
        { "an online record merges into the local entry of its name",
          { item ({ { "name", "Pad" } }) },
          item ({ { "name", "Pad" }, { "id", 9 }, { "tags", "warm" } }), { "Pad" }, "warm" },
        { "an online record of another name and id is added",
          { item ({ { "name", "Pad" }, { "id", 5 } }) },
          item ({ { "name", "Lead" }, { "id", 6 } }), { "Pad", "Lead" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ResultsTree r ({}, nullptr, nullptr);

        for (const auto& local : c.local)
            r.addPreset ("Keys", local, false);

        if (c.online.isValid())
            r.addPreset ("Keys", c.online, true);

        // A ValueTree node can have only one parent, so the pack and "All" hold separate nodes for
        // the same item. A merge that reached only one of them would show up here.
        for (const auto* name : { "Keys", "All" })
        {
            EXPECT_EQ (itemNames (r.findPack (name)), c.expectedNames) << name;

            if (c.expectedTags.isNotEmpty())
            {
                EXPECT_EQ (r.findPack (name).getChildWithName ("presets").getChild (0)["tags"].toString(), c.expectedTags);
            }
        }
    }
}

TEST (ResultsTree, TheLocalSearchNeverChangesAListedItem)
{
    ResultsTree r ({}, nullptr, nullptr);
    r.addPreset ("Keys", item ({ { "name", "Pad" }, { "id", 5 }, { "tags", "online" } }), true);
    // The reverse of the replacing case above: the online record is listed first, so a local one
    // with the same id 5 is ignored and the tags stay "online".
    r.addPreset ("Keys", item ({ { "name", "Pad" }, { "id", 5 }, { "tags", "local" } }), false);

    EXPECT_EQ (r.findPack ("Keys").getChildWithName ("presets").getChild (0)["tags"].toString(), "online");
}

TEST (ResultsTree, PaginationIsReportedAndPlainValuesAreNoItems)
{
    ResultsTree r ({}, nullptr, nullptr);
    const auto p = r.parseOnlineResponse (reply (R"({"presets":[{"name":"A","id":1,"pack":"P"}],"pagination":{"page":1,"pages":5}})"));

    EXPECT_TRUE (p.present);
    EXPECT_EQ (p.page, 1);
    EXPECT_EQ (p.pages, 5);

    auto withValue = reply (R"({"presets":[]})");
    // A property on the list node is not a child, so it must not become an item; "All" keeps just
    // "A". This reply also has no pagination, so present is false.
    withValue.getChildWithName ("presets").setProperty ("0", "plain", nullptr);
    EXPECT_FALSE (r.parseOnlineResponse (withValue).present);
    EXPECT_EQ (itemNames (r.findPack ("All")), juce::StringArray ({ "A" }));
}

TEST (ResultsTree, ClipsSetTheSearchTypeAndAreListedOnce)
{
    ResultsTree r ({}, nullptr, nullptr);
    r.searchMode = 0;
    const auto first = reply (R"({"clips":[{"title":"Hat","id":42,"pack":"Perc"}]})");
    r.parseOnlineResponse (first);
    // The raw string needs the delimiter j because the title ends in a bracket followed by a
    // quote, which would close a plain R"(...)" too early.
    auto second = reply (R"j({"clips":[{"title":"Hat (new)","id":42,"pack":"Perc"}]})j");
    r.parseOnlineResponse (second);

    EXPECT_EQ (r.getTree()["searchtype"].toString(), "clips");
    EXPECT_FALSE (r.findPack ("All").hasProperty ("id"));
    // The second reply has the same id 42, so no row is added. Unlike an online preset, the
    // repeated clip doesn't replace what is listed, and the first title stays.
    EXPECT_EQ (itemNames (r.findPack ("Perc")), juce::StringArray ({ "Hat" }));

    // Takes the root and has to reach both nodes with id 42, the one in "Perc" and the one in
    // "All".
    ResultsTree::markPurchased (r.getTree(), 42, nullptr);
    EXPECT_TRUE ((bool) r.findPack ("Perc").getChildWithName ("presets").getChild (0)["owned"]);
    EXPECT_TRUE ((bool) r.findPack ("All").getChildWithName ("presets").getChild (0)["owned"]);
}

TEST (ResultsTree, PackRecordsMergeIntoTheirPackByName)
{
    ResultsTree r ({}, nullptr, nullptr);
    r.addPreset ("Drums", item ({ { "name", "Kick" } }), false);

    r.mergePackRecord (item ({ { "name", "Drums" }, { "id", 12 }, { "image_link", "x" } }, "response"), false);
    // Without a name there is no pack to merge into, so no pack appears and "Drums" keeps the id
    // 12.
    r.mergePackRecord (item ({ { "id", 13 } }, "response"), false);

    EXPECT_EQ ((int) r.findPack ("Drums")["id"], 12);
    EXPECT_EQ (packNames (r), juce::StringArray ({ "All", "Drums" }));
}
