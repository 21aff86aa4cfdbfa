#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// A grid of single-cycle frames stored at eleven bandwidths. Level L (0..10)
// keeps the harmonics up to 1024 >> L, level 0 being the full band. The sample
// of level L, frame f, index i lies at samplesPerFrame * (f + frameCount * L) + i.
// A grid is complete before anyone else sees it and never changes afterwards.
struct WavetableGrid
{
    static constexpr int numLevels = 11;
    static constexpr int defaultSamplesPerFrame = 2048;

    // Sets the frame count and zeroes all numLevels * frames * samplesPerFrame samples.
    void allocate (int frames, int samplesInFrame = defaultSamplesPerFrame);

    float* getFrame (int level, int frame) noexcept
    {
        return data.data() + (size_t) samplesPerFrame * (size_t) (frame + frameCount * level);
    }

    const float* getFrame (int level, int frame) const noexcept
    {
        return data.data() + (size_t) samplesPerFrame * (size_t) (frame + frameCount * level);
    }

    std::vector<float> data;
    int samplesPerFrame = defaultSamplesPerFrame;
    int frameCount = 256;
    bool ready = false;
};

// One table to build: an algorithmic shape (index) or the frames of an audio file (path).
struct WavetableRequest
{
    juce::String name;
    bool algorithmic = true;
    int index = 0;
    juce::String path;
};

// The process-wide source of the band-limited wavetables. Tables are asked for
// by name, built one at a time on "WavetableRenderThread" and cached by name
// for the life of the manager; until a table is built, lookups by name return
// a one-frame sine table. A change message is sent whenever a table is added.
//
// Threads: getTable, addRequest and requestAlgorithmicTable take short locks
// and may allocate: message thread, loader threads, workers. The audio thread
// uses only getAlgorithmicTableIfReady and requestAlgorithmicTableFromAudioThread,
// which are lock-free and never allocate.
class WavetableManager : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    // Shapes 0..5 (sine, saw down, saw up, triangle, square, noise) are published
    // lock-free for the audio thread as well as by name.
    static constexpr int numAlgorithmicShapes = 6;

    WavetableManager();
    ~WavetableManager() override;

    // The process-wide manager, created on first use and alive until the process
    // ends; the shared pointer never deletes it. Every call asks for the render
    // thread to be started (see startThreadAsync).
    static std::shared_ptr<WavetableManager> getInstance();

    // The first call posts a message that starts the render thread at
    // background priority, if the manager still exists by then. Later calls do
    // nothing until the thread is stopped by stopRenderThread (or while no
    // message manager exists, when nothing could be posted).
    void startThreadAsync();

    // Asks the render thread to finish and waits for it; it checks between
    // frames and levels, so this returns quickly. A later startThreadAsync can
    // start it again. Called at framework shutdown and by the destructor.
    void stopRenderThread();

    // Queues "ALG_" + n unless that name is built, queued or being built.
    void requestAlgorithmicTable (int n);

    // Queues a request unless its name is built, queued or being built.
    void addRequest (const WavetableRequest& request);

    // The table built under that name, or the default sine table; never null.
    std::shared_ptr<WavetableGrid> getTable (const juce::String& name) const;

    // The one-frame sine table handed out until a named table is built.
    std::shared_ptr<WavetableGrid> getDefaultTable() const { return defaultTable; }

    // Real-time safe: the built table of shape n (0..numAlgorithmicShapes - 1),
    // or null while it is not built (or for other shape numbers). No lock, no
    // allocation; the copy only increments a reference count.
    std::shared_ptr<WavetableGrid> getAlgorithmicTableIfReady (int n) const noexcept;

    // Real-time safe: flags shape n for building. The render thread turns the
    // flag into a request on its next pass (it looks at least every 500 ms).
    void requestAlgorithmicTableFromAudioThread (int n) noexcept;

    // Builds the oldest queued request on the calling thread and publishes it.
    // Returns false when nothing was queued. The render thread loops on this;
    // a program without a running message loop may call it directly.
    bool processNextRequest();

    // Requests waiting to be built (not counting one being built).
    int getNumPendingRequests() const;

    // Builders, public so they can be checked on their own.
    static void makeSineTable (WavetableGrid& grid);
    void generateAlgorithmicTable (WavetableGrid& grid, int shape);
    void loadTableFromFile (WavetableGrid& grid, const juce::String& path);

    void run() override;

    static juce::String algorithmicName (int n) { return "ALG_" + juce::String (n); }

private:
    struct AlgorithmicSlot
    {
        std::shared_ptr<WavetableGrid> table;   // written once, before ready is set
        std::atomic<bool> ready { false };
    };

    class ShutdownHook;

    void takeAudioThreadRequests();
    void publish (const WavetableRequest& request, std::shared_ptr<WavetableGrid> grid);

    juce::ReadWriteLock tableLock;
    std::map<juce::String, std::shared_ptr<WavetableGrid>> tables;
    std::array<AlgorithmicSlot, numAlgorithmicShapes> algorithmicSlots;

    juce::CriticalSection queueLock;
    std::deque<WavetableRequest> requests;
    juce::StringArray inProgress;   // names taken from the queue and not yet published

    std::atomic<uint32_t> audioThreadRequests { 0 };   // one bit per algorithmic shape

    std::shared_ptr<WavetableGrid> defaultTable;
    std::atomic<bool> startPosted { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};
