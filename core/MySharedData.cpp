#include "core/MySharedData.h"

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/SafeTreeReader.h"
#include "core/UiHooks.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
const juce::Identifier idId ("id");
const juce::Identifier emailId ("email");
const juce::Identifier nameId ("name");
const juce::Identifier userNameId ("user_name");
const juce::Identifier balanceId ("balance");
const juce::Identifier directoryId ("directory");

const juce::StringArray developerAccounts { "dev@marrowlite.example", "admin@marrowlite.example" };

// Writes a value tree in the framework's binary form through a temporary file
// that then replaces the target, so a failed write keeps the old file intact.
bool writeTreeSafely (const juce::ValueTree& tree, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);

    {
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

        tree.writeToStream (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

juce::ValueTree readTree (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // A damaged file gives no tree rather than a partly read one.
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    return SafeTreeReader::read (data);
}

std::atomic<bool> crashHandlerInstalled { false };

// What the crash handler needs, made before any crash: the handler may run on
// any thread, inside a signal, and at exit after static destructors have freed
// the framework's strings (the data folder's path among them). Plain data that
// is never destroyed.
struct CrashLogTarget
{
    char path[4096] {};
    std::atomic<bool> ready { false };
    // Held by the one handler that writes the log.
    std::atomic<bool> writing { false };
};

CrashLogTarget crashLogTarget;
std::once_flag crashLogPrepared;

void prepareCrashLog()
{
    std::call_once (crashLogPrepared, []
    {
        const auto file = MySharedData::getCrashLogFile();
        file.getParentDirectory().createDirectory();

        const auto path = file.getFullPathName();
        const auto length = path.getNumBytesAsUTF8();

        if (length == 0 || length >= sizeof (crashLogTarget.path))
            return;

        std::memcpy (crashLogTarget.path, path.toRawUTF8(), length);
        crashLogTarget.path[length] = 0;

        // The first backtrace loads the unwinder, which allocates: never in the handler.
        void* frames[4];
        juce::ignoreUnused (backtrace (frames, 4));

        crashLogTarget.ready.store (true, std::memory_order_release);
    });
}

void installCrashHandlerOnce()
{
    prepareCrashLog();

    if (! crashHandlerInstalled.exchange (true))
        juce::SystemStats::setApplicationCrashHandler (&MySharedData::writeCrashLog);
}

// Async-signal-safe writing.
void writeAll (int fd, const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        data += written;
        size -= (size_t) written;
    }
}

void writeText (int fd, const char* text) noexcept
{
    writeAll (fd, text, std::strlen (text));
}

const char* signalName (int sig) noexcept
{
    switch (sig)
    {
        case SIGFPE:  return "SIGFPE";
        case SIGILL:  return "SIGILL";
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS:  return "SIGBUS";
        case SIGABRT: return "SIGABRT";
        case SIGSYS:  return "SIGSYS";
        default:      return nullptr;
    }
}

// Writes the frames, one line each, CR LF between lines and none after the
// last. backtrace_symbols_fd ends each line with LF: every line goes through
// a pipe and is copied without it.
void writeFrames (int fd, void* const* frames, int numFrames, bool lineBefore) noexcept
{
    int pipeFds[2];

    // Non-blocking both ways: a line longer than the pipe holds is cut
    // rather than blocking the handler.
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        // Without a pipe the lines keep their LF ends.
        if (lineBefore)
            writeText (fd, "\r\n");

        backtrace_symbols_fd (frames, numFrames, fd);
        return;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        backtrace_symbols_fd (frames + i, 1, pipeFds[1]);

        if (lineBefore || i > 0)
            writeText (fd, "\r\n");

        char buffer[512];

        for (;;)
        {
            const auto got = ::read (pipeFds[0], buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            auto size = (size_t) got;
            const bool lineEnds = buffer[size - 1] == '\n';

            if (lineEnds)
                --size;

            writeAll (fd, buffer, size);

            if (lineEnds)
                break;
        }
    }

    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}
} // namespace

const juce::String MySharedData::placeholderEmail = "guest@marrowlite.invalid";
const juce::Identifier MySharedData::audioDeviceKey ("audioDevice");

//==============================================================================
std::shared_ptr<MySharedData> getSharedData()
{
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
        result->initialisedFlag = true;
        result->initialised.signal();
    }
    else if (! result->initialisedFlag && result->initialisingThread != std::this_thread::get_id())
    {
        result->initialised.wait();
    }

    return result;
}

//==============================================================================
MySharedData::MySharedData()
{
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
}

