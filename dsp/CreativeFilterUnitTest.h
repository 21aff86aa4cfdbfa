#pragma once

#include <JuceHeader.h>

/**
    Self-test of the filter engine, registered once for the process in JUCE's list of unit
    tests (name "CreativeFilter", category "Swayvane"). Nothing in the program runs it; a test
    host starts it through a juce::UnitTestRunner.
*/
class CreativeFilterUnitTest : public juce::UnitTest
{
public:
    CreativeFilterUnitTest();

    void runTest() override;

    // -1 runs every parameterised case, another value only the cases of that type.
    void setCaseFilter (int type) noexcept { caseFilter = type; }

    // The registered instance.
    static CreativeFilterUnitTest& getInstance();

private:
    bool runsType (int type) const noexcept { return caseFilter < 0 || caseFilter == type; }

    int caseFilter = -1;
};
