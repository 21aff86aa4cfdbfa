#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/FactoryPresets.h"
#include "core/MySharedData.h"
#include "core/PresetManager.h"
#include "library/PresetFiles.h"
#include "standalone/PluginScannerWorker.h"
#include "tests/online/FakeService.h"
#include "tests/targets/XWindowProbe.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

// Runs the built standalone program under the tests' X display, in the test's
// own temporary HOME (so it reads and writes the same settings files as this
// process), with time-outs on every wait.
namespace
{
const juce::String appName = "Pixelgrind";
constexpr int startTimeoutMs = 30000;
constexpr int quitTimeoutMs = 20000;

juce::File program()
{
    return juce::File (PIXELGRIND_STANDALONE_BINARY);
}

juce::File settingsFile()
{
    return settingsFolder.getChildFile (appName + ".settings");
}

juce::ValueTree readSettingsFile()
{
    juce::FileInputStream in (settingsFile());
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

std::unique_ptr<juce::XmlElement> storedDeviceState()
{
    return juce::parseXML (readSettingsFile()[MySharedData::audioDeviceKey].toString());
}

void seedDeviceState (const juce::String& deviceName, int bufferSize)
{
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "ALSA");
    state.setAttribute ("audioOutputDeviceName", deviceName);
    state.setAttribute ("audioInputDeviceName", deviceName);
    state.setAttribute ("audioDeviceRate", 48000.0);
    state.setAttribute ("audioDeviceBufferSize", bufferSize);

    juce::ValueTree settings { juce::Identifier (appName) };
    settings.setProperty (MySharedData::audioDeviceKey, state.toString(), nullptr);
    MySharedData::saveSettings (appName, settings);
}

// A null ALSA device that works without a sound card, listed under its
// description (the framework leaves out the stock "null" device).
const juce::String nullDeviceName = "Pixelgrind test device";

juce::File alsaConfig()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".asoundrc");
}

void installNullAlsaDevice()
{
    const auto config = alsaConfig();
    ASSERT_TRUE (config.replaceWithText ("pcm.pixelgrindtest {\n"
                                         "    type null\n"
                                         "    hint {\n"
                                         "        show on\n"
                                         "        description \"" + nullDeviceName + "\"\n"
                                         "    }\n"
                                         "}\n"));
}

class RunningProgram
{
public:
    explicit RunningProgram (const std::vector<std::string>& extraArgs = {})
    {
        xprobe::displayAvailable();
        std::vector<std::string> args { program().getFullPathName().toStdString() };
        args.insert (args.end(), extraArgs.begin(), extraArgs.end());

        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        // The program's output goes to a log beside the settings, for failures.
        const auto log = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("standalone.log").getFullPathName().toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~RunningProgram()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    int getPid() const { return pid; }

    // The first viewable window of the program, waiting for it; none when the
    // program ends or the time runs out.
    std::optional<xprobe::Window> waitForWindow (int timeoutMs = startTimeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end && ! hasExited())
        {
            for (const auto& w : xprobe::windowsOfProcess (pid))
                if (w.viewable)
                    return w;

            juce::Thread::sleep (100);
        }

        return std::nullopt;
    }

    bool hasExited()
    {
        if (! exited && waitpid (pid, &status, WNOHANG) == pid)
            exited = true;

        return exited;
    }

    // The exit code; -1 when it did not end in time (it is then killed),
    // -100 - n when it died of signal n.
    // While waiting, the window (when given) is nudged now and then, as a
    // window manager's traffic would (see xprobe::nudge).
    int waitForExit (int timeoutMs = quitTimeoutMs, unsigned long nudgeWindow = 0)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        auto nextNudge = juce::Time::getMillisecondCounter() + 500;

        while (! hasExited())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return -1;

            if (nudgeWindow != 0 && juce::Time::getMillisecondCounter() >= nextNudge)
            {
                xprobe::nudge (nudgeWindow);
                nextNudge = juce::Time::getMillisecondCounter() + 500;
            }

