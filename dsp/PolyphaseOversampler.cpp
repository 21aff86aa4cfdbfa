/*
 * Doubles and halves the sample rate with two-path allpass filters whose coefficients are designed
 * at construction. processUp fills the internal buffer, the caller may work on it there, and
 * processDown filters it, or another block at the higher rate, back down. Both split the channels
 * into groups and hand each group to a loop compiled for its width and section counts, with a
 * scalar loop for other counts. Filter states are loaded before and stored after each block, so
 * consecutive blocks join without a seam. prepare has to come first, since it sets the sizes that
 * blocks are clamped to.
 */
#include "dsp/PolyphaseOversampler.h"

namespace
{
// The allpass coefficients as the framework's oversampling stage orders
// them: the direct path's, then the delayed path's after its pure delay.
std::vector<float> designCoefficients (float transitionWidth, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;

    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    // Element 0 is the pure delay, so the sections start at 1. The delay itself comes from the odd
    // output slot on the way up and from the carried odd value on the way down.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return coefficients;
}

// Channels side by side: one in a float, two in the first elements of a
// vector (the same arithmetic on each element as on a float).
#if defined (__GNUC__)
typedef float FloatVector __attribute__ ((vector_size (16)));
#else
using FloatVector = float; // no vectors: one channel at a time
#endif

// Channels run side by side in one vector (1 without vectors).
constexpr int maxLanes = (int) (sizeof (FloatVector) / sizeof (float));

// The lanes for the channels left: 4, 2 or 1.
inline int lanesFor (int channelsLeft) noexcept
{
    // Three channels run as 2 then 1, six as 4 then 2. Where FloatVector is a plain float,
    // maxLanes is 1 and so is the result.
    return channelsLeft >= 4 && maxLanes >= 4 ? 4 : (channelsLeft >= 2 && maxLanes >= 2 ? 2 : 1);
}

inline void setLane (float& v, int, float x) noexcept { v = x; }
inline float getLane (float v, int) noexcept { return v; }

#if defined (__GNUC__)
// Compiled only for a real vector type; with FloatVector as an alias of float these would redefine
// the two functions above.
inline void setLane (FloatVector& v, int lane, float x) noexcept { v[lane] = x; }
inline float getLane (const FloatVector& v, int lane) noexcept { return v[lane]; }
#endif

// Adding a scalar to a zero vector spreads it over all elements, and the same expression also
// compiles for a plain float.
template <typename Value>
inline Value splat (float x) noexcept { return Value {} + x; }

// One first-order allpass section at the lower rate.
template <typename Value>
inline Value allpass (Value alpha, Value input, Value& state) noexcept
{
    // One state stands in for both the previous input and the previous output. With alpha 0.5 and
    // state 0, an input of 1 gives 0.5 and leaves 1 - 0.25 = 0.75, which is the output for a
    // following 0.
    const Value output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

inline void snapToZero (float* states, int n) noexcept
{
    // Clears tiny states between blocks so a decaying tail does not linger in the slow denormal
    // range. The test is negated so that NaN, for which both comparisons are false, is zeroed too.
    for (int i = 0; i < n; ++i)
        if (! (states[i] < -1.0e-8f || states[i] > 1.0e-8f))
            states[i] = 0.0f;
}

// Up: each input sample through the direct path gives the even output
// sample, through the delayed path the odd one. Lanes are channels run side
// by side; the section counts are constants so the states stay in registers.
template <typename Value, int direct, int delayed, int lanes>
void upLanes (const float* coefficients, const float* const* in, float* const* out, float* const* states, int n) noexcept
{
    constexpr auto sections = (size_t) (direct + delayed);
    Value c[sections], s[sections];

    for (size_t k = 0; k < sections; ++k)
    {
        c[k] = splat<Value> (coefficients[k]);

        // Memory holds one row of sections per channel; this turns it around so that each vector
        // holds the same section of all lanes.
        for (int l = 0; l < lanes; ++l)
            setLane (s[k], l, states[l][k]);
    }

    for (int i = 0; i < n; ++i)
    {
        Value x {};

        for (int l = 0; l < lanes; ++l)
            setLane (x, l, in[l][i]);

        Value even = x;

        for (int k = 0; k < direct; ++k)
            even = allpass (c[k], even, s[k]);

        Value odd = x;

        for (int k = direct; k < direct + delayed; ++k)
            odd = allpass (c[k], odd, s[k]);

        for (int l = 0; l < lanes; ++l)
        {
            // Slot 2i + 1 lies one higher-rate sample after 2i, which supplies the delayed path's
            // pure delay. Allpass sections pass a constant at unity gain, so a steady 1 settles to
            // 1 in both slots without make-up gain.
            out[l][2 * i] = getLane (even, l);
            out[l][2 * i + 1] = getLane (odd, l);
        }
    }

    for (size_t k = 0; k < sections; ++k)
        for (int l = 0; l < lanes; ++l)
            states[l][k] = getLane (s[k], l);
}

// Down: the even samples through the direct path plus the odd ones through
// the delayed path, one sample apart, halved.
template <typename Value, int direct, int delayed, int lanes>
void downLanes (const float* coefficients, const float* const* in, float* const* out, float* const* states,
                float* delays, int n) noexcept
{
    constexpr auto sections = (size_t) (direct + delayed);
    Value c[sections], s[sections], d {};

    for (size_t k = 0; k < sections; ++k)
    {
        c[k] = splat<Value> (coefficients[k]);

        for (int l = 0; l < lanes; ++l)
            setLane (s[k], l, states[l][k]);
    }

    // The first output sample of this block needs the last odd-path result of the previous one.
    for (int l = 0; l < lanes; ++l)
        setLane (d, l, delays[l]);

    const auto half = splat<Value> (0.5f);

    for (int i = 0; i < n; ++i)
    {
        Value even {}, odd {};

        for (int l = 0; l < lanes; ++l)
        {
            setLane (even, l, in[l][2 * i]);
            setLane (odd, l, in[l][2 * i + 1]);
        }

        for (int k = 0; k < direct; ++k)
            even = allpass (c[k], even, s[k]);

        for (int k = direct; k < direct + delayed; ++k)
            odd = allpass (c[k], odd, s[k]);

        // d still holds the odd result of the pair before, so it must be used before it is
        // replaced. For a steady 1 this gives (1 + 1) * 0.5 = 1.
        const Value y = (d + even) * half;
        d = odd;

        for (int l = 0; l < lanes; ++l)
            out[l][i] = getLane (y, l);
    }

    for (size_t k = 0; k < sections; ++k)
        for (int l = 0; l < lanes; ++l)
            states[l][k] = getLane (s[k], l);

    for (int l = 0; l < lanes; ++l)
        delays[l] = getLane (d, l);
}

// Any other section counts (not those of the design in use): one sample at a time.
void upAnyCount (const std::vector<float>& c, const float* in, float* out, float* s, int n) noexcept
{
    const int sections = (int) c.size();
    // The direct path takes the extra section of an odd count: 7 splits into 4 and 3, 6 into 3 and
    // 3, matching the template arguments used below.
    const int direct = sections - sections / 2;

    for (int i = 0; i < n; ++i)
    {
        float x = in[i];

        for (int k = 0; k < direct; ++k)
            x = allpass (c[(size_t) k], x, s[k]);

        out[2 * i] = x;
        // The delayed path starts from the input again, not from the direct path's result.
        x = in[i];

        for (int k = direct; k < sections; ++k)
            x = allpass (c[(size_t) k], x, s[k]);

        out[2 * i + 1] = x;
    }
}

void downAnyCount (const std::vector<float>& c, const float* in, float* out, float* s, float& delay, int n) noexcept
{
    const int sections = (int) c.size();
    const int direct = sections - sections / 2;

    for (int i = 0; i < n; ++i)
    {
        float x = in[2 * i];

        for (int k = 0; k < direct; ++k)
            x = allpass (c[(size_t) k], x, s[k]);

        const float directOut = x;
        x = in[2 * i + 1];

        for (int k = direct; k < sections; ++k)
            x = allpass (c[(size_t) k], x, s[k]);

        out[i] = (delay + directOut) * 0.5f;
        delay = x;
    }
}
} // namespace

// Transition widths are relative to the sample rate, so the design holds at any rate and prepare
// need not repeat it.
PolyphaseOversampler::PolyphaseOversampler()
    : upCoefficients (designCoefficients (0.05f, -90.0f)),
      downCoefficients (designCoefficients (0.06f, -75.0f))
{
}

void PolyphaseOversampler::prepare (int channels, int maximumBlockSize)
{
    numChannels = juce::jmax (1, channels);
    capacity = juce::jmax (1, maximumBlockSize);

    buffer.setSize (numChannels, 2 * capacity);
    upState.setSize (numChannels, (int) upCoefficients.size());
    downState.setSize (numChannels, (int) downCoefficients.size());
    downDelay.assign ((size_t) numChannels, 0.0f);

    channelPointers.resize ((size_t) numChannels);

    // setSize may move the storage, so the pointers are collected after it; ones taken from
    // getBuffer before prepare may no longer be valid.
    for (int c = 0; c < numChannels; ++c)
        channelPointers[(size_t) c] = buffer.getWritePointer (c);

    reset();
}

void PolyphaseOversampler::reset() noexcept
{
    buffer.clear();
    upState.clear();
    downState.clear();
    // Left alone, an old delay would leak into the first output sample of the new signal.
    std::fill (downDelay.begin(), downDelay.end(), 0.0f);
}

void PolyphaseOversampler::processUp (const float* const* input, int numSamples) noexcept
{
    // The buffer has room for 2 * capacity samples a channel, so a longer block is cut and the
    // rest of its input is not read.
    const int n = juce::jlimit (0, capacity, numSamples);
    auto* const* states = upState.getArrayOfWritePointers();
    // The fixed loops index exactly 4 + 3 coefficients and states, so they run only when the
    // design yields seven.
    const bool designed = upCoefficients.size() == 7;

    auto* const* out = channelPointers.data();

    for (int c = 0; c < numChannels;)
    {
        const int lanes = designed ? lanesFor (numChannels - c) : 1;

        if (! designed)
            upAnyCount (upCoefficients, input[c], out[c], states[c], n);
        else if (lanes == 4)
            upLanes<FloatVector, 4, 3, 4> (upCoefficients.data(), input + c, out + c, states + c, n);
        else if (lanes == 2)
            upLanes<FloatVector, 4, 3, 2> (upCoefficients.data(), input + c, out + c, states + c, n);
        else
            upLanes<float, 4, 3, 1> (upCoefficients.data(), input + c, out + c, states + c, n);

        c += lanes;
    }

    for (int c = 0; c < numChannels; ++c)
        snapToZero (states[c], upState.getNumSamples());
}

void PolyphaseOversampler::processDown (float* const* output, int numSamples) noexcept
{
    // Pass the same numSamples as to processUp, so that exactly the samples it wrote are read.
    processDown (channelPointers.data(), output, numSamples);
}

void PolyphaseOversampler::processDown (const float* const* input, float* const* output, int numSamples) noexcept
{
    const int n = juce::jlimit (0, capacity, numSamples);
    auto* const* states = downState.getArrayOfWritePointers();
    // The down filter runs three sections in each path, hence six here.
    const bool designed = downCoefficients.size() == 6;

    for (int c = 0; c < numChannels;)
    {
        const int lanes = designed ? lanesFor (numChannels - c) : 1;
        // Points at the group's first channel, so lane l updates the delay of channel c + l.
        auto* delays = downDelay.data() + c;

        if (! designed)
            downAnyCount (downCoefficients, input[c], output[c], states[c], *delays, n);
        else if (lanes == 4)
            downLanes<FloatVector, 3, 3, 4> (downCoefficients.data(), input + c, output + c, states + c, delays, n);
        else if (lanes == 2)
            downLanes<FloatVector, 3, 3, 2> (downCoefficients.data(), input + c, output + c, states + c, delays, n);
        else
            downLanes<float, 3, 3, 1> (downCoefficients.data(), input + c, output + c, states + c, delays, n);

        c += lanes;
    }

    for (int c = 0; c < numChannels; ++c)
        snapToZero (states[c], downState.getNumSamples());
}
