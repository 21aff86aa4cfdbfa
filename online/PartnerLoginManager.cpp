#include "online/PartnerLoginManager.h"

namespace
{
const juce::String loopbackHost ("127.0.0.1");

// 128 random bits as hex, from the system's generator when it can be read.
juce::String makeState()
{
    juce::MemoryBlock bytes (16, true);
    juce::FileInputStream urandom (juce::File ("/dev/urandom"));

    if (! urandom.openedOk() || urandom.read (bytes.getData(), (int) bytes.getSize()) != (int) bytes.getSize())
    {
        juce::Random random;
        random.setSeedRandomly();

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);
    }

    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}
} // namespace

PartnerLoginManager::PartnerLoginManager (Settings s, BrowserLauncher l)
    : juce::Thread ("Partner Login Listener"),
      settings (std::move (s)),
      launcher (std::move (l))
{
    if (! launcher)
        launcher = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
}

PartnerLoginManager::~PartnerLoginManager()
{
    stopListening();
}

void PartnerLoginManager::stopListening()
{
    signalThreadShouldExit();
    // The loop waits at most its poll interval before it sees the request.
    stopThread (5000);
    listener.reset();
}

PartnerLoginManager::StartResult PartnerLoginManager::start()
{
    stopListening();

    {
        const juce::ScopedLock sl (lock);
        code.clear();
        token.clear();
        state = makeState();
        codeTaken = false;
        tokenServed = false;
    }

    authorizationUrl = {};

    if (settings.authorizeEndpoint.isEmpty() || settings.clientId.isEmpty())
        return StartResult::notConfigured;

    // The socket that found the port is the one the listener uses: nobody
    // can take the port in between.
    for (port = firstPort; port <= lastPort; ++port)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();

        if (socket->createListener (port, loopbackHost))
        {
            listener = std::move (socket);
            break;
        }
    }

    if (listener == nullptr)
    {
        port = lastPort;
        return StartResult::noFreePort;
    }

    startThread();
    authorizationUrl = buildAuthorizationUrl();

    if (! launcher (authorizationUrl))
    {
        stopListening();
        return StartResult::browserFailed;
    }

    return StartResult::started;
}

juce::URL PartnerLoginManager::buildAuthorizationUrl() const
{
    return juce::URL (settings.authorizeEndpoint)
        .withParameter ("client_id", settings.clientId)
        .withParameter ("redirect_uri", getRedirectUri())
        .withParameter ("response_type", "code")
        .withParameter ("scope", "email profile")
        .withParameter ("state", getState());
}

void PartnerLoginManager::setToken (const juce::String& newToken)
{
    const juce::ScopedLock sl (lock);
    token = newToken;
}

juce::String PartnerLoginManager::getCode() const
{
    const juce::ScopedLock sl (lock);
    return code;
}

juce::String PartnerLoginManager::getState() const
{
    const juce::ScopedLock sl (lock);
    return state;
}

//==============================================================================
void PartnerLoginManager::run()
{
    while (! threadShouldExit())
    {
        if (listener->waitUntilReady (true, 50) <= 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());

        if (connection == nullptr)
            continue;

        serve (*connection);
        connection->close();

        bool served = false;
        {
            const juce::ScopedLock sl (lock);
            served = tokenServed;
        }

        if (served)
        {
            // Time for the page to follow the token, then the port is free again.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) lingerAfterTokenMs;

            while (! threadShouldExit() && juce::Time::getMillisecondCounter() < end)
                sleep (20);

            break;
        }
    }

    listener->close();
}

void PartnerLoginManager::serve (juce::StreamingSocket& connection)
{
    const auto request = readRequest (connection);
    juce::String path;
    const auto fields = parseRequestLine (request.upToFirstOccurrenceOf ("\r\n", false, false), path);

    if (path == "/sso-token")
    {
        juce::String current;
        {
            const juce::ScopedLock sl (lock);
            current = token;

            if (current.isNotEmpty())
                tokenServed = true;
        }

        reply (connection, "application/json", current.isNotEmpty() ? tokenReply (current) : pendingReply());
        return;
    }

    if (path != "/" || ! fields.containsKey ("code"))
        return; // favicons, repeated or foreign requests: closed unanswered

    bool taken = false;
    {
        const juce::ScopedLock sl (lock);

        if (codeTaken)
            return;

        if (fields["state"] != state || fields["code"].isEmpty())
        {
            taken = false;
        }
        else
        {
            code = fields["code"];
            codeTaken = true;
            taken = true;
        }
    }

    if (! taken)
    {
        reply (connection, "text/html", refusedPage(), "400 Bad Request");
        return;
    }

    reply (connection, "text/html", completionPage());
    sendChangeMessage();
}

