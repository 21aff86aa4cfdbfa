/*
 * Keeps a list of step values, bends the entries inside each step into a curve and plays the list
 * back as one interpolated value per sample. Edits and record loads write the list under stepLock,
 * rebuildCurve derives the entries inside the steps from the step starts, and publish hands a copy
 * to the audio side. process picks up the newest copy at the start of a block, turns the song
 * position or the state's own sample count into a phase and blends the two entries around it.
 * stepLock is re-entrant, so a method that holds it may call stepIndexAt, which takes it again.
 */
#include "modulation/SeqMod.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/ModRecord.h"
#include "modulation/ModTransport.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier autoDataId ("autoData");
const juce::Identifier lengthId ("Length");
const juce::Identifier lenId ("Len");

// Builds a parameter that moves in whole numbers, for choices whose value rebuildCurve compares
// with enum constants.
std::unique_ptr<MidiParam> makeStepped (const juce::String& id, float start, float end, float initial,
                                        const juce::StringArray& texts)
{
    auto p = ModRecord::makeParam (id, { start, end, 1.0f }, {}, initial, false);

    if (auto* vo = p->getValueObject())
        vo->integerOnly = true;

    if (! texts.isEmpty())
        p->setValueStrings (texts, true);

    return p;
}
} // namespace

//==============================================================================
SeqMod::SeqMod()
{
    setModType (sequencerType);

    {
        juce::NormalisableRange<float> range (4.0f, 64.0f, 1.0f);
        // Puts 16 at the middle of the travel, so 4 to 16 gets as much room as 16 to 64.
        range.setSkewForCentre (16.0f);
        stepsParam = ModRecord::makeParam ("Steps", range, {}, 16.0f, false);
        stepsParam->getValueObject()->integerOnly = true;
        stepsParam->setDefaultValue (16.0f, false);
    }

    // The bounds 1 to 4 match the Shape enum. A new shape needs a higher bound, a text here and a
    // case in rebuildCurve.
    shapeParam = makeStepped ("Shape", 1.0f, 4.0f, 4.0f, { "linear", "bezier", "quad", "exp" });
    shapeParam->setDefaultValue (1.0f, false);

    skewParam = ModRecord::makeParam ("Skew", { -100.0f, 100.0f }, "%", 0.0f, false);
    skewParam->setDefaultValue (0.0f, false);

    destParam = makeStepped ("Dest", 1.0f, 5.0f, 5.0f, { "next", "prev", "max", "min", "zero" });

    amtParam = ModRecord::makeParam ("Amt", { 0.0f, 100.0f }, "%", 100.0f, false);
    amtParam->setDefaultValue (100.0f, false);

    lengthParam = ModRecord::makeBarLengthParam();

    // Room for the longest list up front, so later changes of the entry count do not reallocate.
    steps.reserve ((size_t) maxEntries);
    steps.assign ((size_t) defaultNumEntries, 0.0f);

    // The audio thread starts from these entries.
    {
        const juce::ScopedLock sl (stepLock);
        publish();
    }

    // process dereferences the held copy without a null test, so one must be held before the first
    // block.
    audioSteps.acquireNewest();

    setOwnState (new ModState());

    // Registration runs later on the message thread, whichever thread constructs the object. If
    // the object is gone by then, the weak reference yields null and nothing happens.
    juce::WeakReference<SeqMod> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* m = weakThis.get())
            m->registerListeners();
    });
}

SeqMod::~SeqMod()
{
    // Comes first, so that a registration still queued finds null instead of an object being torn
    // down.
    masterReference.clear();

    if (listening && juce::MessageManager::existsAndIsCurrentThread())
        for (auto* p : { stepsParam.get(), skewParam.get(), shapeParam.get(), amtParam.get(), destParam.get() })
            p->removeChangeListener (this);

    lengthParam.reset();
    amtParam.reset();
    destParam.reset();
    skewParam.reset();
    shapeParam.reset();
    stepsParam.reset();
}

void SeqMod::registerListeners()
{
    if (listening)
        return;

    for (auto* p : { stepsParam.get(), skewParam.get(), shapeParam.get(), amtParam.get(), destParam.get() })
        p->addChangeListener (this);

    listening = true;
}

// The sender does not matter, because every parameter listened to feeds the same rebuild.
void SeqMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildCurve();
}

