/*
 * Hands out one shared object that lives as long as somebody holds it. getSharedData makes it
 * under a spin lock, then runs initialise outside that lock while callers on other threads wait.
 * The web-service settings have to be applied before the library manager is made. The destructor
 * writes the settings, stops the pending save and detaches the account tree before the members go.
 * Commands and crash logging are passed on to helper objects, while the live plug-in list has a
 * lock of its own.
 */
#include "core/MySharedData.h"

#include "core/Constants.h"
#include "core/CrashLog.h"
#include "core/DroppedArchives.h"
#include "core/InternalPlugin.h"
#include "core/UiHooks.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "online/ServiceAddress.h"

const juce::Identifier MySharedData::audioDeviceKey ("audioDevice");

//==============================================================================
std::shared_ptr<MySharedData> getSharedData()
{
    // The pointer is weak, so the holder doesn't keep the object alive: once the last caller lets
    // go, the next call builds and initialises a new one.
    struct Holder
    {
        juce::SpinLock lock;
        std::weak_ptr<MySharedData> instance;
    };

    static Holder holder;

    std::shared_ptr<MySharedData> result;
    bool mustInitialise = false;

    {
        const juce::SpinLock::ScopedLockType sl (holder.lock);
        result = holder.instance.lock();

        if (result == nullptr)
        {
            result.reset (new MySharedData());
            // Stored before the pointer is published, so a nested call from initialise recognises
            // its own thread and doesn't wait for itself.
            result->initialisingThread = std::this_thread::get_id();
            holder.instance = result;
            mustInitialise = true;
        }
    }

    if (mustInitialise)
    {
        // Runs outside the spin lock: code called from here may ask for the
        // shared object again and gets this one.
        result->initialise();
        // Set before the signal, so later callers skip the event altogether.
        result->initialisedFlag = true;
        result->initialised.signal();
    }
    else if (! result->initialisedFlag && result->initialisingThread != std::this_thread::get_id())
    {
        // This caller found an object that another thread is still initialising; it blocks here so
        // as not to return a half-built one.
        result->initialised.wait();
    }

    return result;
}

//==============================================================================
MySharedData::MySharedData()
    : settingsStore (settingsFolder),
      account (settingsFolder.getChildFile ("user"), settingsLoaded),
      devices (settingsStore, settingsLoaded, [this] { return getDeviceSettingsName(); }),
      plugins (getKnownPluginsFile())
{
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
}

// Runs on the thread that created the object, while other callers of getSharedData block. Nothing
// here may wait for another thread that could be one of those callers, the message thread
// included.
void MySharedData::initialise()
{
    if (! isRunningInAuval())
    {
        installThemeIfMissing();
        userFolder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        commandManager->registerAllCommandsForTarget (this);
        commandManager->setFirstCommandTarget (this);
    }

    // Before the first web-service client (the library's) is made.
    applyWebServiceSettings();

    libraryManager = std::make_unique<LibraryManager>();
    libraryManager->setNoticeHandler ([] (const juce::String& text) { UiHooks::notifyUser (text); });

    // Note-on, channel 1, note 127, velocity 1 until messages arrive.
    recentMidi.fill (juce::MidiMessage (0x90, 0x7f, 0x01));

    plugins.open();

    // Inside a host the process's crash handling belongs to the host.
    CrashLog::prepare();

    if (juce::JUCEApplicationBase::isStandaloneApp())
        CrashLog::installHandler();

    account.load();

    // Archives dropped into the data folder, each installed once.
    DroppedArchives archives (userRoot);
    archives.installNewArchives();
    archives.emptyUpdatesFolder();

    createImages();
}

const juce::String MySharedData::webServiceSettingsName ("WebService");
const juce::Identifier MySharedData::serviceAddressKey ("serviceAddress");
const juce::Identifier MySharedData::developerAccountsKey ("developerAccounts");

void MySharedData::applyWebServiceSettings()
{
    // Read only: a process that finds no such file leaves none behind.
    const auto tree = SettingsStore::readTreeFile (settingsStore.getFile (webServiceSettingsName));

    // An absent property reads as an empty string, so the three setters are called either way.
    ServiceAddress::setConfigured (tree[serviceAddressKey].toString());
    // Without quote characters, each separator splits: "a,b;c" gives a, b and c. Spaces stay part
    // of an entry.
    account.setDeveloperAccounts (juce::StringArray::fromTokens (tree[developerAccountsKey].toString(), ",;\r\n", {}));
    appCommands.setProductsPage (tree[AppCommands::productsPageKey].toString());

    API_Adaptor::setDefaultNoticeHandler ([] (const juce::String& text) { UiHooks::notifyUser (text); });
}