void MySharedData::initialise()
{
    if (! isRunningInAuval())
    {
        installThemeIfMissing();
        userFolder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        commandManager->registerAllCommandsForTarget (this);
        commandManager->setFirstCommandTarget (this);
    }

    libraryManager = std::make_unique<LibraryManager>();

    for (auto& entry : recentMidi)
        entry.packed = 0x03017f90u; // note-on, channel 1, note 1, full velocity (size 3)

    knownPlugins.addChangeListener (this);
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
   #if JUCE_PLUGINHOST_VST
    formatManager.addFormat (new juce::VSTPluginFormat());
   #endif
    loadKnownPlugins();

    // Inside a host the process's crash handling belongs to the host.
    prepareCrashLog();

    if (juce::JUCEApplicationBase::isStandaloneApp())
        installCrashHandlerOnce();

    userData.addListener (this);
    loadUserData();

    createImages();
}

MySharedData::~MySharedData()
{
    knownPlugins.removeChangeListener (this);

    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);

    userData.removeListener (this);
    saveUserData();

    for (auto child : allSettings)
    {
        const auto name = child.getType().toString();

        if (name.isNotEmpty())
            saveSettings (name, child);
    }

    cancelPendingUpdate();

    // The web-service layer's view of the account record ends with it.
    if (API_Adaptor::getUserData() == userData)
        API_Adaptor::setUserData ({});

    libraryManager = nullptr;
    commandManager = nullptr;
    deviceManager = nullptr;
}

//==============================================================================
juce::File MySharedData::getCrashLogFile()
{
    return userRoot.getChildFile ("crashLog");
}

bool MySharedData::isCrashHandlerInstalled() noexcept
{
    return crashHandlerInstalled.load();
}

void MySharedData::writeCrashLog (void* platformInfo)
{
    // Inside a signal handler: only async-signal-safe calls, no allocation,
    // nothing that a static destructor may have freed.
    if (! crashLogTarget.ready.load (std::memory_order_acquire))
        return;

    if (crashLogTarget.writing.exchange (true))
    {
        // Another thread crashed as well and is writing the log; the process
        // ends when it is done. Waits at most 2 s.
        for (int i = 0; i < 200 && crashLogTarget.writing.load(); ++i)
        {
            const timespec tenMs { 0, 10 * 1000 * 1000 };
            ::nanosleep (&tenMs, nullptr);
        }

        return;
    }

    const int savedErrno = errno;
    void* frames[64];
    const int numFrames = backtrace (frames, (int) juce::numElementsInArray (frames));

    if (numFrames > 0)
    {
        ::unlink (crashLogTarget.path);
        const int fd = ::open (crashLogTarget.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            // The framework passes the signal number on this platform.
            const auto* name = signalName ((int) (juce::pointer_sized_int) platformInfo);

            if (name != nullptr)
            {
                writeText (fd, "Crash: ");
                writeText (fd, name);
            }

            writeFrames (fd, frames, numFrames, name != nullptr);
            ::close (fd);
        }
    }

    crashLogTarget.writing.store (false);
    errno = savedErrno;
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

    colourNoiseImage = juce::Image (juce::Image::ARGB, 128, 128, false);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            colourNoiseImage.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256),
                                                             (juce::uint8) random.nextInt (256),
                                                             (juce::uint8) random.nextInt (256)));

    noiseImage = juce::Image (juce::Image::SingleChannel, 256, 256, false);
    {
        const juce::Image::BitmapData data (noiseImage, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                *data.getPixelPointer (x, y) = (juce::uint8) random.nextInt (256);
    }
}

//==============================================================================
juce::ValueTree MySharedData::getSettings (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const juce::Identifier type (name);
    auto tree = allSettings.getChildWithName (type);

    if (! tree.isValid())
    {
        tree = juce::ValueTree (type);
        const auto stored = readTree (settingsFolder.getChildFile (name + ".settings"));

        if (stored.isValid())
        {
            tree.copyPropertiesFrom (stored, nullptr);

            for (auto child : stored)
                tree.appendChild (child.createCopy(), nullptr);
        }

        allSettings.appendChild (tree, nullptr);
    }

    return tree;
}

void MySharedData::saveSettings (const juce::String& name, const juce::ValueTree& tree)
{
    if (name.isEmpty())
        return;

    writeTreeSafely (tree, settingsFolder.getChildFile (name + ".settings"));
}

juce::String MySharedData::getSettingsName() const
{
    if (auto* owner = settingsOwner.get())
        return owner->getName();

    return {};
}

void MySharedData::handleAsyncUpdate()
{
    auto name = getSettingsName();

    if (name.isEmpty())
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            name = app->getApplicationName();

    if (name.isNotEmpty())
        saveSettings (name, getSettings (name));
}

