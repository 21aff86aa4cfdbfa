/*
 * Runs a JUCE unit test from within GoogleTest. The first test checks that the singleton is
 * registered with JUCE under its category. The second relies on that registration: it runs the
 * whole category and passes each message JUCE collected on as a GoogleTest failure.
 */
#include "dsp/CreativeFilterUnitTest.h"

#include <gtest/gtest.h>

namespace
{
// Collects the runner's log, so that a failing run shows what failed.
class CollectingRunner : public juce::UnitTestRunner
{
public:
    void logMessage (const juce::String& message) override { log.add (message); }
    juce::StringArray log;
};
} // namespace

TEST (CreativeFilterUnitTest, IsRegisteredUnderItsCategory)
{
    auto* instance = &CreativeFilterUnitTest::getInstance();
    const auto tests = juce::UnitTest::getTestsInCategory ("Swayvane");

    EXPECT_TRUE (tests.contains (instance));
    EXPECT_EQ (instance->getName(), juce::String ("CreativeFilter"));
    EXPECT_EQ (instance->getCategory(), juce::String ("Swayvane"));
}

TEST (CreativeFilterUnitTest, PassesThroughUnitTestRunner)
{
    CreativeFilterUnitTest::getInstance().setCaseFilter (-1);

    CollectingRunner runner;
    runner.setAssertOnFailure (false);
    runner.runTestsInCategory ("Swayvane");

    // With no results at all there would be no failures either, so the zero-failure check below
    // could pass without anything having run.
    ASSERT_GT (runner.getNumResults(), 0);

    int failures = 0, passes = 0;
    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* result = runner.getResult (i);
        failures += result->failures;
        passes += result->passes;

        for (const auto& message : result->messages)
            ADD_FAILURE() << result->unitTestName << " / " << result->subcategoryName << ": " << message;
    }

    EXPECT_EQ (failures, 0) << runner.log.joinIntoString ("\n");
    EXPECT_GT (passes, 0);
}
