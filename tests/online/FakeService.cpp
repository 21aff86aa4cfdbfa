#include "tests/online/FakeService.h"

#include "online/API_Adaptor.h"

#include <cstdlib>

namespace onlinetest
{
namespace
{
// A stand-in this program started because CTest's was not running; stopped
// (by its process) when the program ends.
struct PrivateStandIn
{
    // The process is killed before its folder goes, as the folder holds the port file it writes.
    ~PrivateStandIn()
    {
        if (process != nullptr && process->isRunning())
            process->kill();

        folder.deleteRecursively();
    }

    std::unique_ptr<juce::ChildProcess> process;
    juce::File folder;
};

// A void body makes a GET and anything else a POST, so a route that needs a POST without data is
// given an empty object. A failed connection or a reply that is not JSON comes back as a void var,
// whose members read as empty or 0.
juce::var exchangeJson (int port, const juce::String& route, const juce::var& body)
{
    auto url = juce::URL ("http://127.0.0.1:" + juce::String (port) + "/__test/" + route);

    if (! body.isVoid())
        url = url.withPOSTData (juce::JSON::toString (body, true));

    int status = 0;
    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withConnectionTimeoutMs (5000)
                       .withStatusCode (&status)
                       .withNumRedirectsToFollow (0);

    if (auto stream = url.createInputStream (options))
        return juce::JSON::parse (stream->readEntireStreamAsString());

    return {};
}

// Gives 0 for a missing, empty or non-numeric file, which callers take as "no port yet".
int readPort (const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString().trim().getIntValue() : 0;
}

// A port file can outlive its server, so the port counts only if the state route replies with an
// object.
bool answers (int port)
{
    return port > 0 && exchangeJson (port, "state", {}).isObject();
}

int startPrivateStandIn()
{
    // Static, so that one child serves the whole program and the destructor stops it at exit.
    static PrivateStandIn standIn;

    if (standIn.process == nullptr)
    {
        standIn.folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("stand-in", {});
        standIn.folder.createDirectory();
        standIn.process = std::make_unique<juce::ChildProcess>();
        const auto portFile = standIn.folder.getChildFile ("port");

        juce::StringArray command { PIXELGRIND_PYTHON, PIXELGRIND_SERVICE_SCRIPT, "serve", "--port-file", portFile.getFullPathName() };

        // Flags of 0 ask for no output pipes; nothing here would read them.
        if (! standIn.process->start (command, 0))
            return 0;

        // The result is not needed: after a time-out the port still reads as 0, and the
        // constructor of FakeService reports that.
        waitUntil ([&] { return readPort (portFile) > 0; }, 10000);
    }

    return readPort (standIn.folder.getChildFile ("port"));
}
} // namespace

int FakeService::getMainPort()
{
    // Worked out once, on the first call, and then kept, a failure (0) included.
    static const int mainPort = []
    {
        const auto fixturePort = readPort (juce::File (PIXELGRIND_SERVICE_STATE_DIR).getChildFile ("port"));
        return answers (fixturePort) ? fixturePort : startPrivateStandIn();
    }();

    return mainPort;
}

FakeService::FakeService (double timeoutScale)
{
    const int main = getMainPort();
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor cannot
    // do that. With main at 0 the next exchange fails and port becomes 0 as well.
    EXPECT_GT (main, 0) << "the web service's stand-in did not start";

    port = (int) exchangeJson (main, "session/new", juce::var (new juce::DynamicObject()))["port"];
    EXPECT_GT (port, 0) << "the stand-in gave no session";

    if (const char* existing = std::getenv (ServiceAddress::environmentVariable))
    {
        hadAddress = true;
        // Copied before the setenv below, which may invalidate the pointer from getenv. hadAddress
        // keeps an unset variable apart from an empty one.
        previousAddress = existing;
    }

    ::setenv (ServiceAddress::environmentVariable, getBase().toRawUTF8(), 1);
    previousScale = ServiceAddress::getTimeoutScale();
    ServiceAddress::setTimeoutScale (timeoutScale);
}

FakeService::~FakeService()
{
    ServiceAddress::setTimeoutScale (previousScale);

    if (hadAddress)
        ::setenv (ServiceAddress::environmentVariable, previousAddress.toRawUTF8(), 1);
    else
        ::unsetenv (ServiceAddress::environmentVariable);

    auto body = new juce::DynamicObject();
    body->setProperty ("port", port);
    // Sessions are opened on the main server, so the close goes there too and names the session by
    // its port.
    exchangeJson (getMainPort(), "session/close", juce::var (body));
}

juce::var FakeService::control (const juce::String& route, const juce::var& body)
{
    return exchangeJson (port, route, body);
}

std::vector<LoggedRequest> FakeService::log()
{
    std::vector<LoggedRequest> entries;
    const auto list = control ("log");

    if (const auto* items = list.getArray())
    {
        for (const auto& item : *items)
        {
            // Members absent from the reply become empty strings.
            LoggedRequest r;
            r.method = item["method"].toString();
            r.path = item["path"].toString();
            r.encoding = item["encoding"].toString();
            r.rawBody = item["raw_body"].toString();
            r.rawQuery = item["raw_query"].toString();
            r.contentType = item["content_type"].toString();

            // Both lists arrive as [name, value] pairs and keep their order and repeats:
            // [["a","1"],["a","2"]] gives two entries, of which field ("a") returns "1".
            for (const auto& [key, target] : { std::pair<const char*, Fields*> { "fields", &r.fields },
                                               std::pair<const char*, Fields*> { "query", &r.query } })
                if (const auto* pairs = item[key].getArray())
                    for (const auto& pair : *pairs)
                        target->emplace_back (pair[0].toString(), pair[1].toString());

            if (const auto* files = item["files"].getArray())
                r.files = *files;

            if (const auto* headers = item["headers"].getArray())
                for (const auto& h : *headers)
                    r.headers.add (h.toString());

            entries.push_back (std::move (r));
        }
    }

    return entries;
}

std::vector<LoggedRequest> FakeService::waitForLog (size_t count, int timeoutMs)
{
    std::vector<LoggedRequest> entries;
    // Each round fetches the whole log again. After a time-out the last, shorter list is returned,
    // so callers must check its size.
    waitUntil ([&] { entries = log(); return entries.size() >= count; }, timeoutMs);
    return entries;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The returned var shares ownership of the object by reference count, so nobody deletes it. A
    // repeated name keeps its last value.
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}

juce::var array (std::initializer_list<juce::var> elements)
{
    juce::Array<juce::var> a;

    for (const auto& e : elements)
        a.add (e);

    return a;
}

// The old record is fetched before the body replaces it. The new tree starts empty, so properties
// not listed are absent, not inherited from the previous account.
ScopedAccount::ScopedAccount (std::initializer_list<std::pair<const char*, juce::var>> properties)
    : previous (API_Adaptor::getUserData())
{
    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    API_Adaptor::setUserData (tree);
}

ScopedAccount::~ScopedAccount()
{
    API_Adaptor::setUserData (previous);
}
} // namespace onlinetest
