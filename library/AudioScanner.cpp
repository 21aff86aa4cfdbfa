/*
 * Sorts the audio files below the given folders into samples and tracks on a background thread,
 * opening each file just long enough to measure it.
 */
#include "library/AudioScanner.h"

#include "library/LibraryManager.h"

AudioScanner::AudioScanner (LibraryManager& m, juce::StringArray f)
    : juce::Thread ("Audio Scanner"), manager (m), folders (std::move (f))
{
}

AudioScanner::~AudioScanner()
{
    signalThreadShouldExit();
    // Waits without a time limit, because run uses the folders and the manager until it returns.
    // The manager must outlive this object.
    waitForThreadToExit (-1);
}

juce::int64 AudioScanner::wholeSeconds (const juce::AudioFormatReader& reader)
{
    if (reader.sampleRate <= 0.0)
        return 0;

    return (juce::int64) ((double) reader.lengthInSamples / reader.sampleRate);
}

void AudioScanner::run()
{
    const auto wildcard = manager.getAudioFormats().getWildcardForAllFormats();

    for (const auto& path : folders)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (path), true, wildcard,
                                                                juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        {
            if (threadShouldExit())
            {
                // Also set on an early exit, so the flag means that the scan has ended, not that
                // it covered everything.
                finished = true;
                return;
            }

            scanFile (entry.getFile());
        }
    }

    finished = true;
}

void AudioScanner::scanFile (const juce::File& file)
{
    if (file.getParentDirectory().getFileName() == "Quenvix")
        return;

    if (file.getFileNameWithoutExtension().endsWith ("_p"))
        return;

    juce::int64 seconds = 0;
    {
        // The inner block closes the reader before the manager is given the file.
        std::unique_ptr<juce::AudioFormatReader> reader (manager.getAudioFormats().createReaderFor (file));

        if (reader == nullptr)
            return;

        seconds = wholeSeconds (*reader);
    }

    // 59.9 seconds counts as 59 and makes a sample, exactly 60 a track.
    if (seconds >= trackSeconds)
        manager.addTrackFile (file);
    else
        manager.addSampleFile (file);
}
