/*
 * Checks the value behaviour of the two large records, TrackState and SourceRecord. Copying either
 * must duplicate its own lists and texts, while the measurements and filters behind shared
 * pointers stay common to all copies. Code that works on a copy can therefore change it without
 * touching the source, and copying does not duplicate the shared data.
 */
#include "engine/core/TrackState.h"

#include "RecordTestSupport.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

TEST (TrackState, DefaultRecordHasTheDocumentedDefaults)
{
    const TrackState t;
    EXPECT_EQ (t.alignment.group, -1);
    EXPECT_EQ (t.alignment.polarity, 1);
    EXPECT_EQ (t.alignment.via, -1);
    EXPECT_FALSE (t.alignment.isReference || t.alignment.inGroup);
    EXPECT_TRUE (t.alignment.path.empty());
    EXPECT_EQ (t.polarity, 1);
    EXPECT_EQ (t.linkPolarity, 1);
    EXPECT_EQ (t.lrPolarity, 1);
    EXPECT_EQ (t.lrReferenceChannel, 1);
    EXPECT_EQ (t.bandInUse, -1);
    EXPECT_EQ (t.liveProgress, -1.0);
    EXPECT_EQ (t.lrLiveProgress, -1.0);
    EXPECT_EQ (t.sampleRate, 48000.0);
    // Both pair results start with polarity 1 and marked weak, with no frames behind them.
    for (const auto* r : { &t.refPair, &t.bestPair })
    {
        EXPECT_EQ (r->polarity, 1);
        EXPECT_EQ (r->weak, 1);
        EXPECT_EQ (r->frames, 0);
    }
    EXPECT_EQ (t.settings, TrackSettings());
    EXPECT_EQ (t.settings.group, -1);
    EXPECT_TRUE (t.rows.empty());
    EXPECT_FALSE (t.analysed || t.audioMissing || t.waitTimedOut || t.waitingForHost);
    EXPECT_EQ (t.liveFlags, (std::array<bool, 3>{}));
}

TEST (TrackState, CopiesAreDeepButShareTheRowsCurves)
{
    TrackState a;
    a.name = "Snare";
    a.alignment.path = { 2, 3 };
    a.rangeList = { { 0, 48000 } };
    ObjectRow row;
    row.name = "Snare.wav";
    row.thumbPeaks = { 0.5f };
    // The pointee is const, so no copy can change the curve through its pointer and sharing it
    // does not tie the copies together.
    row.measure0 = std::make_shared<const PhaseMeasure>();
    a.rows.push_back (row);

    auto b = a;
    b.rows[0].name = "changed";
    b.rows[0].thumbPeaks.push_back (0.1f);
    b.alignment.path.push_back (4);
    b.rangeList.clear();

    EXPECT_EQ (a.rows[0].name, "Snare.wav");
    EXPECT_EQ (a.rows[0].thumbPeaks.size(), 1u);
    EXPECT_EQ (a.alignment.path.size(), 2u);
    EXPECT_EQ (a.rangeList.size(), 1u);
    // Compares the pointers, not the contents: the copied row refers to the same measurement.
    EXPECT_EQ (b.rows[0].measure0, a.rows[0].measure0);

    TrackState moved = std::move (b);
    EXPECT_EQ (moved.rows.size(), 1u);
    // Assigning the whole record gives every field a defined value again, whatever the move left
    // in it.
    b = a; // a moved-from record stays usable
    EXPECT_EQ (b.name, "Snare");
}

TEST (SourceRecord, CopiesShareFiltersAndCurvesButNotTheirOwnData)
{
    SourceRecord a;
    a.fir0 = std::make_shared<const PhaseFir>();
    a.measure0 = std::make_shared<const PhaseMeasure>();
    a.curve0.phase.assign (4097, 0.25);
    a.lrPoints = { { 1.0, 2.0 } };

    auto b = a;
    EXPECT_EQ (b.fir0, a.fir0);
    EXPECT_EQ (b.measure0, a.measure0);
    // Two owners, a and b; a deep copy of the filter would leave the count at 1.
    EXPECT_EQ (a.fir0.use_count(), 2);

    b.curve0.phase[5] = 1.0;
    b.lrPoints.clear();
    EXPECT_EQ (a.curve0.phase[5], 0.25);
    EXPECT_EQ (a.lrPoints.size(), 1u);

    // The vector may reallocate while it grows, moving or copying its records. No owner may be
    // left over from that: 2 plus 9 elements makes 11, and clearing brings it back to 2.
    std::vector<SourceRecord> grown;
    for (int i = 0; i < 9; ++i)
        grown.push_back (a);
    EXPECT_EQ (a.fir0.use_count(), 11);
    grown.clear();
    EXPECT_EQ (a.fir0.use_count(), 2);
}

} // namespace
} // namespace kvn