            juce::Thread::sleep (20);
        }

        if (WIFEXITED (status))
            return WEXITSTATUS (status);

        return WIFSIGNALED (status) ? -100 - WTERMSIG (status) : -2;
    }

    void signal (int sig) { ::kill (pid, sig); }

private:
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

juce::String programLog()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("standalone.log").loadFileAsString().getLastCharacters (4000);
}

// Removes what an earlier run in the same HOME left.
void startFresh()
{
    settingsFile().deleteFile();
    userRoot.getChildFile ("crashLog").deleteFile();
    alsaConfig().deleteFile();
}

// Starts the program, waits for its window, closes it as a window manager
// would and expects a clean exit.
void runOnceAndClose (bool bySignal)
{
    RunningProgram run;
    ASSERT_TRUE (run.started());

    const auto window = run.waitForWindow();
    ASSERT_TRUE (window.has_value()) << "no window; log:\n" << programLog();
    EXPECT_EQ (window->title, "Pixelgrind");

    if (bySignal)
        run.signal (SIGTERM);
    else
        ASSERT_TRUE (xprobe::requestClose (window->id));

    EXPECT_EQ (run.waitForExit (quitTimeoutMs, window->id), 0) << programLog();
}
} // namespace

TEST (StandaloneProgram, ShowsItsWindowAndQuitsCleanlyOnACloseRequest)
{
    ASSERT_TRUE (xprobe::displayAvailable());
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();
    startFresh();

    RunningProgram run;
    ASSERT_TRUE (run.started());

    const auto window = run.waitForWindow();
    ASSERT_TRUE (window.has_value()) << "no window; log:\n" << programLog();
    EXPECT_EQ (window->title, "Pixelgrind");
    // The editor's smallest size plus title bar.
    EXPECT_GE (window->width, 300);
    EXPECT_GE (window->height, 200 + 20);

    ASSERT_TRUE (xprobe::requestClose (window->id));
    EXPECT_EQ (run.waitForExit (quitTimeoutMs, window->id), 0) << programLog();

    // A clean end wrote the settings and left no crash log.
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("crashLog").existsAsFile());
}

TEST (StandaloneProgram, QuitsCleanlyOnATerminationSignal)
{
    startFresh();
    runOnceAndClose (true);
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("crashLog").existsAsFile());
}

TEST (StandaloneProgram, ACrashWritesTheCrashLogAndEndsTheProgram)
{
    startFresh();

    RunningProgram run;
    ASSERT_TRUE (run.started());
    ASSERT_TRUE (run.waitForWindow().has_value()) << "no window; log:\n" << programLog();

    // The crash handler writes the log, then the framework kills the process.
    run.signal (SIGSEGV);
    EXPECT_EQ (run.waitForExit(), -100 - SIGKILL) << programLog();

    const auto file = userRoot.getChildFile ("crashLog");
    ASSERT_TRUE (file.existsAsFile()) << programLog();

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Crash: SIGSEGV\r\n")) << text;
    EXPECT_FALSE (text.endsWith ("\n"));

    // A line per frame of the backtrace after the signal's.
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_GE (lines.size(), 4) << text;

    for (int i = 1; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].contains ("[0x")) << lines[i];

    file.deleteFile();
}

