/*
 * Checks where the service's address comes from, which addresses may be used, and how time-outs
 * are scaled. A non-empty environment variable goes before the configured setting, and the chosen
 * base is put in front of each endpoint path. The variable, the setting and the scale belong to
 * the whole process, so the tests that change them also clean up after themselves.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/ServiceAddress.h"

#include <cstdlib>

namespace
{
// Clears the environment's address and the setting, and restores the setting.
struct CleanAddress
{
    // The setting is read in the initialiser, before the body empties it.
    CleanAddress() : saved (ServiceAddress::getConfigured())
    {
        ::unsetenv (ServiceAddress::environmentVariable);
        ServiceAddress::setConfigured ({});
    }

    // Also drops the value a test left in the variable, which would otherwise override the setting
    // in later tests.
    ~CleanAddress()
    {
        ::unsetenv (ServiceAddress::environmentVariable);
        ServiceAddress::setConfigured (saved);
    }

    juce::String saved;
};
} // namespace

TEST (ServiceAddress, OpensHttpsAnywhereAndPlainHttpOnlyOnTheLoopback)
{
    struct Case
    {
        const char* address;
        bool reachable;
    };

    const Case cases[] = {
        { "https://service.example/api/", true },
        { "HTTPS://Service.Example/", true },
        { "http://127.0.0.1:8080/api/", true },
        { "http://localhost/", true },
        { "http://[::1]:9000/", true },
        { "http://service.example/", false },           // plain http off the loopback
        { "http://127.0.0.1.service.example/", false },
        { "http://127.0.0.1@service.example/", false },  // user information misleads
        { "https://user@service.example/", false },
        { "http://10.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "ftp://127.0.0.1/", false },
        { "presets/get_preset/", false },               // an endpoint without a service
        { "", false },
        { "https://", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (ServiceAddress::isReachable (juce::String (c.address)), c.reachable);
    }
}

TEST (ServiceAddress, HasNoDefaultAndTheEnvironmentOverridesTheSetting)
{
    CleanAddress clean;

    // Not configured: endpoints are their path alone and never reachable.
    EXPECT_FALSE (ServiceAddress::isConfigured());
    EXPECT_EQ (ServiceAddress::endpoint ("presets/get_preset/").toString (false), "presets/get_preset/");
    EXPECT_FALSE (ServiceAddress::isReachable (ServiceAddress::endpoint ("presets/get_preset/")));

    ServiceAddress::setConfigured ("https://service.example/api");
    // The missing slash at the end is added, so that endpoint paths can simply be appended.
    EXPECT_EQ (ServiceAddress::getBase(), "https://service.example/api/");
    EXPECT_EQ (ServiceAddress::endpoint ("presets/get_preset/").toString (false), "https://service.example/api/presets/get_preset/");
    // The query does not count when an endpoint is recognised.
    EXPECT_TRUE (ServiceAddress::isEndpoint (juce::URL ("https://service.example/api/presets/get_preset/?preset_id=5"), "presets/get_preset/"));
    // The names differ only in the final "s", so a loose match would confuse the two.
    EXPECT_FALSE (ServiceAddress::isEndpoint (juce::URL ("https://service.example/api/presets/get_presets/"), "presets/get_preset/"));

    ::setenv (ServiceAddress::environmentVariable, "http://127.0.0.1:4567/", 1);
    EXPECT_EQ (ServiceAddress::getBase(), "http://127.0.0.1:4567/");

    // An empty variable does not override; an unreachable address configures nothing.
    ::setenv (ServiceAddress::environmentVariable, "", 1);
    EXPECT_EQ (ServiceAddress::getBase(), "https://service.example/api/");
    ::setenv (ServiceAddress::environmentVariable, "http://service.example/", 1);
    // The setting still holds a usable https address, yet a non-empty variable that is refused
    // does not fall back to it.
    EXPECT_FALSE (ServiceAddress::isConfigured());
    ::setenv (ServiceAddress::environmentVariable, "https://service.example/?x=1", 1);
    // Being https is not enough: after a query, an appended endpoint path would become part of the
    // query.
    EXPECT_FALSE (ServiceAddress::isConfigured());
}

TEST (ServiceAddress, ScalesTimeOuts)
{
    const auto saved = ServiceAddress::getTimeoutScale();
    // The scale is read rather than assumed to be 1, as the test run may have set another.
    EXPECT_EQ (ServiceAddress::scaleTimeout (3000), juce::roundToInt (3000 * saved));

    ServiceAddress::setTimeoutScale (0.1);
    EXPECT_EQ (ServiceAddress::scaleTimeout (3000), 300);
    // 0 * 0.1 is 0, which is raised to the minimum of 1.
    EXPECT_EQ (ServiceAddress::scaleTimeout (0), 1);

    // The checks above are EXPECT and not ASSERT, so the scale is put back even when one fails.
    ServiceAddress::setTimeoutScale (saved);
}