//==============================================================================
int SeqMod::stepCount() const noexcept
{
    const float s = stepsParam->getCurrentValue();
    // The result is at least 1, so callers can divide by it. A value that is not finite counts as
    // 16 steps.
    return std::isfinite (s) ? juce::jlimit (1, 1024, (int) std::lround (s)) : 16;
}

int SeqMod::getNumEntries() const
{
    const juce::ScopedLock sl (stepLock);
    return (int) steps.size();
}

float SeqMod::getEntry (int index) const
{
    const juce::ScopedLock sl (stepLock);
    return entryOrZero (index);
}

// Takes no lock itself, so the caller must hold stepLock. An index outside the list reads as 0.
float SeqMod::entryOrZero (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) steps.size()) ? steps[(size_t) index] : 0.0f;
}

juce::Array<float> SeqMod::getEntries() const
{
    const juce::ScopedLock sl (stepLock);
    return juce::Array<float> (steps.data(), (int) steps.size());
}

void SeqMod::setEntries (const juce::Array<float>& values)
{
    {
        const juce::ScopedLock sl (stepLock);
        // An empty array still leaves one entry of 0, since playback takes indices modulo the
        // entry count.
        const int n = juce::jlimit (1, maxEntries, values.size());
        steps.assign ((size_t) n, 0.0f);

        for (int i = 0; i < juce::jmin (n, values.size()); ++i)
            steps[(size_t) i] = std::isfinite (values[i]) ? values[i] : 0.0f;

        publish();
    }

    // Publishes a second time, now with the curves filled in. Until then the audio thread may play
    // the entries as they were given.
    rebuildCurve();
}

// Rounds the phase down to the start of its step and converts that to an entry index. With 16
// steps and 128 entries, phase 0.3 leaves a remainder of 0.05 over 0.25, which gives entry 32.
// Phase 1.0 gives 128, which wraps to entry 0.
int SeqMod::stepIndexAt (double phase) const
{
    const juce::ScopedLock sl (stepLock);
    const int n = (int) steps.size();

    if (n <= 0 || ! std::isfinite (phase))
        return 0;

    const double w = 1.0 / (double) stepCount();
    const double r = std::fmod (phase, w);
    // A remainder that is almost a whole step means the phase sits on a step boundary and rounding
    // put it just below. Subtracting it would land one step too early, so the phase is kept.
    const double start = phase - (std::abs (r - w) < 0.00001 ? 0.0 : r);
    // The small addition keeps a product such as 31.9999999999 from being floored to 31 instead of
    // 32.
    const auto index = (juce::int64) std::floor (start * (double) n + 1.0e-9);
    return (int) (((index % n) + n) % n);
}

float SeqMod::getStepValueAt (float phase) const
{
    const juce::ScopedLock sl (stepLock);
    const int n = (int) steps.size();

    if (n <= 0 || ! std::isfinite (phase))
        return 0.0f;

    // The entry below and the entry above are blended by the fraction, and the last entry leads
    // back to the first: c = 127.25 in a list of 128 takes three quarters of entry 127 and one
    // quarter of entry 0.
    const double c = (double) n * (double) phase;
    const double f = std::floor (c);
    const auto i0 = (int) ((((juce::int64) f) % n + n) % n);
    const auto i1 = (int) ((((juce::int64) std::ceil (c)) % n + n) % n);
    const float v = steps[(size_t) i0] + (steps[(size_t) i1] - steps[(size_t) i0]) * (float) (c - f);
    return juce::jlimit (-1.0f, 1.0f, v);
}

void SeqMod::setAllSteps (float value)
{
    if (! std::isfinite (value))
        return;

    const juce::ScopedLock sl (stepLock);
    // The value is stored as given. getStepValueAt and process clamp to -1..1 when they read.
    std::fill (steps.begin(), steps.end(), value);
    publish();
}

void SeqMod::update (bool isDrawing)
{
    const juce::ScopedLock sl (stepLock);
    drawing = isDrawing;

    // Forgets the last step at the end of a drag, so the next drag does not start with a line
    // drawn from it.
    if (! isDrawing)
        lastWrittenIndex = -1;
}

