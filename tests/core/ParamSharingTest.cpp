/*
 * Checks which parameter ParamSharing::findSharer reports as sharing a given parameter's value.
 * Parameters sit in the arrays of a top-level product and an embedded processor, and one built on
 * another parameter shares its value. The search takes the sharer found before as its second
 * argument and looks through the processors registered in the shared data, so registration decides
 * the result as much as the sharing does.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ParamSharing.h"
#include "tests/core/ParamTestHelpers.h"

namespace
{
// A product (top-level) and an embedded processor, each holding parameters
// in its array.
struct SharingFixture
{
    // The parameters belong to `owned`, which is declared last and so destroyed first. Emptying
    // both arrays here keeps the processors from holding pointers to deleted parameters while they
    // are torn down.
    ~SharingFixture()
    {
        product.params.clear();
        embedded.params.clear();
    }

    // Ownership moves into `owned` and the processor gets only the pointer. The returned reference
    // is good for as long as the fixture lives.
    MidiParam& add (paramtest::TestProcessor& processor, std::unique_ptr<MidiParam> p)
    {
        auto& param = *owned.add (p.release());
        processor.params.add (&param);
        return param;
    }

    std::shared_ptr<MySharedData> shared = getSharedData();
    paramtest::TestProcessor product { true };
    paramtest::TestProcessor embedded { false };
    juce::OwnedArray<MidiParam> owned;
};

std::unique_ptr<MidiParam> makeLevel (const juce::String& id)
{
    return std::make_unique<MidiParam> (id, juce::NormalisableRange<float> (0.0f, 1.0f));
}
} // namespace

TEST (ParamSharing, AnEmbeddedParameterFindsTheProductsParameterOfItsValue)
{
    SharingFixture f;
    auto& inner = f.add (f.embedded, makeLevel ("Cutoff"));
    auto& unrelated = f.add (f.product, makeLevel ("Drive"));
    auto& proxy = f.add (f.product, std::make_unique<MidiParam> ("Filter Cutoff", &inner));

    EXPECT_EQ (ParamSharing::findSharer (inner, nullptr, *f.shared), &proxy);
    // A previous sharer that does not share the value is passed over and the search goes on to the
    // proxy.
    EXPECT_EQ (ParamSharing::findSharer (inner, &unrelated, *f.shared), &proxy);

    // Shared within the embedded processor only: no sharer.
    auto& second = f.add (f.embedded, std::make_unique<MidiParam> ("Cutoff Copy", &f.add (f.embedded, makeLevel ("Res"))));
    // Despite its name, this copy is built on "Res". Both of them sit in the embedded processor,
    // so no parameter of the product shares their value.
    EXPECT_EQ (ParamSharing::findSharer (second, nullptr, *f.shared), nullptr);
}

TEST (ParamSharing, AProductsParameterKeepsItsOwnLearn)
{
    SharingFixture f;
    auto& inner = f.add (f.embedded, makeLevel ("Cutoff"));
    auto& proxy = f.add (f.product, std::make_unique<MidiParam> ("Filter Cutoff", &inner));
    auto& twin = f.add (f.product, std::make_unique<MidiParam> ("Cutoff Twin", &inner));

    // Two other parameters share this value, but a parameter of the product does not go looking
    // for a new sharer.
    EXPECT_EQ (ParamSharing::findSharer (proxy, nullptr, *f.shared), nullptr);

    // A sharer found before stays while it still shares the value...
    EXPECT_EQ (ParamSharing::findSharer (proxy, &twin, *f.shared), &twin);
    // A parameter is not accepted as its own sharer, even when it is handed in as the previous
    // one.
    EXPECT_EQ (ParamSharing::findSharer (proxy, &proxy, *f.shared), nullptr);

    // ...and goes once it does not.
    twin.shareValueWith (nullptr);
    EXPECT_EQ (ParamSharing::findSharer (proxy, &twin, *f.shared), nullptr);
}

TEST (ParamSharing, OnlyLiveTopLevelProcessorsCount)
{
    SharingFixture f;
    auto& inner = f.add (f.embedded, makeLevel ("Cutoff"));
    auto& proxy = f.add (f.product, std::make_unique<MidiParam> ("Filter Cutoff", &inner));

    f.shared->unregisterPlugin (&f.product);
    // The proxy still shares the value and is even passed as the previous sharer, but its
    // processor is no longer registered, so it does not count.
    EXPECT_EQ (ParamSharing::findSharer (inner, &proxy, *f.shared), nullptr);

    f.shared->registerPlugin (&f.product);
    EXPECT_EQ (ParamSharing::findSharer (inner, nullptr, *f.shared), &proxy);

    // A parameter outside every processor finds the product's too.
    MidiParam loose ("Loose Cutoff", &inner);
    EXPECT_EQ (ParamSharing::findSharer (loose, nullptr, *f.shared), &proxy);
}
