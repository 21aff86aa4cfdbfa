/*
 * Checks what API_Adaptor reports about its use, with a fake service recording the requests. One
 * part covers the texts for region and operating system, the others the start of a session and the
 * upload of a crash log. Both reports happen once per process and are guarded by flags, so a test
 * has to reset these before it creates adaptors. Requests are sent in the background, which is why
 * the tests wait before they count.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/API_Adaptor.h"
#include "online/ServiceAddress.h"
#include "online/UsageReports.h"
#include "tests/online/FakeService.h"

#include <cstdlib>
#include <optional>
#include <string>

using namespace onlinetest;

namespace
{
// Sets locale variables for the test's lifetime (unset: nullptr).
struct ScopedLocale
{
    ScopedLocale (const char* all, const char* messages, const char* lang)
    {
        for (const auto* name : names)
        {
            const char* value = std::getenv (name);
            // The value is copied, since the pointer from getenv may become invalid once the
            // variable is changed. nullopt keeps "not set" apart from "set but empty".
            saved.push_back ({ name, value != nullptr ? std::optional<std::string> (value) : std::nullopt });
        }

        // Listed in order of precedence: LC_ALL beats LC_MESSAGES, which beats LANG.
        set ("LC_ALL", all);
        set ("LC_MESSAGES", messages);
        set ("LANG", lang);
    }

    ~ScopedLocale()
    {
        // Variables that were not set before are removed again, not left empty.
        for (const auto& [name, value] : saved)
            set (name, value ? value->c_str() : nullptr);
    }

    static void set (const char* name, const char* value)
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    static constexpr const char* names[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};
} // namespace

TEST (UsageReports, TheRegionIsTheLocalesCountryAndLanguage)
{
    struct Case
    {
        const char* all;
        const char* messages;
        const char* lang;
        const char* region;
    };

    // The character set and modifier are cut off, so "pt_BR.ISO-8859-1@x" gives country BR and
    // language pt-BR. Without a country US is used, as for "eo", and C, POSIX, empty or unset
    // variables give "US en".
    const Case cases[] = {
        { nullptr, nullptr, "de_DE.UTF-8", "DE de-DE" },
        { nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "CA fr-CA" },
        { "pt_BR.ISO-8859-1@x", "fr_CA.UTF-8", "de_DE.UTF-8", "BR pt-BR" },
        { nullptr, nullptr, "C.UTF-8", "US en" },
        { nullptr, nullptr, "POSIX", "US en" },
        { nullptr, nullptr, "eo", "US eo" },
        { "", "", "", "US en" },
        { nullptr, nullptr, nullptr, "US en" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.region);
        ScopedLocale locale (c.all, c.messages, c.lang);
        EXPECT_EQ (UsageReports::getRegionText(), c.region);
    }

    EXPECT_EQ (UsageReports::getOperatingSystemText(), "Linux (64)");
}

TEST (UsageReports, TheStartOfUseIsReportedOncePerProcess)
{
    FakeService service;
    ScopedLocale locale (nullptr, nullptr, "en_GB.UTF-8");
    UsageReports::resetOncePerProcessFlags();
    ScopedAccount account ({});

    API_Adaptor first, second;
    first.startSession ("Pixelgrind", 1.5f);
    first.startSession ("Pixelgrind", 1.5f);
    // Another adaptor with another version still sends nothing, as the flag belongs to the process
    // and not to the object.
    second.startSession ("Pixelgrind", 2.0f);

    const auto log = service.waitForLog (1);
    // Gives a surplus report time to arrive, as waitForLog may return as soon as the first one is
    // there.
    juce::Thread::sleep (100);
    ASSERT_EQ (service.log().size(), 1u);
    EXPECT_EQ (log[0].path, "usage/start_session/");
    EXPECT_EQ (log[0].encoding, "form");
    EXPECT_EQ (log[0].fields, (Fields { { "user_email", "" }, { "product_name", "Pixelgrind" }, { "version", "1.50" },
                                        { "OS", "Linux (64)" }, { "region", "GB en-GB" } }));
    // The parsed fields can't show how an empty value was written. In the body it is the bare
    // name, without an equals sign.
    EXPECT_TRUE (log[0].rawBody.startsWith ("user_email&product_name=Pixelgrind&version=1.50&"));
}

TEST (UsageReports, ACrashLogIsUploadedOnceAndDeletedOnlyWhenTheServiceTookIt)
{
    struct Case
    {
        const char* what;
        bool service;
        // Void for a normal reply, otherwise the failure that the fake service is told to play.
        juce::var failure;
        // Whether the request reaches the service, which it also does when the reply is lost or is
        // an error.
        bool uploaded;
        bool kept;
    };

    const Case cases[] = {
        { "taken", true, {}, true, false },
        { "no reply", true, object ({ { "drop", true } }), true, true },
        { "the service refuses it", true, object ({ { "status", 500 }, { "error_message", "disk full" } }), true, true },
        { "no service configured", false, {}, false, true },
    };

    const auto log = UsageReports::getCrashLogFile();
    const auto configured = ServiceAddress::getConfigured();
    // Leaves the case without a service no configured address. The old setting is put back after
    // the loop.
    ServiceAddress::setConfigured ({});
    const juce::String crash ("0: Pixelgrind: crash + 0x1f\r\n1: libc.so.6: abort + 0x20");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Declared outside the inner block, so the service outlives the adaptors that talk to it.
        std::unique_ptr<FakeService> service;

        if (c.service)
            service = std::make_unique<FakeService>();

        if (service != nullptr && ! c.failure.isVoid())
        {
            // Copying a var shares its DynamicObject, so the path is added to the table's own
            // object. Each row is used once, so this does not carry over into another case.
            auto failure = c.failure;
            failure.getDynamicObject()->setProperty ("path", "crashlogs/report_crash/");
            service->script (failure);
        }

        // Without this only the first case would upload anything.
        UsageReports::resetOncePerProcessFlags();
        ScopedAccount account ({ { "email", "ada@example.com" } });
        log.getParentDirectory().createDirectory();
        // The log must be in place before the adaptors exist, because constructing one is enough
        // to start the upload.
        log.replaceWithText (crash);

        {
            API_Adaptor first;
            API_Adaptor second; // the process has posted its upload: no second one

            if (c.service)
            {
                const auto requests = service->waitForLog (1);
                ASSERT_EQ (requests.size(), 1u);
                EXPECT_EQ (requests[0].path, "crashlogs/report_crash/");
                EXPECT_EQ (requests[0].encoding, "multipart");
                EXPECT_EQ (requests[0].fields, (Fields { { "product_name", "API" }, { "version", "1" }, { "OS", "Linux (64)" },
                                                         { "user_email", "ada@example.com" } }));
                ASSERT_EQ (requests[0].files.size(), 1);
                EXPECT_EQ (requests[0].files[0]["name"].toString(), "crash_file");
                EXPECT_EQ (requests[0].files[0]["content_type"].toString(), "text/plain");
                // The text already has the "\r\n" line ends that replaceWithText writes by
                // default, so file and string have the same number of bytes.
                EXPECT_EQ ((int) requests[0].files[0]["size"], (int) crash.getNumBytesAsUTF8());
            }

            // A result is expected even without a service, so this wait also ends in the last
            // case. The log's fate is checked only after it.
            ASSERT_TRUE (waitUntil ([&] { return first.getNumResults() == 1; }));
            juce::Thread::sleep (50);
        }

        EXPECT_EQ (log.existsAsFile(), c.kept);

        if (service != nullptr)
        {
            // Counted after both adaptors are gone, so a second upload by the other one would show
            // here.
            EXPECT_EQ (service->log().size(), c.uploaded ? 1u : 0u);
        }
    }

    log.deleteFile();
    ServiceAddress::setConfigured (configured);
}