TEST (StandaloneProgram, TheNextStartUploadsTheCrashLog)
{
    startFresh();
    const auto file = userRoot.getChildFile ("crashLog");

    {
        RunningProgram run;
        ASSERT_TRUE (run.started());
        ASSERT_TRUE (run.waitForWindow().has_value()) << "no window; log:\n" << programLog();
        run.signal (SIGSEGV);
        EXPECT_EQ (run.waitForExit(), -100 - SIGKILL) << programLog();
    }

    ASSERT_TRUE (file.existsAsFile()) << programLog();
    const auto crashSize = file.getSize();

    // The next start talks to the stand-in (the program inherits its address).
    onlinetest::FakeService service (1.0);
    RunningProgram run;
    ASSERT_TRUE (run.started());
    const auto window = run.waitForWindow();
    ASSERT_TRUE (window.has_value()) << "no window; log:\n" << programLog();

    std::vector<onlinetest::LoggedRequest> reports;
    EXPECT_TRUE (onlinetest::waitUntil ([&]
    {
        reports.clear();

        for (auto& r : service.log())
            if (r.path.contains ("crashlogs/report_crash"))
                reports.push_back (r);

        return ! reports.empty() && ! file.exists();
    }, 20000)) << programLog();

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].field ("product_name"), "API");
    EXPECT_EQ (reports[0].field ("OS"), "Linux (64)");

    const auto uploads = service.state()["uploads"];
    ASSERT_EQ (uploads.size(), 1);
    EXPECT_EQ (uploads[0]["name"].toString(), "crash_file");
    EXPECT_EQ ((juce::int64) uploads[0]["size"], crashSize);

    ASSERT_TRUE (xprobe::requestClose (window->id));
    EXPECT_EQ (run.waitForExit (quitTimeoutMs, window->id), 0) << programLog();
}

TEST (StandaloneProgram, SavedDeviceStateSurvivesRestartsWhileItsDeviceIsMissing)
{
    startFresh();
    seedDeviceState ("Pixelgrind missing device", 512);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        runOnceAndClose (run == 1);

        const auto state = storedDeviceState();
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "Pixelgrind missing device");
        EXPECT_EQ (state->getIntAttribute ("audioDeviceBufferSize"), 512);
    }
}

TEST (StandaloneProgram, WorkingDeviceIsOpenedStoredAndOpenedAgain)
{
    startFresh();
    installNullAlsaDevice();
    seedDeviceState (nullDeviceName, 512);

    double firstRate = 0.0;

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        // Audio runs while the program quits.
        runOnceAndClose (false);

        const auto state = storedDeviceState();
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("deviceType"), "ALSA");
        EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), nullDeviceName);
        // Only an open device adds its rate to the state.
        ASSERT_TRUE (state->hasAttribute ("audioDeviceRate")) << state->toString();

        const auto rate = state->getDoubleAttribute ("audioDeviceRate");
        EXPECT_GT (rate, 0.0);

        if (run == 0)
            firstRate = rate;
        else
            EXPECT_EQ (rate, firstRate);
    }

    alsaConfig().deleteFile();
}

TEST (StandaloneProgram, TwoInstancesRunSideBySide)
{
    RunningProgram first, second;
    ASSERT_TRUE (first.waitForWindow().has_value()) << programLog();
    ASSERT_TRUE (second.waitForWindow().has_value()) << programLog();

    first.signal (SIGTERM);
    second.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit(), 0) << programLog();
    EXPECT_EQ (second.waitForExit(), 0) << programLog();
}

//==============================================================================
namespace
{
// The parent side of the scanner protocol, kept raw to check the wire format.
class Coordinator : public juce::ChildProcessCoordinator
{
public:
    ~Coordinator() override { killWorkerProcess(); }

    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        const juce::ScopedLock sl (lock);
        replies.add (block.toString());
        arrived.signal();
    }

    void handleConnectionLost() override { lost = true; arrived.signal(); }

    juce::String ask (const juce::String& formatName, const juce::String& file)
    {
        arrived.reset();

        if (! sendMessageToWorker (PluginScannerWorker::makeRequest (formatName, file)))
            return "<send failed>";

        if (! arrived.wait (60000) || lost)
            return "<no reply>";

        const juce::ScopedLock sl (lock);
        return replies.getReference (replies.size() - 1);
    }

    juce::CriticalSection lock;
    juce::StringArray replies;
    juce::WaitableEvent arrived;
    std::atomic<bool> lost { false };
};

