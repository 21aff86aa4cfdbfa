#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/InternalPlugin.h"
#include "dsp/PixelgrindProcessor.h"
#include "tests/core/ParamTestHelpers.h"

using paramtest::pump;
using paramtest::pumpUntil;
using paramtest::TestProcessor;

// A host may build and delete an instance on its own thread while the
// message thread ticks on. The instance's ticks must not reach it while its
// parts are being put in place or taken away.
namespace
{
// Sleeps inside its destructor, after its parts would have started to go.
struct SlowlyDestroyed : TestProcessor
{
    SlowlyDestroyed() : TestProcessor (true) {}

    ~SlowlyDestroyed() override
    {
        beginDestruction();
        inDestructor = true;
        juce::Thread::sleep (150);

        if (ticksDuring != nullptr)
            *ticksDuring = ticks->load();
    }

    std::atomic<bool> inDestructor { false };
    std::atomic<int>* ticks = nullptr;
    int* ticksDuring = nullptr;
};
} // namespace

TEST (InternalPlugin, ATopLevelProcessorBuiltOffTheMessageThreadTicksOnlyOnceFinished)
{
    std::unique_ptr<TestProcessor> processor;
    std::thread builder ([&] { processor = std::make_unique<TestProcessor> (true); });
    builder.join();

    std::atomic<int> ticks { 0 };
    const int id = processor->getTicker().add (5, [&] { ++ticks; });
    pump (100);
    EXPECT_EQ (ticks.load(), 0) << "the ticker ran before the builder had finished";

    processor->finishConstruction();
    EXPECT_TRUE (pumpUntil ([&] { return ticks.load() > 0; }));
    processor->getTicker().remove (id);

    // One built on the message thread ticks at once.
    TestProcessor onMessageThread (true);
    std::atomic<int> ticks2 { 0 };
    onMessageThread.getTicker().add (5, [&] { ++ticks2; });
    EXPECT_TRUE (pumpUntil ([&] { return ticks2.load() > 0; }));
}

TEST (InternalPlugin, NoTickReachesAProcessorThatIsBeingDeletedOnAnotherThread)
{
    auto processor = std::make_unique<SlowlyDestroyed>();
    std::atomic<int> ticks { 0 };
    int ticksDuring = -1;
    processor->ticks = &ticks;
    processor->ticksDuring = &ticksDuring;
    processor->getTicker().add (5, [&] { ++ticks; });
    ASSERT_TRUE (pumpUntil ([&] { return ticks.load() > 0; }));

    auto* raw = processor.get();
    std::atomic<bool> gone { false };
    std::thread deleter ([&] { processor.reset(); gone = true; });

    ASSERT_TRUE (pumpUntil ([&] { return raw->inDestructor.load(); }));
    const int before = ticks.load();
    ASSERT_TRUE (pumpUntil ([&] { return gone.load(); }));
    deleter.join();

    EXPECT_EQ (ticksDuring, before) << "a tick ran while the processor was going";
}

TEST (InternalPlugin, TheProductCanBeBuiltAndDeletedOnAHostThreadWhileTheMessageThreadRuns)
{
    for (int i = 0; i < 6; ++i)
    {
        std::atomic<bool> done { false };
        std::thread host ([&] {
            auto product = std::make_unique<PixelgrindProcessor>();
            product->setAsMasterProcessor (true);
            product->registerParameters();
            product->finishConstruction();
            juce::Thread::sleep (60); // ticks run now
            product.reset();
            done = true;
        });

        ASSERT_TRUE (pumpUntil ([&] { return done.load(); }, 10000));
        host.join();
    }
}