// Writes one step and, during a drag, the steps skipped between two mouse positions. The index of
// this call is remembered as the starting point of the next line.
void SeqMod::setStepAt (float phase, float value)
{
    if (! std::isfinite (phase) || ! std::isfinite (value))
        return;

    {
        const juce::ScopedLock sl (stepLock);
        const int n = (int) steps.size();
        const int i = stepIndexAt (phase);
        const int p = lastWrittenIndex;

        // The index may stem from a longer list, hence the test against n before it is used.
        if (drawing && p != -1 && p != i && p < n)
        {
            const int c = std::abs (p - i);
            // More than half the list apart means the way across the end is shorter. From entry
            // 120 to 8 of 128 the distance is 112, so the line runs 16 entries upwards through 0.
            const bool wraps = c > n / 2;
            const int r = wraps ? n - c : c;
            const float e = entryOrZero (p);
            // The shorter way round: down when i lies below p without
            // wrapping, or above p across the wrap.
            const int direction = (! wraps && i < p) || (wraps && i > p) ? -1 : 1;

            // Walks entry by entry but writes to the start of the step each entry belongs to, so
            // the last entry passed in a step decides its value. Going from entry 0 at 0.0 to
            // entry 32 at 0.8 with 16 steps, entry 8 is last written at f = 15 and ends at 0.8 *
            // 15 / 32 = 0.375.
            for (int f = p, g = 0; f != i; f = (f + direction + n) % n, ++g)
            {
                const int s = stepIndexAt ((double) f / (double) n);

                // Both ends are left out: p keeps the value drawn before, and i receives the exact
                // new value after the loop.
                if (s == p || s == i)
                    continue;

                const float q = (float) g / (float) r;

                if (q < 0.0f || q > 1.0f)
                    break;

                steps[(size_t) s] = e + (value - e) * q;
            }
        }

        if (juce::isPositiveAndBelow (i, n))
            steps[(size_t) i] = value;

        lastWrittenIndex = i;
        publish();
    }

    rebuildCurve();
}

// Recomputes the entries inside the steps in place. Step starts are only read, never written, so
// the drawn values survive and repeated rebuilds give the same result.
void SeqMod::rebuildCurve()
{
    const juce::ScopedLock sl (stepLock);
    const int n = (int) steps.size();

    if (n <= 0)
        return;

    const double w = 1.0 / (double) stepCount();
    const int shape = (int) std::lround (shapeParam->getCurrentValue());
    const int dest = (int) std::lround (destParam->getCurrentValue());
    const float amt = amtParam->getCurrentValue();
    const float skewPercent = skewParam->getCurrentValue();
    const float skewNorm = juce::jlimit (0.0f, 1.0f, skewParam->getValue());
    // k is the middle control value of a quadratic curve from 0 to 1 and runs from -0.1 to 1.1. At
    // skewNorm 0.5 it is 0.5, and 2k(c - c * c) + c * c reduces to c, a straight line.
    const float k = skewNorm * 1.2f - 0.1f;
    // Runs from 0.25 to 4. At skewNorm 0.2 it is 1, which makes the power curve straight.
    const float exponent = skewNorm * 3.75f + 0.25f;

    for (int d = 0; d < n; ++d)
    {
        const double x = (double) d / (double) n;
        const double e = x - std::fmod (x, w);
        const int i0 = stepIndexAt (e);
        const int i1 = stepIndexAt (e + w);
        // The added 1 and the wrap make the last step the predecessor of step 0.
        const int ip = stepIndexAt (ModTransport::wrap (e - w + 1.0, 1.0));

        // Testing i1 matters when the steps do not divide the list evenly. With 12 steps in 128
        // entries, step 1 starts at 10.67, so its value is in entry 10, whose own phase still
        // falls into step 0. Equal indices mean the step has no entries of its own to fill, and
        // skipping them avoids a division by zero.
        if (d == i0 || d == i1 || i1 == i0)
            continue;

        const float h = entryOrZero (i0);
        float l = entryOrZero (i1);
        // The last step ends at entry 0 of the next round, which counts as n here. With 16 steps
        // in 128 entries, entry 124 gets (124 - 120) / (128 - 120) = 0.5.
        const float t = (float) (d - i0) / (float) ((i1 == 0 ? n : i1) - i0);

        switch (dest)
        {
            case prevDest: l = entryOrZero (ip); break;
            case maxDest:  l = 1.0f; break;
            case minDest:  l = -1.0f; break;
            case zeroDest: l = 0.0f; break;
            default:       break;
        }

        // Moves the target back towards the step's own value: from 0.2 towards 1.0, an amount of
        // 50 aims at 0.6, and 0 keeps the step flat.
        if (amt != 100.0f)
            l = amt / 100.0f * (l - h) + h;

        const float c = juce::jlimit (0.0f, 1.0f, t);
        float u;

        switch (shape)
        {
            // Skew scales the slope: -50 holds the step value, 0 reaches the target at the end of
            // the step, and 100 rises three times as steeply until the clamp below cuts it off.
            case linearShape: u = h + t * ((1.0f + skewPercent / 50.0f) * (l - h)); break;
            case bezierShape: u = (2.0f * k * (c - c * c) + c * c) * (l - h) + h; break;
            case quadShape:
                // Fades from the curve with control value k to the one with 1 - k as t grows,
                // which bends the two halves in opposite directions.
                u = ((2.0f * k * (c - c * c) + c * c) * (1.0f - t)
                     + (2.0f * (1.0f - k) * (c - c * c) + c * c) * t) * (l - h) + h;
                break;
            case expShape:    u = std::pow (juce::jmax (0.0f, t), exponent) * (l - h) + h; break;
            default:          u = 0.0f; break;
        }

        steps[(size_t) d] = std::isfinite (u) ? juce::jlimit (-1.0f, 1.0f, u) : 0.0f;
    }

    publish();
}