// Process ids of this process's children that run the program.
std::vector<int> programChildren()
{
    std::vector<int> result;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", {});

        if (fields.size() > 1 && fields[1].getIntValue() == (int) getpid() && fields[0] != "Z"
            && juce::File (entry.getFile().getChildFile ("exe").getLinkedTarget()) == program())
            result.push_back (pid);
    }

    return result;
}

juce::File vst3Bundle()
{
    return juce::File (PIXELGRIND_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}
} // namespace

TEST (StandaloneProgram, ScannerChildOpensNoWindowAndAnswersWithLists)
{
    Coordinator coordinator;
    ASSERT_TRUE (coordinator.launchWorkerProcess (program(), scannerProcessId, 0, 0));

    const auto found = juce::parseXML (coordinator.ask ("VST3", vst3Bundle().getFullPathName()));
    ASSERT_NE (found, nullptr);
    EXPECT_TRUE (found->hasTagName ("LIST"));
    ASSERT_EQ (found->getNumChildElements(), 1);

    juce::PluginDescription description;
    ASSERT_TRUE (description.loadFromXml (*found->getChildElement (0)));
    EXPECT_EQ (description.name, "Pixelgrind");
    EXPECT_EQ (description.pluginFormatName, "VST3");

    // A format the child does not have, and a file that holds nothing.
    const auto unknownFormat = juce::parseXML (coordinator.ask ("NoSuchFormat", vst3Bundle().getFullPathName()));
    ASSERT_NE (unknownFormat, nullptr);
    EXPECT_TRUE (unknownFormat->hasTagName ("LIST"));
    EXPECT_EQ (unknownFormat->getNumChildElements(), 0);

    const auto missingFile = juce::parseXML (coordinator.ask ("VST3", "/nonexistent/Nothing.vst3"));
    ASSERT_NE (missingFile, nullptr);
    EXPECT_EQ (missingFile->getNumChildElements(), 0);

    // The child has served three requests, so it is fully started: it shows
    // no window.
    const auto children = programChildren();
    ASSERT_EQ (children.size(), 1u);
    const auto childPid = children.front();
    EXPECT_TRUE (xprobe::windowsOfProcess (childPid).empty());

    // It ends with its parent's connection.
    coordinator.killWorkerProcess();
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (! programChildren().empty() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (50);

    EXPECT_TRUE (programChildren().empty());
}

TEST (StandaloneProgram, EditorKeepsItsWidthAndSeedColourAcrossRuns)
{
    startFresh();
    const juce::String seed = "ff3a7f2c";

    {
        juce::ValueTree settings { juce::Identifier (appName) };
        settings.setProperty ("width", 930, nullptr);
        settings.setProperty ("UISeedColor", seed, nullptr);
        MySharedData::saveSettings (appName, settings);
    }

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        RunningProgram program;
        ASSERT_TRUE (program.started());

        const auto window = program.waitForWindow();
        ASSERT_TRUE (window.has_value()) << "no window; log:\n" << programLog();

        // The editor at the stored width, inside the window's frame.
        EXPECT_GE (window->width, 930);
        EXPECT_LT (window->width, 930 + 24);

        ASSERT_TRUE (xprobe::requestClose (window->id));
        EXPECT_EQ (program.waitForExit (quitTimeoutMs, window->id), 0) << programLog();

        const auto stored = readSettingsFile();
        EXPECT_EQ ((int) stored["width"], 930);
        EXPECT_EQ (stored["UISeedColor"].toString(), seed);
    }
}