//==============================================================================
int MySharedData::getUserId() const
{
    return userData.hasProperty (idId) ? (int) userData[idId] : -1;
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty (nameId))
        return userData[nameId].toString();

    if (userData.hasProperty (userNameId))
        return userData[userNameId].toString();

    return {};
}

juce::String MySharedData::getUserEmail() const
{
    if (userData.hasProperty (emailId))
        return userData[emailId].toString();

    return placeholderEmail;
}

bool MySharedData::isDeveloperAccount() const
{
    return developerAccounts.contains (getUserEmail(), true)
        || developerAccounts.contains (getUserName(), true);
}

void MySharedData::setBalance (int balance)
{
    userData.setProperty (balanceId, balance, nullptr);
}

void MySharedData::mergeUserData (const juce::ValueTree& reply)
{
    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto name = reply.getPropertyName (i);
        userData.setProperty (name, reply[name], nullptr);
    }

    // A child replaces an earlier one of the same type, so repeated merges
    // keep the record the same size.
    for (auto child : reply)
    {
        auto existing = userData.getChildWithName (child.getType());

        if (existing.isValid())
            userData.removeChild (existing, nullptr);

        userData.appendChild (child.createCopy(), nullptr);
    }
}

void MySharedData::clearUserData()
{
    {
        const juce::ScopedValueSetter<bool> svs (suppressUserSave, true);
        userData.removeAllProperties (nullptr);
        userData.removeAllChildren (nullptr);
    }

    saveUserData();
}

void MySharedData::loadUserData()
{
    const auto file = settingsFolder.getChildFile ("user");

    if (! file.existsAsFile())
        file.getParentDirectory().createDirectory();

    {
        const juce::ScopedValueSetter<bool> svs (suppressUserSave, true);
        auto stored = readTree (file);

        if (stored.isValid())
        {
            // Copied into the existing tree so that listeners and references stay attached.
            userData.removeAllProperties (nullptr);
            userData.removeAllChildren (nullptr);
            userData.copyPropertiesAndChildrenFrom (stored, nullptr);
        }
    }

    const auto directory = userData[directoryId].toString();

    if (directory.isNotEmpty() && juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        userFolder = juce::File (directory);
}

void MySharedData::saveUserData()
{
    if (! settingsLoaded)
        return;

    {
        const juce::ScopedValueSetter<bool> svs (suppressUserSave, true);
        userData.setProperty (directoryId, userFolder.getFullPathName(), nullptr);
    }

    writeTreeSafely (userData, settingsFolder.getChildFile ("user"));
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (suppressUserSave)
        return;

    if (tree == userData || tree.isAChildOf (userData))
        saveUserData();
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

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (! mm->isThisTheMessageThread())
    {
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
    livePlugins.addIfNotAlreadyThere (plugin);
}

void MySharedData::unregisterPlugin (InternalPlugin* plugin)
{
    const juce::ScopedLock sl (livePluginsLock);

    for (int i = livePlugins.size(); --i >= 0;)
        if (livePlugins.getUnchecked (i) == plugin)
            livePlugins.remove (i);
}

void MySharedData::setSelectedModSource (AutoMod* source)
{
    if (selectedModSource.get() == source)
        return;

    selectedModSource = source;
    sendChangeMessage();
}

float MySharedData::getSampleRate() const
{
    const float rate = hostSampleRate.load();
    return rate > 0.0f ? rate : (float) deviceSetup.sampleRate;
}

int MySharedData::getSamplesPerBar() const
{
    const float rate = getSampleRate();

    if (rate == 0.0f)
        return 44100;

    const auto position = playHead.getPosition();
    const double bpm = position->getBpm().orFallback (120.0);

    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return 44100;

    // Between 2 and 20 of the signature's beats, each 4 / denominator
    // quarter notes long.
    const int beats = CustomPlayHead::getBeatsPerBar (*position);
    const double quarterNotesPerBeat = CustomPlayHead::getQuarterNotesPerBar (*position) / (double) beats;
    return (int) ((60.0 / bpm) * juce::jlimit (2, 20, beats) * quarterNotesPerBeat * rate);
}

//==============================================================================
void MySharedData::pushRecentMidi (const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();

    if (size < 1 || size > 3)
        return;

    const auto* raw = message.getRawData();
    juce::uint32 packed = (juce::uint32) size << 24;

    for (int i = 0; i < size; ++i)
        packed |= (juce::uint32) raw[i] << (8 * i);

    const int next = (recentMidiIndex.load (std::memory_order_relaxed) + 1) % recentMidiSize;
    recentMidi[(size_t) next].packed.store (packed, std::memory_order_relaxed);
    recentMidiIndex.store (next, std::memory_order_release);
    recentMidiCount.fetch_add (1, std::memory_order_relaxed);
}

juce::MidiMessage MySharedData::getRecentMidi (int ringIndex) const
{
    const auto packed = recentMidi[(size_t) juce::jlimit (0, recentMidiSize - 1, ringIndex)].packed.load();
    const int size = (int) (packed >> 24);
    const juce::uint8 bytes[3] = { (juce::uint8) packed, (juce::uint8) (packed >> 8), (juce::uint8) (packed >> 16) };

    if (size < 1 || size > 3)
        return {};

    return juce::MidiMessage (bytes, size);
}

//==============================================================================
juce::AudioDeviceManager* MySharedData::getAudioDeviceManager()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }

    return deviceManager.get();
}

