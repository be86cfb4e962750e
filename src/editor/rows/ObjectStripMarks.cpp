/*
 * Turns one track's analysis results into the marks of the object strip, as pure functions that
 * keep no state between calls. The verdict takes one of two routes, delay or phase, and both
 * answer undetermined unless the object was measured. Whether an object plays moved is decided
 * separately, from the track's settings and the shift shown. The narrow-object bars reuse that
 * answer, counting per bucket the objects too small for a dot.
 */
#include "editor/rows/ObjectStripMarks.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
// How the marks read the engine's object row: the pair measurement's window
// count, lag, weak flag and verdict; the object shows a result once it was
// read and analysed. The row keeps no separate "quiet" fact: an object that
// follows the track's shift is told by its own-shift flag alone.
bool measured (const ObjectRow& o) noexcept
{
    return o.hasResult;
}

int windowCount (const ObjectRow& o) noexcept
{
    return o.objectResult.windows;
}

ObjectVerdict fromState (int state, double value, bool blocked, bool isMeasured) noexcept
{
    if (state == 2 && !blocked && isMeasured)
        return std::abs (value) <= 0.5 ? ObjectVerdict::noneNeeded : ObjectVerdict::applied;
    return ObjectVerdict::undetermined;
}

ObjectVerdict delayVerdict (const ObjectRow& o) noexcept
{
    const bool own = measured (o) && !o.movedInEditing && (o.ownShift || (o.objectResult.verdict == 2 && o.objectResult.weak == 0));
    // Without windows of its own, a stereo object is judged by its L/R measurement, and a mono one
    // stays open.
    if (windowCount (o) <= 0)
    {
        if (!isStereoObject (o))
            return ObjectVerdict::undetermined;
        return fromState (o.lrResult.verdict, o.lrResult.lag, o.lrResult.weak != 0, measured (o));
    }
    if (own)
        return fromState (2, o.shownShift, false, measured (o));
    // What gets here is unmeasured, moved in editing, weak or without verdict 2, so the answer is
    // undetermined.
    return fromState (o.objectResult.verdict, o.objectResult.lag, o.objectResult.weak != 0 || o.movedInEditing, measured (o));
}

ObjectVerdict phaseVerdict (const ObjectRow& o) noexcept
{
    if (windowCount (o) <= 0 && !isStereoObject (o))
        return ObjectVerdict::undetermined;
    const int main = o.phaseState0, lr = o.phaseState1;
    // State 1 on either side wins, and a main state of 0 defers to the L/R state. The coherence
    // follows the choice: main 0 with lr 2 gives s = 2 judged by coherence1, while main 1 is
    // judged by coherence0.
    const int s = (main == 1 || lr == 1) ? 1 : main == 0 ? lr : main;
    const double figure = (s == lr && lr != 0 && main != 1) ? o.coherence1 : o.coherence0;
    // Written as a negated comparison so that a NaN figure is rejected too.
    if (!measured (o) || !(figure >= 0.3))
        return ObjectVerdict::undetermined;
    if (s == 2)
        return ObjectVerdict::noneNeeded;
    if (s == 1)
        return ObjectVerdict::applied;
    return ObjectVerdict::undetermined;
}
} // namespace

ObjectVerdict objectVerdict (const TrackState& track, const ObjectRow& object) noexcept
{
    return track.settings.dynamicShift ? delayVerdict (object) : phaseVerdict (object);
}

bool objectMoved (const TrackState& track, const ObjectRow& object) noexcept
{
    if (track.settings.bypass)
        return false;
    const bool lrAligned = object.channels == 2 && object.lrState == 3 && track.settings.alignLR;
    const bool shiftable = track.alignment.inGroup && !track.alignment.isReference && track.shiftMeasured && !track.inPhase;
    if (shiftable && measured (object))
        return std::abs (object.shownShift) > 0.01 || lrAligned;
    return lrAligned;
}

bool showsStatusDots (const TrackState& track) noexcept
{
    const bool groupReference = track.visibleTracks >= 2 && track.alignment.inGroup && track.alignment.isReference;
    return track.analysed && !groupReference;
}

bool markedAsOtherKind (const std::vector<ObjectRow>& rows, const ObjectRow& object) noexcept
{
    const auto stereo = std::count_if (rows.begin(), rows.end(), [] (const ObjectRow& r) { return isStereoObject (r); });
    const auto other = (std::ptrdiff_t) rows.size() - stereo;
    if (stereo == 0 || other == 0)
        return false;
    const bool markStereo = stereo < other;
    return isStereoObject (object) == markStereo;
}

std::vector<NarrowBar> narrowObjectBars (const TrackState& track, const StripSpan& span, double timelineWidth)
{
    std::vector<NarrowBar> bars;
    if (!span.valid())
        return bars;
    const int lastBucket = ((int) timelineWidth) >> 4;
    std::vector<NarrowBar> buckets ((size_t) lastBucket + 1);
    for (const auto& o : track.rows)
    {
        if (o.inPassWork)
            continue;
        const auto box = objectBox (o, span, timelineWidth);
        const double x = box.left - stripLeftMargin;
        if (box.width >= 9.0f || x + box.width <= 0.0 || x >= timelineWidth)
            continue;
        // The box's centre picks the bucket. At width 799 the last index is 49, and a centre at
        // 802 would give 50, so the clamp keeps it in the vector.
        const int index = std::clamp ((int) ((box.width / 2.0 + x) / 16.0), 0, lastBucket);
        auto& b = buckets[(size_t) index];
        b.bucket = index;
        ++b.total;
        if (objectMoved (track, o))
            ++b.moved;
    }
    for (const auto& b : buckets)
        if (b.total > 0)
            bars.push_back (b);
    return bars;
}

} // namespace kvn