MySharedData::~MySharedData()
{
    // The account record saves itself when it goes.
    settingsStore.saveAll();

    // A callback still queued would otherwise reach handleAsyncUpdate on a destroyed object.
    cancelPendingUpdate();

    // The web-service layer's view of the account record ends with it.
    if (API_Adaptor::getUserData() == account.getTree())
        API_Adaptor::setUserData ({});

    // Both are released by hand while the other members, such as the settings store and the
    // account, still exist.
    libraryManager = nullptr;
    commandManager = nullptr;
}

//==============================================================================
juce::File MySharedData::getCrashLogFile()
{
    return CrashLog::getFile();
}

void MySharedData::writeCrashLog (void* platformInfo)
{
    CrashLog::write (platformInfo);
}

bool MySharedData::isCrashHandlerInstalled() noexcept
{
    return CrashLog::isHandlerInstalled();
}

juce::File MySharedData::getKnownPluginsFile()
{
    return userRoot.getChildFile ("plugins_nonNative.xml");
}

void MySharedData::createImages()
{
    ringsImage = juce::Image (juce::Image::SingleChannel, 128, 128, true);
    {
        juce::Graphics g (ringsImage);

        for (int k = 0; k < 10; ++k)
        {
            const float inset = 1.5f * (float) k;
            const float size = 128.0f - 3.0f * (float) k;
            const float opacity = juce::square ((float) (k + 1) / 10.0f);
            g.setColour (juce::Colours::white.withAlpha (opacity));
            g.drawEllipse (inset, inset, size, size, (float) (24 - k));
        }
    }

    juce::Random random;

    // Left uncleared because the loops below write every pixel.
    colourNoiseImage = juce::Image (juce::Image::ARGB, 128, 128, false);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            colourNoiseImage.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256),
                                                             (juce::uint8) random.nextInt (256),
                                                             (juce::uint8) random.nextInt (256)));

    noiseImage = juce::Image (juce::Image::SingleChannel, 256, 256, false);
    {
        // One byte per pixel in this format, so each write sets a whole pixel.
        const juce::Image::BitmapData data (noiseImage, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                *data.getPixelPointer (x, y) = (juce::uint8) random.nextInt (256);
    }
}

//==============================================================================
void MySharedData::saveSettings (const juce::String& name, const juce::ValueTree& tree)
{
    SettingsStore::saveIn (settingsFolder, name, tree);
}

juce::String MySharedData::getSettingsName() const
{
    if (auto* owner = settingsOwner.get())
        return owner->getName();

    return {};
}

// The owner's name comes first, then the application's. With neither, as in a host without an
// owner, the result is empty and callers must cope with that.
juce::String MySharedData::getDeviceSettingsName() const
{
    auto name = getSettingsName();

    if (name.isEmpty())
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            name = app->getApplicationName();

    return name;
}

// The name is looked up when the callback runs, not when it was triggered. Without a name nothing
// is saved.
void MySharedData::handleAsyncUpdate()
{
    const auto name = getDeviceSettingsName();

    if (name.isNotEmpty())
        settingsStore.save (name, settingsStore.get (name));
}

//==============================================================================
bool MySharedData::isRunningInAuval()
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    return exe.containsIgnoreCase ("auval");
}

void MySharedData::installThemeIfMissing()
{
    if (isRunningInAuval())
        return;

    // Creating a message manager here would make the calling thread the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (! mm->isThisTheMessageThread())
    {
        // Posts instead of waiting, since the message thread may itself be blocked in
        // getSharedData. The lambda captures nothing, so it stays valid if the shared object goes
        // first.
        juce::MessageManager::callAsync ([] { installThemeIfMissing(); });
        return;
    }

    if (auto* hooks = UiHooks::get())
        hooks->installTheme();
}

void MySharedData::registerPlugin (InternalPlugin* plugin)
{
    if (plugin == nullptr || isRunningInAuval())
        return;

    const juce::ScopedLock sl (livePluginsLock);
    // Registering twice leaves one entry.
    livePlugins.addIfNotAlreadyThere (plugin);
}

void MySharedData::unregisterPlugin (InternalPlugin* plugin)
{
    const juce::ScopedLock sl (livePluginsLock);

    // Goes backwards, so a removal shifts only entries already checked.
    for (int i = livePlugins.size(); --i >= 0;)
        if (livePlugins.getUnchecked (i) == plugin)
            livePlugins.remove (i);
}

void MySharedData::setSelectedModSource (AutoMod* source)
{
    // Choosing the current source again sends no message.
    if (selectedModSource.get() == source)
        return;

    selectedModSource = source;
    sendChangeMessage();
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // registerAllCommandsForTarget asks for this list during initialise, then for the details of
    // each entry.
    appCommands.getAllCommands (commands);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    appCommands.getCommandInfo (commandID, result);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    return appCommands.perform (info.commandID);
}
