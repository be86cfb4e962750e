/*
 * Drives buildThumbnails through a host-backed engine with a test clock, then checks the column
 * functions on their own. Fixture tests put a sample buffer in a source, lay objects over it, run
 * the builder and read back the object's thumbPeaks, the log and the engine's thumbnail maps.
 * Those maps carry over between runs, so the later expectations in a test depend on its earlier
 * runs. The column tests fill a ThumbnailBuckets sample by sample or in bulk and compare the
 * columns that come out.
 */
#include "engine/core/ObjectThumbnails.h"

#include "PairTestSupport.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvn
{
namespace
{
using test::bufferOf;

class ThumbnailBuilder : public test::HostEngineTest
{
protected:
    /** One run, as the engine thread makes them, 2 s after the previous one. */
    void run()
    {
        // The builder does nothing when called less than 2000 ms after its previous run, so
        // without this step a second run() in a test would have no effect.
        clock.advanceMs (2000);
        buildThumbnails (engine);
    }

    os::TestClock clock{ 100000 };
    // Base classes are constructed before members, so host can already be used in this
    // initialiser.
    int track = host.addTrack ("Drums");
};

TEST_F (ThumbnailBuilder, ObjectsOfOneSpanShareAMemoEntryAndRowsGetTheColumns)
{
    std::vector<float> samples (48000, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (i % 100) / 100.0f;
    const int source = addSource ("snare.wav", bufferOf ({ samples }));
    auto& first = addObject (track, source, 0.0, 1.0, 0.0, "Snare 1");
    {
        // Rows are changed under mainLock. The new row carries just the region, so the builder has
        // to match it to the object by that.
        const juce::ScopedLock lock (engine.mainLock);
        ObjectRow row;
        row.region = first.region;
        engine.tracks[first.track].rows.push_back (row);
    }
    run();
    EXPECT_EQ (first.thumbPeaks.size(), 256u);
    EXPECT_EQ (engine.tracks[first.track].rows[0].thumbPeaks, first.thumbPeaks);
    EXPECT_EQ (engine.thumbnails.size(), 1u);
    EXPECT_EQ (logLinesWith ("thumbnails: built 1 object waveform(s) by a light read (256 columns x 4 slices, "), 1u);
    // After a finished run the phase is back at 0 and the progress at -1.
    EXPECT_EQ (engine.phaseCode.load(), 0);
    EXPECT_EQ (engine.progress.load(), -1.0);

    // A second region over the same stretch is served from the memo without a read.
    const int readsBefore = host.getNumReads (source);
    // It lies at 4 s on the track but covers the same second of the source, so it shares the memo
    // entry. first is read again below, so its reference has to survive this add.
    auto& second = addObject (track, source, 4.0, 1.0, 0.0, "Snare 2");
    run();
    EXPECT_EQ (second.thumbPeaks, first.thumbPeaks);
    EXPECT_EQ (host.getNumReads (source), readsBefore);
    EXPECT_EQ (logLinesWith ("thumbnails: 1 object waveform(s) taken from the thumbnail memo"), 1u);
}

TEST_F (ThumbnailBuilder, RunsAtMostEveryTwoSeconds)
{
    const int source = addSource ("a.wav", bufferOf ({ std::vector<float> (1000, 0.5f) }));
    auto& s = addObject (track, source, 0.0, 1000.0 / 48000.0, 0.0, "A");
    clock.advanceMs (2000);
    buildThumbnails (engine);
    // Emptying the peaks and the tried set makes the object due again, while the memo in
    // engine.thumbnails stays for the last call to draw on.
    s.thumbPeaks.clear();
    engine.thumbnailsTried.clear();
    clock.advanceMs (1999);
    buildThumbnails (engine);
    EXPECT_TRUE (s.thumbPeaks.empty());
    // This completes exactly 2000 ms since the build, so the limit is inclusive. It also shows
    // that the refused call at 1999 ms did not restart the wait.
    clock.advanceMs (1);
    buildThumbnails (engine);
    EXPECT_EQ (s.thumbPeaks, engine.thumbnails.begin()->second.thumbPeaks); // from the memo
}

TEST_F (ThumbnailBuilder, ATinyObjectFillsEveryColumnFromItsFewSamples)
{
    std::vector<float> samples (100);
    // A rising ramp from 0.01 to 1.0. With 100 samples for 256 columns, sample 99 lands in column
    // 99 * 256 / 100 = 253, so columns 254 and 255 must take their value from it.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.01f * (float) (i + 1);
    const int source = addSource ("tiny.wav", bufferOf ({ samples }));
    auto& s = addObject (track, source, 0.0, 100.0 / 48000.0, 0.0, "Tiny");
    run();
    ASSERT_EQ (s.thumbPeaks.size(), 256u);
    EXPECT_FLOAT_EQ (s.thumbPeaks.back(), 1.0f);
    // Columns hold the square root of the peak: 0.01 becomes 0.1, while 1.0 at the other end stays
    // 1.0.
    EXPECT_FLOAT_EQ (s.thumbPeaks.front(), std::sqrt (0.01f));
}

TEST_F (ThumbnailBuilder, FailingSpansAreTriedFiveTimesAndSilentOnesOnce)
{
    const int bad = addSource ("bad.wav", bufferOf ({ std::vector<float> (4800, 0.5f) }));
    const int quiet = addSource ("quiet.wav", bufferOf ({ std::vector<float> (4800, 0.0f) }));
    host.faultsOf (bad).failReads = true;
    auto& failing = addObject (track, bad, 0.0, 0.1, 0.0, "Bad");
    addObject (track, quiet, 0.0, 0.1, 0.0, "Quiet");
    run();
    EXPECT_EQ (logLinesWith (" M samples, "), 1u);
    EXPECT_EQ (logLinesWith ("s), 1 not readable now, 1 silent"), 1u);
    // Six runs in all with the first one: runs two to five retry the failing span, and the sixth
    // must leave it alone.
    for (int i = 0; i < 5; ++i)
        run();
    EXPECT_EQ (logLinesWith ("s), 1 not readable now"), 5u); // four retries, then the span is left alone
    EXPECT_EQ (logLinesWith ("1 silent"), 1u);
    EXPECT_TRUE (failing.thumbPeaks.empty());
    EXPECT_EQ (engine.thumbnailFailures.begin()->second, 5);
}

TEST (ThumbnailColumns, GapsAreInterpolatedAndTheRmsStaysBelowThePeaks)
{
    ThumbnailBuckets buckets;
    const float one = 1.0f, quarter = 0.25f;
    // With a length of 256 the position is the column, so this fills column 10 and the next call
    // column 20.
    accumulateThumbnailBuckets (buckets, &one, 1, 256, 10);
    accumulateThumbnailBuckets (buckets, &quarter, 1, 256, 20);
    std::vector<float> peaks, rms;
    finishThumbnail (buckets, peaks, &rms);
    ASSERT_EQ (peaks.size(), 256u);
    EXPECT_FLOAT_EQ (peaks[0], 1.0f);                // before the first filled column
    // Interpolation comes before the root: (1 + 0.25) / 2 = 0.625, then sqrt. Averaging the
    // finished values 1 and 0.5 would give 0.75 instead.
    EXPECT_FLOAT_EQ (peaks[15], std::sqrt (0.625f)); // half way between 1 and 0.25
    EXPECT_FLOAT_EQ (peaks[255], 0.5f);              // after the last: sqrt (0.25)
    for (size_t i = 0; i < 256; ++i)
        EXPECT_LE (rms[i], peaks[i]);

    ThumbnailBuckets silent;
    const float tiny = 1e-7f;
    accumulateThumbnailBuckets (silent, &tiny, 1, 10);
    // Filled beforehand to show that a silent result clears old columns. The RMS output is
    // optional and is left out here.
    peaks = { 1.0f };
    finishThumbnail (silent, peaks, nullptr);
    EXPECT_TRUE (peaks.empty());
}

TEST (ThumbnailColumns, EverySampleGoesToTheColumnOfItsPositionWhateverTheLengthAndOffset)
{
    struct Case
    {
        std::int64_t count, length, offset;
    };
    // Lengths below, at and between multiples of the columns, reads that
    // start before the object, in its middle and past its end, and none.
    for (const auto& c : { Case{ 1000, 1000, 0 }, Case{ 100, 100, 0 }, Case{ 7, 7, 0 }, Case{ 513, 513, 0 }, Case{ 4000, 100000, 96001 },
                           Case{ 3001, 48000, 12345 }, Case{ 600, 600, -300 }, Case{ 900, 500, 0 }, Case{ 300, 1, 0 }, Case{ 50, 0, 0 },
                           Case{ 256, 256, 256 }, Case{ 0, 100, 0 } })
    {
        SCOPED_TRACE (::testing::Message() << c.count << " samples of " << c.length << " from " << c.offset);
        std::vector<float> samples ((size_t) c.count);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin (0.37f * (float) i) * (1.0f + (float) (i % 11));

        ThumbnailBuckets walked, oneByOne;
        accumulateThumbnailBuckets (walked, samples.data(), c.count, c.length, c.offset);
        // The reference places each sample by itself: position * 256 / length, clamped to 0..255.
        // For 600 samples from -300, the first gives -128 and goes to column 0, the last gives
        // 127. A length of 0 counts as 1, so sample 0 goes to column 0 and the rest to column 255.
        for (std::int64_t i = 0; i < c.count; ++i)
            addThumbnailSample (oneByOne,
                                (int) std::clamp<std::int64_t> (((c.offset + i) * thumbnailColumns) / std::max<std::int64_t> (c.length, 1),
                                                                0, thumbnailColumns - 1),
                                samples[(size_t) i]);
        EXPECT_EQ (walked.count, oneByOne.count);
        EXPECT_EQ (walked.peak, oneByOne.peak);
        // The sums are compared exactly, so the bulk walk has to add the squares in sample order;
        // another order could round differently.
        EXPECT_EQ (walked.sumSquares, oneByOne.sumSquares);
    }
}

TEST_F (ThumbnailBuilder, NoReaderIsMadeForAnObjectTheHostRemovedAfterTheJobsWereCollected)
{
    const int a = addSource ("a.wav", bufferOf ({ std::vector<float> (48000, 0.25f) }));
    const int b = addSource ("b.wav", bufferOf ({ std::vector<float> (48000, 0.5f) }));
    auto& first = addObject (track, a, 0.0, 1.0, 0.0, "A");
    auto& second = addObject (track, b, 2.0, 1.0, 0.0, "B");
    // Copied out now because the hook below may erase the object, after which the reference second
    // would dangle.
    auto* secondRegion = second.region;
    auto* secondSource = second.audioSource;

    // The host removes the other object while the builder reads outside the lock.
    std::vector<std::pair<ara::ARAAudioSource*, bool>> opened;
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        const juce::ScopedLock lock (engine.mainLock);
        bool inModel = false;
        // Looked up before the erase below, so it tells whether the source still had an object
        // when its reader was asked for.
        for (const auto& [region, object] : engine.objects)
            inModel = inModel || object.audioSource == source;
        opened.emplace_back (source, inModel);
        // Whichever source is opened first, the other object goes, so the test does not depend on
        // the order of the jobs.
        engine.objects.erase (source == secondSource ? first.region : secondRegion);
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };
    run();

    // Two jobs were collected but one reader may be made. The assertion stops the test here if
    // there was none, as front() needs an element.
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_TRUE (opened.front().second) << "a reader was made for a source whose object had gone";
}

} // namespace
} // namespace kvn