//==============================================================================
float SeqMod::getCurrentPhase (const ModState& state) const noexcept
{
    const auto& t = state.transport;
    const double len = juce::jmax (1.0 / 64.0, (double) lengthParam->getCurrentValue());

    // At 5.5 bars with a length of 2 bars, the wrap leaves 1.5 and the phase is 0.75.
    if (isSynced())
        return (float) juce::jlimit (0.0, 1.0, ModTransport::wrap (t.bars(), len) / len);

    const double g = t.samplesPerBar() * len;

    // Written as a negation so that a NaN is caught along with 0, the result of an unknown sample
    // rate.
    if (! (g > 0.0))
        return 0.0f;

    return (float) juce::jlimit (0.0, 1.0, ModTransport::wrap ((double) state.position, g) / g);
}

float SeqMod::getCurrentPhase() const
{
    const auto state = getCurrentState();
    return state != nullptr ? getCurrentPhase (*state) : 0.0f;
}

// The caller holds stepLock. The copy has at least one entry, which process relies on when it
// takes indices modulo the count. Each call allocates, so it does not belong on the audio thread.
void SeqMod::publish()
{
    const int count = juce::jlimit (1, maxEntries, (int) steps.size());
    auto copy = std::make_unique<std::vector<float>> ((size_t) count, 0.0f);
    std::copy (steps.begin(), steps.begin() + juce::jmin (count, (int) steps.size()), copy->begin());
    publishedSteps.publish (std::move (copy));
}

void SeqMod::refreshAudioCopy() noexcept
{
    // A held lock means an edit is in progress: the last copy stays.
    if (audioSteps.holdsNewest() || ! stepLock.tryEnter())
        return;

    // publish runs under the same lock, so no new copy can arrive while this one is taken.
    audioSteps.acquireNewest();
    stepLock.exit();
}

void SeqMod::process (ModState& state)
{
    if (! isEnabled() || getModType() == emptyType)
        return;

    // Done once per block, so all samples of a block come from the same entries.
    refreshAudioCopy();

    const int n = juce::jmax (0, state.blockLength);
    state.extendOutput (n);
    auto* out = state.output.data();

    const auto& t = state.transport;
    const double len = juce::jmax (1.0 / 64.0, (double) lengthParam->getCurrentValue());
    const bool synced = isSynced();
    const bool bipolar = rangeParam->getValue() != 0.0f;
    const auto& entries = *audioSteps.get();
    const int count = (int) entries.size();
    const double g = t.samplesPerBar() * len;

    // Synced: the block's song position. Free: the state's own position,
    // advancing one sample at a time.
    const bool frozen = synced || ! (g > 0.0);
    // When synced, the whole block holds the value at its starting song position. Without a usable
    // sample rate, free running stays at phase 0.
    const double fixedPhase = synced ? juce::jlimit (0.0, 1.0, ModTransport::wrap (t.bars(), len) / len) : 0.0;
    double pos = frozen ? 0.0 : ModTransport::wrap ((double) state.position, g);

    for (int k = 0; k < n; ++k)
    {
        const double phase = frozen ? fixedPhase : pos / g;
        const double c = (double) count * phase;
        const double f = std::floor (c);
        // The modulo covers a phase of exactly 1.0, where f equals count.
        const int i0 = (int) f % count;
        const int i1 = (int) std::ceil (c) % count;
        const float a = entries[(size_t) i0];
        const float v = juce::jlimit (-1.0f, 1.0f, a + (entries[(size_t) i1] - a) * (float) (c - f));

        // Unipolar output maps -1..1 to 0..1, so an entry of 0 plays as 0.5.
        out[k] = bipolar ? v : (v + 1.0f) * 0.5f;

        if (! frozen)
        {
            pos += 1.0;

            if (pos >= g)
                pos -= g;
        }
    }

    // Synced blocks leave the position alone, so free running later resumes where it stopped.
    if (! synced)
        state.position += n;

    // Taken after the position has moved, so in free running it is the phase at which the next
    // block starts.
    state.elapsed = getCurrentPhase (state);
    pushDisplayValue (state);
}

