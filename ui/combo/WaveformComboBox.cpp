/*
 * Turns the generator's waveforms into paths and makes them the items of the icon box. A new
 * generator, the first usable size and the ticks right after a change are rendered directly on the
 * message thread; later parameter changes go to a background worker, whose paths come back through
 * an async update. tick() compares the parameters with their last values and picks the route, and
 * renderBusy holds back further requests until the items are refilled. Box and worker exchange
 * requests and results under the worker's lock.
 */
#include "ui/combo/WaveformComboBox.h"

#include "modulation/WaveGenerator.h"
#include "modulation/WavetableManager.h"
#include "ui/look/StyleSheet.h"

//==============================================================================
// One joinable thread: takes the newest request, renders it and hands the
// paths to the box under its lock.
class WaveformComboBox::RenderWorker : public juce::Thread
{
public:
    explicit RenderWorker (WaveformComboBox& box)
        : juce::Thread ("Waveform Chooser Render"), owner (box)
    {
    }

    ~RenderWorker() override { stop(); }

    void stop()
    {
        // The exit flag is set before the wake-up, so a thread sleeping in run() sees it as soon
        // as it wakes.
        signalThreadShouldExit();
        notify();
        // Renders check for exit between shapes; the wait never expires in practice.
        stopThread (10000);
    }

    void request (std::shared_ptr<WaveGenerator> generator, int width, int height)
    {
        {
            const juce::ScopedLock sl (lock);
            // There is one slot, so a newer request replaces one the worker has not taken yet.
            pendingGenerator = std::move (generator);
            pendingWidth = width;
            pendingHeight = height;
        }

        // The thread starts with the first request. The slot is filled before this, so a new
        // thread finds its work at once, and notify() wakes one that is already asleep.
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::background);

        notify();
    }

    bool takeResult (std::array<juce::Path, numShapes>& out)
    {
        const juce::ScopedLock sl (lock);

        if (! hasResult)
            return false;

        out = result;
        hasResult = false;
        return true;
    }

    // Signalled on the message thread once the box has taken a result. It resets itself, so one
    // successful wait uses up the signal.
    juce::WaitableEvent handedOver;

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::shared_ptr<WaveGenerator> generator;
            int w = 0, h = 0;

            {
                const juce::ScopedLock sl (lock);
                // Moving the pointer out leaves the slot null, which marks the request as taken.
                generator = std::move (pendingGenerator);
                w = pendingWidth;
                h = pendingHeight;
            }

            if (generator == nullptr)
            {
                // Sleeps until notify(). A notify that arrives just before this call is remembered
                // by the event, so no request is missed.
                wait (-1);
                continue;
            }

            // Rendered without the lock, so the message thread is not held up in request() or
            // takeResult().
            auto paths = renderShapes (*generator, w, h);
            // Released before the next sleep, so an idle worker does not keep a generator alive.
            generator.reset();

            if (threadShouldExit())
                break;

            {
                const juce::ScopedLock sl (lock);
                result = std::move (paths);
                hasResult = true;
            }

            owner.triggerAsyncUpdate();
        }
    }

    WaveformComboBox& owner;
    juce::CriticalSection lock;
    std::shared_ptr<WaveGenerator> pendingGenerator;
    int pendingWidth = 0, pendingHeight = 0;
    std::array<juce::Path, numShapes> result;
    bool hasResult = false;
};

//==============================================================================
WaveformComboBox::WaveformComboBox (const juce::String& name)
    : ML_IconComboBox (name),
      manager (WavetableManager::getInstance())
{
    worker = std::make_unique<RenderWorker> (*this);

    if (manager != nullptr)
    {
        manager->startThreadAsync();
        manager->addChangeListener (this);
    }

    startTimer (timerIntervalMs);
}

WaveformComboBox::~WaveformComboBox()
{
    // The order matters: without the timer no tick asks for more work, stopping the worker ends
    // its calls to triggerAsyncUpdate, and only then does cancelling leave nothing pending.
    stopTimer();
    worker->stop();
    cancelPendingUpdate();

    if (manager != nullptr)
        manager->removeChangeListener (this);
}

void WaveformComboBox::queueTables()
{
    if (manager == nullptr)
        return;

    for (int i = 0; i < 6; ++i)
        manager->addRequest ({ "ALG_" + juce::String (i), true, i, {} });
}

void WaveformComboBox::setWavetable (std::shared_ptr<WaveGenerator> newGenerator)
{
    if (newGenerator == generator)
        return;

    generator = std::move (newGenerator);
    queueTables();
    // For the next five ticks the shapes are redrawn even if no parameter has moved.
    holdTicks = 5;
    renderItemPaths (0);
}

// Works only on its arguments and local buffers, which lets the message thread and the worker both
// call it.
std::array<juce::Path, WaveformComboBox::numShapes> WaveformComboBox::renderShapes (const WaveGenerator& gen, int width, int height)
{
    std::array<juce::Path, numShapes> paths;
    const int n = getNumSamples (width);
    const float w = (float) width, h = (float) height;
    juce::AudioBuffer<float> buffer (1, n);

    for (int k = 0; k < numShapes; ++k)
    {
        gen.renderCycle (buffer, n, k);
        paths[(size_t) k] = makeShapePath (buffer.getReadPointer (0), juce::jmin (n, buffer.getNumSamples()), w, h);
    }

    return paths;
}

