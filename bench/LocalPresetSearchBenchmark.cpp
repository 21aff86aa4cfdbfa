// The browser's local preset search over 1,000 presets (a search must answer
// within 100 ms): the deep copy the search takes, then the walk.
#include "BenchmarkMain.h"

#include "core/Constants.h"
#include "library/LocalPresetSearch.h"

namespace
{
juce::ValueTree makePresets (int count)
{
    juce::ValueTree presets ("Pixelgrind");
    const char* words[] = { "Warm", "Dust", "Crush", "Hiss", "Tape", "Grit", "Lo-Fi", "Glass" };

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree e ("Preset");
        // Name, pack and last tag step through the words at different speeds, so they combine
        // differently: preset 20 is "Tape 20" in pack "Crush" with the last tag "Lo-Fi".
        e.setProperty ("name", juce::String (words[i % 8]) + " " + juce::String (i), nullptr);
        e.setProperty ("pack", words[(i / 8) % 8], nullptr);
        e.setProperty ("tags", "bits, noise, " + juce::String (words[(i / 3) % 8]), nullptr);
        e.setProperty ("producer", "Marrow", nullptr);
        e.setProperty ("path", userPresetsFolder.getChildFile ("Pixelgrind/Core/p" + juce::String (i) + ".fx").getFullPathName(), nullptr);
        presets.appendChild (e, nullptr);
    }

    return presets;
}

void LocalPresetSearch_ThousandPresets (benchmark::State& state)
{
    // Built before the loop, so the timing covers copying and searching but not building the tree.
    const auto presets = makePresets (1000);
    const juce::String texts[] = { "tape", "", "no such preset" };
    // The benchmark's argument is the index here, so the DenseRange below has to stay within these
    // three texts.
    const auto& text = texts[state.range (0)];

    for (auto _ : state)
    {
        int matches = 0;
        const auto copy = presets.createCopy();
        // The callback sums pack name lengths, so the total is not a number of presets; it gives
        // the walk a result that depends on what it found.
        LocalPresetSearch::findPresets (copy, text, {}, [&] (const juce::String& pack, const juce::ValueTree&) { matches += pack.length(); });
        benchmark::DoNotOptimize (matches);
    }

    state.SetLabel (text.isEmpty() ? "every preset" : text.toStdString());
}
BENCHMARK (LocalPresetSearch_ThousandPresets)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return benchsupport::runWithFramework (argc, argv, "pixelgrind-bench-search");
}
