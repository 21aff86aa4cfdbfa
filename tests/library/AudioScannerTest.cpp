/*
 * Writes real audio files, lets the library scan them, and checks which tree each file lands in
 * and with what properties. ScanRig ties a temporary media folder to a library; its scan call adds
 * the folder and waits for the scanner thread, after which find and count read the shared trees
 * under the library's lock. Files therefore have to be written before the scan that should see
 * them. One test runs a scanner by hand to control when it stops, and another adds single files
 * without a scan.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "library/AudioScanner.h"
#include "library/LibraryManager.h"
#include "tests/core/ScopedTempFolder.h"

namespace
{
// A low rate keeps minute-long files small: 60 seconds are 480000 samples. The lengths used here
// also give whole sample counts, such as 59.9 * 8000 = 479200.
constexpr double testRate = 8000.0;

// Writes numSamples of a quiet sine in the format of the file's extension.
bool writeAudio (const juce::File& file, juce::int64 numSamples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr || ! file.getParentDirectory().createDirectory())
        return false;

    // A juce::FileOutputStream on an existing file starts at its end, so without this a second
    // write would be appended to the first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    // Takes 16 bits where the format offers them, otherwise the last depth it lists, because a
    // writer is not created for a depth the format does not support.
    const int bits = format->getPossibleBitDepths().contains (16) ? 16 : format->getPossibleBitDepths().getLast();
    // The writer takes the stream over only if it is created. Until then the unique_ptr keeps it,
    // so the failing return below still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), testRate, 1, bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> block (1, 4000);

    for (juce::int64 done = 0; done < numSamples;)
    {
        // The last block may be short: 479200 samples are 119 blocks of 4000 and one of 3200. The
        // minimum is taken in 64 bits before narrowing, so a long remainder cannot overflow the
        // int.
        const auto n = (int) std::min<juce::int64> (block.getNumSamples(), numSamples - done);

        for (int i = 0; i < n; ++i)
            block.setSample (0, i, 0.25f * std::sin ((float) (done + i) * 0.05f));

        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;

        done += n;
    }

    return true;
}

// Member order matters: media and library are built from temp's folder, and on destruction the
// library goes first, while its folder still exists.
struct ScanRig
{
    ScanRig() : library (temp.folder.getChildFile ("Library"))
    {
        library.waitUntilLoaded (5000);
    }

    juce::File file (const juce::String& relative) const { return media.getChildFile (relative); }

    bool scan()
    {
        // Adding the folder is also what starts the scan, so calling this again on the same folder
        // scans it again.
        library.addScanDirectory (media);
        return library.waitForScan (20000);
    }

    juce::ValueTree find (const juce::String& treeName, const juce::File& f)
    {
        const juce::ScopedLock sl (library.getLock());
        // For "Grainbox" the presets tree is the "Samples" tree itself, so its parent is the root
        // that holds "Samples" and "Tracks" side by side. A file that is not there gives an
        // invalid tree.
        const auto tree = library.getPresetsTree ("Grainbox").getParent().getChildWithName (treeName);
        return tree.getChildWithProperty ("path", f.getFullPathName());
    }

    int count (const juce::String& treeName)
    {
        const juce::ScopedLock sl (library.getLock());
        return library.getPresetsTree ("Grainbox").getParent().getChildWithName (treeName).getNumChildren();
    }

    ScopedTempFolder temp { "AudioScannerTest" };
    juce::File media = temp.folder.getChildFile ("Media");
    LibraryManager library;
};
} // namespace

TEST (AudioScanner, UnderSixtySecondsIsASampleFromSixtyATrackInEveryFormat)
{
    ScanRig rig;

    struct Case
    {
        const char* extension;
        double seconds;
        const char* tree;
    };

    // Each format is tried just below and exactly at the limit: 479200 samples make a sample and
    // 480000 a track, so the limit itself belongs to the tracks.
    const Case cases[] = {
        { ".wav", 59.9, "Samples" }, { ".wav", 60.0, "Tracks" },
        { ".aiff", 59.9, "Samples" }, { ".aiff", 60.0, "Tracks" },
        { ".flac", 59.9, "Samples" }, { ".flac", 60.0, "Tracks" },
        { ".ogg", 59.9, "Samples" }, { ".ogg", 60.0, "Tracks" },
        { ".wav", 0.5, "Samples" }, { ".wav", 61.25, "Tracks" },
    };

    for (const auto& c : cases)
    {
        const auto f = rig.file ("Loops/" + juce::String (c.seconds) + "s" + c.extension);
        ASSERT_TRUE (writeAudio (f, juce::roundToInt (c.seconds * testRate))) << f.getFileName();
    }

    ASSERT_TRUE (rig.scan());

    for (const auto& c : cases)
    {
        const auto f = rig.file ("Loops/" + juce::String (c.seconds) + "s" + c.extension);
        SCOPED_TRACE (f.getFileName());
        const auto node = rig.find (c.tree, f);
        ASSERT_TRUE (node.isValid());
        // Checks the opposite tree too, since a file entered in both would pass the check above.
        EXPECT_FALSE (rig.find (juce::String (c.tree) == "Samples" ? "Tracks" : "Samples", f).isValid());
        EXPECT_NEAR ((double) node["length"], c.seconds, 0.01);
        EXPECT_EQ ((double) node["duration"], (double) node["length"]);
        // The artist is the name of the folder the file lies in.
        EXPECT_EQ (node["artist"].toString(), "Loops");
        EXPECT_EQ (node["name"].toString(), f.getFileNameWithoutExtension());
        EXPECT_EQ (node["source"].toString(), f.getFullPathName());
        EXPECT_EQ (node["originalFile"].toString(), f.getFullPathName());
    }
}

TEST (AudioScanner, PreviewsQuenvixFilesAndNonAudioAreSkipped)
{
    ScanRig rig;
    // Pairs that differ in one detail: an upper-case "_P" ending is entered and a lower-case one
    // skipped, and a file directly in "Quenvix" is skipped while one in a folder below it is
    // entered.
    const auto entered = { "Kicks/kick_P.wav", "Quenvix/Deeper/in sub-folder.wav", "Kicks/kick #2.wav" };
    const auto skipped = { "Kicks/kick_p.wav", "Quenvix/direct.wav" };

    for (const auto* name : entered)
        ASSERT_TRUE (writeAudio (rig.file (name), 800));

    for (const auto* name : skipped)
        ASSERT_TRUE (writeAudio (rig.file (name), 800));

    // The extension is right but the content is not audio, so the scanner has to open the file to
    // reject it.
    ASSERT_TRUE (rig.file ("Kicks/notes.wav").replaceWithText ("not audio"));

    ASSERT_TRUE (rig.scan());

    for (const auto* name : entered)
        EXPECT_TRUE (rig.find ("Samples", rig.file (name)).isValid()) << name;

    for (const auto* name : skipped)
        EXPECT_FALSE (rig.find ("Samples", rig.file (name)).isValid()) << name;

    EXPECT_FALSE (rig.find ("Samples", rig.file ("Kicks/notes.wav")).isValid());

    // A number sign leaves the title, not the name.
    const auto hash = rig.find ("Samples", rig.file ("Kicks/kick #2.wav"));
    EXPECT_EQ (hash["title"].toString(), "kick 2");
    EXPECT_EQ (hash["filename"].toString(), "kick 2");
    EXPECT_EQ (hash["name"].toString(), "kick #2");
    EXPECT_EQ (hash["artist"].toString(), "Kicks");
}

TEST (AudioScanner, ScanningAgainKeepsOneNodeAndItsFirstLength)
{
    ScanRig rig;
    const auto f = rig.file ("Kicks/kick.wav");
    ASSERT_TRUE (writeAudio (f, 8000));
    ASSERT_TRUE (rig.scan());
    ASSERT_TRUE (rig.find ("Samples", f).isValid());
    const auto samplesBefore = rig.count ("Samples");

    // Longer now; rescanned: one node, its length as first seen.
    ASSERT_TRUE (writeAudio (f, 16000));
    ASSERT_TRUE (rig.scan());
    EXPECT_EQ (rig.count ("Samples"), samplesBefore);
    EXPECT_NEAR ((double) rig.find ("Samples", f)["length"], 1.0, 0.001);
}

TEST (AudioScanner, AStopEndsTheScanAtTheNextFile)
{
    ScanRig rig;

    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE (writeAudio (rig.file ("Many/s" + juce::String (i) + ".wav"), 800));

    ASSERT_TRUE (rig.library.waitForScan (20000));
    const auto before = rig.count ("Samples");

    // Built by hand on the rig's library, whose own scan was never given this folder, so a rise in
    // the count comes from this scanner.
    AudioScanner scanner (rig.library, { rig.media.getFullPathName() });
    {
        // The scanner blocks on its first entry while the lock is held here;
        // the stop comes before the lock is free.
        const juce::ScopedLock sl (rig.library.getLock());
        scanner.startThread();
        juce::Thread::sleep (200);
        // The lock has to be released before the wait below, or the scanner could never get past
        // its first entry and the wait would time out.
        scanner.signalThreadShouldExit();
    }

    EXPECT_TRUE (scanner.waitForThreadToExit (5000));
    // One new node is allowed because the entry that was waiting for the lock may still be
    // finished.
    EXPECT_LE (rig.count ("Samples") - before, 1);
}

TEST (AudioScanner, LongNamesAreCutKeepingAShortTail)
{
    ScanRig rig;
    // 143 characters, 15 more than the title may have. The title is cut from this, while the name
    // keeps the full stem.
    const auto longStem = juce::String::repeatedString ("a", 140) + ".v2";
    const auto f = rig.file ("Long/" + longStem + ".wav");
    ASSERT_TRUE (writeAudio (f, 800));

    const auto node = rig.library.addSampleFile (f);
    ASSERT_TRUE (node.isValid());
    const auto title = node["title"].toString();
    EXPECT_EQ (title.length(), 128);
    EXPECT_TRUE (title.endsWith (".v2"));
    EXPECT_EQ (node["name"].toString(), longStem);

    // A file that does not exist gives an invalid tree and not an empty record.
    EXPECT_FALSE (rig.library.addSampleFile (rig.file ("missing.wav")).isValid());
    EXPECT_FALSE (rig.library.addTrackFile (rig.file ("missing.wav")).isValid());
}

namespace
{
// A silent MPEG-1 Layer III stream (128 kbit/s, 44.1 kHz, mono) of whole
// frames of 1152 samples; padded frames keep the stream's average frame size.
bool writeSilentMp3 (const juce::File& file, int numFrames)
{
    juce::MemoryOutputStream out;
    const double frameBytes = 144.0 * 128000.0 / 44100.0;

    for (int i = 0; i < numFrames; ++i)
    {
        // The exact frame is 417.96 bytes. Frame 0 ends at 417 and stays unpadded; frame 1 ends at
        // 835, which is 418 more, and is padded. Rounding the running total this way keeps the
        // error below one byte however long the stream is.
        const bool padded = (juce::int64) ((i + 1) * frameBytes) - (juce::int64) (i * frameBytes) > 417;
        const juce::uint8 header[] = { 0xff, 0xfb, (juce::uint8) (0x90 | (padded ? 0x02 : 0x00)), 0xc0 };
        out.write (header, sizeof (header));
        // The header counts as part of the frame, so 413 or 414 zero bytes follow it.
        out.writeRepeatedByte (0, (size_t) (padded ? 418 : 417) - sizeof (header));
    }

    return file.getParentDirectory().createDirectory() && file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

TEST (AudioScanner, Mp3FilesAreSortedByLengthToo)
{
    ScanRig rig;
    // 2293 frames: 59.9 s; 2297 frames: 60.005 s.
    ASSERT_TRUE (writeSilentMp3 (rig.file ("Mp3/short.mp3"), 2293));
    // The fewest whole frames that reach sixty seconds: 2646000 samples are needed, and 2296
    // frames give 2644992.
    ASSERT_TRUE (writeSilentMp3 (rig.file ("Mp3/long.mp3"), 2297));
    ASSERT_TRUE (rig.scan());

    EXPECT_TRUE (rig.find ("Samples", rig.file ("Mp3/short.mp3")).isValid());
    EXPECT_TRUE (rig.find ("Tracks", rig.file ("Mp3/long.mp3")).isValid());
    EXPECT_NEAR ((double) rig.find ("Samples", rig.file ("Mp3/short.mp3"))["length"], 59.9, 0.05);
}
