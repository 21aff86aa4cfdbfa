/*
 * Decides which base address requests use and which addresses may be opened. getBase() picks the
 * environment's value or the setting, passes it through isReachable() and adds the closing slash;
 * endpoint() builds on that. The setting and the time-out scale sit in one process-wide record
 * behind a spin lock, held just long enough to copy a value.
 */
#include "online/ServiceAddress.h"

#include <cstdlib>

namespace
{
struct Settings
{
    juce::SpinLock lock;
    juce::String configured;
    double timeoutScale = 1.0;
};

Settings& settings()
{
    // Built on first use, which C++ makes thread-safe, so callers need no set-up step.
    static Settings s;
    return s;
}

// The host of an http(s) address, lower case, without port or brackets.
juce::String hostOf (const juce::String& address)
{
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    // Path, fields and anchor are cut off first, so an '@' further along the address does not
    // count as user information.
    rest = rest.upToFirstOccurrenceOf ("/", false, false)
               .upToFirstOccurrenceOf ("?", false, false)
               .upToFirstOccurrenceOf ("#", false, false);

    // User information is refused outright: it only serves to mislead.
    if (rest.containsChar ('@'))
        return {};

    // Must come before the cut at ':', since an IPv6 host contains colons itself: "[::1]:8080"
    // gives "::1".
    if (rest.startsWithChar ('['))
        return rest.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false).toLowerCase();

    return rest.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}
} // namespace

void ServiceAddress::setConfigured (const juce::String& address)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    // Stored without a check; an unusable address only shows when getBase() returns an empty
    // string.
    s.configured = address.trim();
}

juce::String ServiceAddress::getConfigured()
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    return s.configured;
}

juce::String ServiceAddress::getBase()
{
    juce::String address;

    if (const char* fromEnvironment = std::getenv (environmentVariable))
        address = juce::String::fromUTF8 (fromEnvironment).trim();

    if (address.isEmpty())
        address = getConfigured();

    // An environment value that is set but not reachable ends here with an empty base; the setting
    // is not tried instead.
    if (address.isEmpty() || ! isReachable (address))
        return {};

    // Fields or an anchor have no place in a base address.
    if (address.containsAnyOf ("?#"))
        return {};

    return address.endsWithChar ('/') ? address : address + "/";
}

juce::URL ServiceAddress::endpoint (const juce::String& path)
{
    return juce::URL (getBase() + path);
}

bool ServiceAddress::isEndpoint (const juce::URL& url, const juce::String& path)
{
    return url.toString (false) == endpoint (path).toString (false);
}

bool ServiceAddress::isReachable (const juce::URL& url)
{
    return isReachable (url.toString (false));
}

bool ServiceAddress::isReachable (const juce::String& address)
{
    const auto lower = address.trim().toLowerCase();

    if (lower.startsWith ("https://"))
        return hostOf (lower).isNotEmpty();

    // The host must match a loopback name exactly, so one that merely begins with "localhost" is
    // refused.
    if (lower.startsWith ("http://"))
        return isLoopbackHost (hostOf (lower));

    return false;
}

void ServiceAddress::setTimeoutScale (double scale)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    s.timeoutScale = juce::jlimit (0.001, 100.0, scale);
}

double ServiceAddress::getTimeoutScale()
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    return s.timeoutScale;
}

int ServiceAddress::scaleTimeout (int ms)
{
    // The floor keeps a short time-out from rounding to 0: 100 ms at scale 0.001 is 0.1, which
    // rounds to 0 and becomes 1.
    return juce::jmax (1, juce::roundToInt (ms * getTimeoutScale()));
}