juce::String PartnerLoginManager::readRequest (juce::StreamingSocket& connection)
{
    juce::MemoryBlock data;
    char buffer[1024];
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;

    while ((int) data.getSize() < maxRequestBytes && juce::Time::getMillisecondCounter() < end)
    {
        if (connection.waitUntilReady (true, 20) <= 0)
            continue;

        const int wanted = juce::jmin ((int) sizeof (buffer), maxRequestBytes - (int) data.getSize());
        const int got = connection.read (buffer, wanted, false);

        if (got <= 0)
            break;

        data.append (buffer, (size_t) got);

        if (data.toString().contains ("\r\n\r\n"))
            break;
    }

    return data.toString();
}

juce::StringPairArray PartnerLoginManager::parseRequestLine (const juce::String& requestLine, juce::String& path)
{
    juce::StringPairArray fields;
    path.clear();

    const auto parts = juce::StringArray::fromTokens (requestLine, " ", {});

    if (parts.size() != 3 || parts[0] != "GET" || ! parts[2].startsWith ("HTTP/"))
        return fields;

    const auto& target = parts[1];
    path = target.upToFirstOccurrenceOf ("?", false, false);

    for (const auto& pair : juce::StringArray::fromTokens (target.fromFirstOccurrenceOf ("?", false, false), "&", {}))
    {
        const auto key = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));

        if (key.isNotEmpty() && ! fields.containsKey (key))
            fields.set (key, juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    }

    return fields;
}

void PartnerLoginManager::reply (juce::StreamingSocket& connection, const juce::String& contentType,
                                 const juce::String& body, const juce::String& status)
{
    const auto text = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "; charset=utf-8\r\n"
                    + "Content-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n"
                    + "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
    connection.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

juce::String PartnerLoginManager::tokenReply (const juce::String& token)
{
    return "{\"token\":" + juce::JSON::toString (juce::var (token)) + "}";
}

juce::String PartnerLoginManager::pendingReply()
{
    return "{\"pending\":true}";
}

juce::String PartnerLoginManager::refusedPage()
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Login</title></head>"
           "<body style=\"font-family:sans-serif;text-align:center;margin-top:60px\">"
           "<h2>Login could not be completed</h2><p>Please start the login again from the plug-in.</p>"
           "</body></html>";
}

juce::String PartnerLoginManager::completionPage() const
{
    const auto site = settings.accountSite;
    const auto siteLiteral = juce::JSON::toString (juce::var (site));
    juce::String page;
    page << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Login Successful</title>";

    if (site.isNotEmpty())
        page << "<link rel=\"stylesheet\" href=\"" << juce::URL (site).getChildURL ("static/style.css").toString (false)
                                                          .replace ("\"", "%22") << "\">";

    page << "<style>body{font-family:sans-serif;text-align:center;margin-top:60px}"
            ".spinner{width:40px;height:40px;margin:20px auto;border:4px solid #445;border-top-color:#ff9;"
            "border-radius:50%;animation:spin .8s linear infinite}"
            "@keyframes spin{to{transform:rotate(360deg)}}</style></head><body>"
            "<h2>Login Successful!</h2><p id=\"msg\">Redirecting you to your Marrowlite account...</p>"
            "<div class=\"spinner\"></div><script>\n"
            "var site=" << siteLiteral << ";\n"
            "function poll(){fetch('/sso-token',{cache:'no-store'}).then(function(r){return r.json();})"
            ".then(function(j){if(j.token){if(site){location.href=site+'auth/plugin-login/?token='+encodeURIComponent(j.token);}"
            "else{document.getElementById('msg').textContent='You can close this window.';}}"
            "else{setTimeout(poll,500);}}).catch(function(){setTimeout(poll,1000);});}\npoll();\n"
            "</script></body></html>";
    return page;
}
