/*
 * Checks how the parameter list fills gaps with placeholders, and how it builds a menu from
 * parameters, groups and the current choice. entriesOf() turns a menu into plain records so that
 * texts, ticks and ids can be compared. An id is 30000 plus the index in params, which ties a menu
 * entry to its parameter.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "tests/core/ParamTestHelpers.h"

namespace
{
struct MenuEntry
{
    int id;
    juce::String text;
    bool header, ticked;
};

// Only the top level is read, as the iterator does not enter submenus by default.
juce::Array<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    juce::Array<MenuEntry> result;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        result.add ({ item.itemID, item.text, item.isSectionHeader, item.isTicked });
    }

    return result;
}
} // namespace

TEST (ObjectWithParamArray, GetParamAppendsOwnedPlaceholders)
{
    ObjectWithParamArray list;
    EXPECT_EQ (list.getParam (-1), nullptr);

    // Index 5 on an empty list adds six placeholders, 0 to 5.
    auto* p = list.getParam (5);
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (list.getNumParams(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (list.params[i]->getParameterID(), "Parameter" + juce::String (i));
        EXPECT_EQ (list.params[i]->MidiLearner::getName(), "");
        EXPECT_EQ (list.params[i]->getMaxRange().start, 0.0f);
        EXPECT_EQ (list.params[i]->getMaxRange().end, 1.0f);
    }

    EXPECT_EQ (p, list.params[5]);
    EXPECT_EQ (list.getParam (2), list.params[2]);
    EXPECT_EQ (list.getNumParams(), 6);

    EXPECT_EQ (list.getParamValueObject (3), list.params[3]->getValueObject());
    // Index 6 is one past the end: getParam() would append here, this getter returns nullptr.
    EXPECT_EQ (list.getParamValueObject (6), nullptr);
    EXPECT_EQ (list.getParamValueObject (-1), nullptr);
}

TEST (ObjectWithParamArray, PlaceholdersFollowRegisteredParameters)
{
    ObjectWithParamArray list;
    MidiParam own ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f));
    list.params.add (&own);

    // One parameter is there already, so indices 1 and 2 are added and named by position.
    auto* placeholder = list.getParam (2);
    EXPECT_EQ (list.params[0], &own);
    EXPECT_EQ (placeholder->getParameterID(), "Parameter2");
    EXPECT_EQ (list.params[1]->getParameterID(), "Parameter1");
}

TEST (ObjectWithParamArray, ParameterMenuOfAProcessorUsesGroupsAndTicks)
{
    paramtest::TestProcessor processor (false);
    juce::OwnedArray<MidiParam> owned;

    for (auto name : { "Rate", "Depth", "", "Cutoff", "Res", "Spread" })
    {
        auto* p = owned.add (new MidiParam (juce::String (name).isEmpty() ? "Hidden" : name,
                                            juce::NormalisableRange<float> (0.0f, 1.0f)));
        // An empty learn name leaves the parameter out of the menu, but it keeps index 2, so
        // Cutoff is 3 and the second group starts there.
        if (juce::String (name).isEmpty())
            p->setLearnName ({});
        processor.params.add (p);
    }

    processor.ObjectWithParamArray::addParameterGroup (0, 2, "LFO");
    processor.ObjectWithParamArray::addParameterGroup (3, 4, "Filter");

    // The proxy stands for Res, so the tick belongs on Res though the two are different objects.
    MidiParam proxy ("Filter Res", owned[4]);
    juce::PopupMenu menu;
    processor.buildParameterMenu (&processor, menu, &proxy);

    const auto entries = entriesOf (menu);
    juce::StringArray texts;
    for (const auto& e : entries)
        texts.add ((e.header ? "#" : "") + e.text);

    EXPECT_EQ (texts, juce::StringArray ({ "#LFO", "Rate", "Depth", "#Filter", "Cutoff", "Res", "Spread" }));

    for (const auto& e : entries)
    {
        if (e.header)
            continue;

        EXPECT_EQ (e.ticked, e.text == "Res") << e.text;
        EXPECT_EQ (e.id, 30000 + owned.indexOf (processor.params[e.id - 30000])) << e.text;
    }

    // The two headers count as entries, so Res is the sixth; its id uses index 4 in params: 30000
    // + 4.
    EXPECT_EQ (entries[5].id, 30004);

    // owned is destroyed before processor, which would otherwise be left with pointers to deleted
    // parameters.
    processor.params.clear();
}

TEST (ObjectWithParamArray, ParameterMenuOfAnotherProcessorUsesHostNames)
{
    ObjectWithParamArray list;
    MidiParam a ("Alpha", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam b ("Beta", juce::NormalisableRange<float> (0.0f, 1.0f));
    list.params.add (&a);
    list.params.add (&b);
    list.addParameterGroup (0, 1, "Ignored");

    juce::PopupMenu menu;
    // Without a processor the group is ignored and no header appears; without a selected parameter
    // nothing is ticked.
    list.buildParameterMenu (nullptr, menu, nullptr);

    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), 2);
    EXPECT_EQ (entries[0].text, "Alpha");
    EXPECT_EQ (entries[1].id, 30001);
    EXPECT_FALSE (entries[0].ticked);
}