//==============================================================================
namespace
{
juce::File presetIn (const juce::String& pack, const juce::String& fileName)
{
    return PresetFiles::packFolder (userPresetsFolder, appName, pack).getChildFile (fileName);
}

juce::MemoryBlock factoryBytes (const juce::String& name)
{
    for (const auto& preset : FactoryPresets::list (appName))
        if (preset.name == name)
            return { preset.data, (size_t) preset.size };

    ADD_FAILURE() << "no factory preset " << name;
    return {};
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Starts the program, waits for its window and then until the condition
// holds (the program's background work on files), and closes it.
void runUntil (const std::function<bool()>& condition)
{
    RunningProgram run;
    ASSERT_TRUE (run.started());

    const auto window = run.waitForWindow();
    ASSERT_TRUE (window.has_value()) << "no window; log:\n" << programLog();

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (50);

    EXPECT_TRUE (condition()) << programLog();
    ASSERT_TRUE (xprobe::requestClose (window->id));
    EXPECT_EQ (run.waitForExit (quitTimeoutMs, window->id), 0) << programLog();
}
} // namespace

TEST (StandaloneProgram, PresetFoldersAreSetUpAndTidiedAcrossRunsWithoutLosingAFile)
{
    startFresh();
    PresetFiles::productFolder (userPresetsFolder, appName).deleteRecursively();
    FactoryPresets::markerFile (appName).deleteFile();

    // A user's preset under a name that is not its display form, and a file
    // that does not parse.
    const auto lead = presetIn (PresetManager::userPackName, "my_bass lead.fx");
    const auto leadBytes = factoryBytes ("Wide Hiss");
    ASSERT_TRUE (lead.getParentDirectory().createDirectory());
    ASSERT_TRUE (lead.replaceWithData (leadBytes.getData(), leadBytes.getSize()));
    const auto broken = presetIn (PresetManager::userPackName, "Broken.fx");
    const juce::String brokenText ("<Preset name=\"Broken\"><Pixelgr");
    ASSERT_TRUE (broken.replaceWithText (brokenText));

    const auto renamed = presetIn (PresetManager::userPackName, "My Bass Lead.fx");
    const auto factoryDefault = presetIn (FactoryPresets::packName, "Default.fx");

    // The first run installs the factory pack and gives the user's file its
    // display name.
    runUntil ([&] { return factoryDefault.existsAsFile() && renamed.existsAsFile(); });

    for (const auto& preset : FactoryPresets::list (appName))
        EXPECT_EQ (bytesOf (presetIn (FactoryPresets::packName, preset.name + ".fx")), factoryBytes (preset.name)) << preset.name;

    EXPECT_TRUE (FactoryPresets::markerFile (appName).existsAsFile());
    EXPECT_FALSE (lead.exists());
    EXPECT_EQ (bytesOf (renamed), leadBytes);
    EXPECT_EQ (broken.loadFileAsString(), brokenText);

    // Between the runs the user deletes one factory preset and changes
    // another; two more files take the display name "My Bass Lead": a
    // byte-for-byte copy and a different preset.
    ASSERT_TRUE (presetIn (FactoryPresets::packName, "Pixel Storm.fx").deleteFile());
    const auto edited = factoryBytes ("Subtle Grit");
    ASSERT_TRUE (factoryDefault.replaceWithData (edited.getData(), edited.getSize()));
    const auto copy = presetIn (PresetManager::userPackName, "my bass lead.fx");
    ASSERT_TRUE (renamed.copyFileTo (copy));
    const auto different = presetIn (PresetManager::userPackName, "my_bass_lead.fx");
    const auto differentBytes = factoryBytes ("Broken Radio");
    ASSERT_TRUE (different.replaceWithData (differentBytes.getData(), differentBytes.getSize()));

    // The second run removes the exact copy only, and installs nothing again.
    runUntil ([&] { return ! copy.exists(); });

    EXPECT_FALSE (presetIn (FactoryPresets::packName, "Pixel Storm.fx").exists());
    EXPECT_EQ (bytesOf (factoryDefault), edited);
    EXPECT_EQ (bytesOf (renamed), leadBytes);
    EXPECT_EQ (bytesOf (different), differentBytes);
    EXPECT_EQ (broken.loadFileAsString(), brokenText);

    PresetFiles::productFolder (userPresetsFolder, appName).deleteRecursively();
}