// Starts and ends on the zero line, with the start point standing in for sample 0. With n = 4, w =
// 100 and h = 40, a value of 0.5 at i = 2 lands at (50, -9); the sign is flipped because y grows
// downwards. Non-finite samples count as zero and large ones are limited, so the bounds stay
// finite.
juce::Path WaveformComboBox::makeShapePath (const float* samples, int n, float w, float h)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);

    for (int i = 1; i < n; ++i)
    {
        float v = samples[i];

        if (! std::isfinite (v))
            v = 0.0f;

        v = juce::jlimit (-100.0f, 100.0f, v);
        p.lineTo ((float) i / (float) n * w, -v * h * 0.45f);
    }

    p.lineTo (w, 0.0f);

    const auto b = p.getBounds();

    // A silent cycle is a flat line without height. The upright stroke at x = 0, from -5 to 5 for
    // a width of 100, gives the path a height to scale by.
    if (b.getWidth() > 0.0f && b.getHeight() < 0.1f)
    {
        p.startNewSubPath (0.0f, -0.05f * b.getWidth());
        p.lineTo (0.0f, 0.05f * b.getWidth());
    }

    return p;
}

void WaveformComboBox::renderItemPaths (int widthHint)
{
    if (generator == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    shapePaths = renderShapes (*generator, widthHint <= 0 ? getWidth() : widthHint, getHeight());
    refreshItems();
}

void WaveformComboBox::refreshItems()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Direct and background renders both end here, so either one lets tick() send a request again.
    renderBusy = false;
    clearItems();

    for (int k = 0; k < numShapes; ++k)
    {
        juce::DrawablePath item;
        item.setPath (shapePaths[(size_t) k]);
        item.setStrokeFill (juce::Colour (0xffd3d3d3).withAlpha (0.75f));
        item.setStrokeThickness (2.0f);
        item.setFill (juce::Colours::transparentBlack);
        addItem (item, k + 1, {});
    }

    juce::DrawablePath noise;

    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
        noise.setPath (sheet->getIconPath (86));

    noise.setStrokeFill (juce::Colour (0xffd3d3d3));
    noise.setFill (juce::Colours::transparentBlack);
    noise.setStrokeThickness (1.5f);
    addItem (noise, 6, {});

    repaint();
}

void WaveformComboBox::tick()
{
    if (generator == nullptr)
        return;

    if (holdTicks > 0)
    {
        --holdTicks;

        if (generator->isSilent() || ! renderBusy)
            renderItemPaths (0);

        return;
    }

    const float depth = generator->blepOvertoneDepth.load();
    const float skew = generator->skew.load();
    const float tone = generator->toneOffset.load();

    // Exact comparison works because the last values are plain copies of what was read before.
    if (depth == lastOvertoneDepth && skew == lastSkew && tone == lastToneOffset)
        return;

    lastOvertoneDepth = depth;
    lastSkew = skew;

    // Only a tone change needs the table reloaded; overtone depth and skew just need a new render.
    if (tone != lastToneOffset)
    {
        lastToneOffset = tone;
        generator->setToneOffset (tone);
        generator->reloadTable();
    }

    if (generator->isSilent())
    {
        renderItemPaths (0);
        return;
    }

    if (renderBusy)
        return;

    if (getWidth() > 0 && getHeight() > 0)
    {
        renderBusy = true;
        // Cleared before the request, so a signal left from an earlier render is not taken for
        // this one.
        worker->handedOver.reset();
        worker->request (generator, getWidth(), getHeight());
    }
}

void WaveformComboBox::handleAsyncUpdate()
{
    std::array<juce::Path, numShapes> paths;

    if (worker->takeResult (paths))
    {
        shapePaths = std::move (paths);
        refreshItems();
        // Signalled after the refill, so whoever waits finds the new items in place.
        worker->handedOver.signal();
    }
}

// Has to run on the message thread: the signal comes from handleAsyncUpdate, which the dispatch
// loop below delivers in slices of 5 ms. The last check catches a signal that arrived during the
// final slice.
bool WaveformComboBox::waitForBackgroundRender (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (worker->handedOver.wait (0))
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return worker->handedOver.wait (0);
}

void WaveformComboBox::resized()
{
    if (getHeight() > getWidth() / 2)
    {
        // The nested resized call does the rest with the capped size, hence the return.
        setSize (getWidth(), getWidth() / 2);
        return;
    }

    // While the box has no area nothing is rendered and the count stays 0, so the next resize
    // tries again.
    if (getNumItems() == 0)
    {
        renderItemPaths (0);
        queueTables();
    }

    repaint();
}

void WaveformComboBox::paint (juce::Graphics& g)
{
    if (! paintBoxAndCheck (g))
        return;

    auto path = icons[selectedIndex]->getPath();
    const float w = (float) getWidth(), h = (float) getHeight();

    // A flat path that still has a width passes this test and is drawn; one without width is
    // dropped.
    if (path.getBounds().isEmpty() && path.getBounds().getWidth() <= 0.0f)
        return;

    // Scales a copy, so the stored item is unchanged. The proportions are not kept: at a height of
    // 40 the shape fills y = 6 to 34 over the full width.
    path.scaleToFit (0.0f, 6.0f, w, h - 12.0f, false);
    drawGlowingPath (g, *this, path, h / 2.0f);
}