juce::String MySharedData::getDeviceSettingsName() const
{
    auto name = getSettingsName();

    if (name.isEmpty())
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            name = app->getApplicationName();

    return name;
}

bool MySharedData::initAudioDevice (int numInputs, int numOutputs)
{
    auto* manager = getAudioDeviceManager();

    if (numInputs < 0 || numOutputs < 0)
    {
        auto* current = manager->getCurrentAudioDevice();

        if (numInputs < 0)
            numInputs = current != nullptr ? current->getActiveInputChannels().countNumberOfSetBits() : 1;

        if (numOutputs < 0)
            numOutputs = current != nullptr ? current->getActiveOutputChannels().countNumberOfSetBits() : 2;
    }

    if (numInputs > 0 && ! juce::RuntimePermissions::isGranted (juce::RuntimePermissions::recordAudio))
    {
        // Opens without inputs for now; the answer comes later.
        juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [] (bool) {});
        numInputs = 0;
    }

    const auto name = getDeviceSettingsName();

    if (name.isNotEmpty())
    {
        const auto settings = getSettings (name);

        // The saved set-up alone: when its device is gone, the default below
        // opens and the caller learns that the saved one did not.
        if (settings.hasProperty (audioDeviceKey))
            if (const auto saved = juce::parseXML (settings[audioDeviceKey].toString()); saved != nullptr && saved->hasTagName ("DEVICESETUP"))
                manager->initialise (numInputs, numOutputs, saved.get(), false, {}, nullptr);
    }

    bool opened = true;

    if (manager->getCurrentAudioDevice() == nullptr)
    {
        manager->initialise (numInputs, numOutputs, nullptr, true, {}, nullptr);
        opened = false;
    }

    deviceSetup = manager->getAudioDeviceSetup();
    settingsLoaded = true;
    return opened;
}

void MySharedData::refreshMidiDeviceLists()
{
    midiInputDevices = juce::MidiInput::getAvailableDevices();
    midiOutputDevices = juce::MidiOutput::getAvailableDevices();

    midiInputDeviceValues.clearQuick();
    midiInputDeviceValues.insertMultiple (0, { 0.0, 0.0 }, midiInputDevices.size());
    midiOutputDeviceValues.clearQuick();
    midiOutputDeviceValues.insertMultiple (0, { 0.0, 0.0 }, midiOutputDevices.size());
}

juce::File MySharedData::getKnownPluginsFile()
{
    return userRoot.getChildFile ("plugins_nonNative.xml");
}

void MySharedData::loadKnownPlugins()
{
    const auto file = getKnownPluginsFile();
    file.getParentDirectory().createDirectory();

    if (const auto xml = juce::parseXML (file))
        knownPlugins.recreateFromXml (*xml);
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins)
    {
        if (const auto xml = knownPlugins.createXml())
        {
            const auto file = getKnownPluginsFile();
            file.getParentDirectory().createDirectory();
            xml->writeTo (file);
        }

        return;
    }

    if (deviceManager == nullptr || source != deviceManager.get())
        return;

    const auto setup = deviceManager->getAudioDeviceSetup();

    // A device that is closing or not yet open reports no rate.
    if (setup.sampleRate == 0.0)
        return;

    deviceSetup = setup;
    refreshMidiDeviceLists();

    if (const auto state = deviceManager->createStateXml())
    {
        const auto name = getDeviceSettingsName();

        if (name.isNotEmpty())
        {
            auto settings = getSettings (name);
            settings.setProperty (audioDeviceKey, state->toString(), nullptr);

            if (settingsLoaded)
                saveSettings (name, settings);
        }
    }
}

void MySharedData::getAllCommands (juce::Array<juce::CommandID>&) {}

void MySharedData::getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) {}

bool MySharedData::perform (const InvocationInfo&)
{
    return false;
}