//==============================================================================
void SeqMod::readAutoData (const juce::var& data)
{
    juce::Array<float> values;
    bool replace = false;

    if (const auto* list = data.getArray(); list != nullptr && ! list->isEmpty())
    {
        // An empty list or empty text leaves this false, which keeps the current entry count.
        replace = true;

        for (const auto& v : *list)
            values.add ((float) ModRecord::toNumber (v, 0.0));
    }
    else if (data.isString() && data.toString().isNotEmpty())
    {
        replace = true;
        const auto text = data.toString();
        int start = 0;

        // Split at every blank, empty tokens included.
        for (;;)
        {
            const int blank = text.indexOfChar (start, ' ');
            const auto token = text.substring (start, blank < 0 ? text.length() : blank);
            values.add ((float) ModRecord::toNumber (juce::var (token), 0.0));

            if (blank < 0 || values.size() >= maxEntries)
                break;

            start = blank + 1;
        }
    }

    // Parsing is finished before the lock is taken, so the lock is held only for the copy.
    const juce::ScopedLock sl (stepLock);

    if (replace)
    {
        steps.assign ((size_t) juce::jlimit (1, maxEntries, values.size()), 0.0f);

        for (int i = 0; i < (int) steps.size(); ++i)
            steps[(size_t) i] = std::isfinite (values[i]) ? values[i] : 0.0f;
    }
    else
    {
        // Missing, empty text or an empty list: every entry 0, the count kept.
        std::fill (steps.begin(), steps.end(), 0.0f);
    }

    publish();
}

void SeqMod::loadState (juce::ValueTree record)
{
    AutoMod::loadState (record);

    if (! record.isValid())
        return;

    // A loading thread that was told to stop leaves here, with the remaining parameters and the
    // entries unread.
    if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->threadShouldExit())
        return;

    for (auto* p : { stepsParam.get(), shapeParam.get(), skewParam.get(), destParam.get(), amtParam.get(),
                     rangeParam.get(), syncParam.get() })
        p->readFromValueTree (record);

    // The renamed copy is added to the caller's record itself, since a ValueTree refers to shared
    // data. The \"Len\" child stays, and a second load finds \"Length\" at once.
    if (! record.getChildWithName (lengthId).isValid())
    {
        const auto len = record.getChildWithName (lenId);

        if (len.isValid())
        {
            auto copy = len.createCopy();
            juce::ValueTree renamed (lengthId);
            renamed.copyPropertiesAndChildrenFrom (copy, nullptr);
            record.appendChild (renamed, nullptr);
        }
    }

    lengthParam->readFromValueTree (record);
    readAutoData (record[autoDataId]);
    // Comes last because it needs both the parameters and the entries. It overwrites the loaded
    // values inside the steps with freshly computed ones.
    rebuildCurve();
}

void SeqMod::saveState (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { stepsParam.get(), shapeParam.get(), skewParam.get(), destParam.get(), amtParam.get(),
                     lengthParam.get(), rangeParam.get(), syncParam.get() })
        p->writeToValueTree (record);

    juce::String text;
    {
        const juce::ScopedLock sl (stepLock);
        text.preallocateBytes ((size_t) steps.size() * 9);

        for (size_t i = 0; i < steps.size(); ++i)
        {
            if (i > 0)
                text << ' ';

            const float v = steps[i];
            // Negative zero equals 0.0f, so this test writes it without a minus sign.
            text << juce::String (v == 0.0f ? 0.0 : (double) v, 4);
        }
    }

    record.setProperty (autoDataId, text, nullptr);
}
