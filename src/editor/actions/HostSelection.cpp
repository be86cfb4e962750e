/*
 * Turns the host's selection, clicks in the object strip and the play cursor into one target
 * object per track, and derives what the read-out and the graphs show from that target. A
 * selection is copied into plain values, logged and stored in shared records; each track row later
 * matches those records against its own objects. Matching goes by region address first and by time
 * where that fails, over one flat list of spans, so numbers, labels and lookups agree. Stored
 * regions are bare addresses, so a document's records have to be dropped when it closes.
 * Selections and clicks are stamped in seconds on the same clock, as their order decides between
 * them.
 */
#include "editor/actions/HostSelection.h"

#include "editor/texts/TrackReadings.h"
#include "engine/core/AlignmentEngine.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <cmath>

namespace kvn::actions
{
namespace
{
constexpr double repeatWindowMs = 1000.0;
// Limits the names in the log line only; every non-null region is still stored.
constexpr int namedRegions = 6;

// The rounding also decides which log lines count as equal: starts of 1.2341 and 1.2344 both read
// 1.234.
juce::String seconds3 (double s)
{
    return juce::String (s, 3);
}

// Numbers follow start time, not row order, and objects with equal starts share a number: starts
// 0, 5, 5, 9 give 1, 2, 2, 4. The label is the row's name cut before the glued suffix, so all
// pieces of a glued row carry the same label.
FoundObject found (const TrackState& track, const std::vector<ObjectSpan>& spans, std::size_t index)
{
    const auto& span = spans[index];
    FoundObject f;
    f.region = span.region;
    f.number = 1;
    for (const auto& other : spans)
        f.number += other.startSeconds < span.startSeconds ? 1 : 0;
    const auto& name = track.rows[span.row].name;
    const auto cut = name.indexOf (gluedRowSuffix());
    f.label = cut >= 0 ? name.substring (0, cut) : name;
    return f;
}

/** The row whose region, or one of whose glued pieces' regions, is the region. */
const ObjectRow* rowHolding (const TrackState& track, RegionKey region)
{
    // Without this guard a null region would match a row or piece that has no region itself.
    if (region == nullptr)
        return nullptr;
    for (const auto& row : track.rows)
    {
        if (row.region == region)
            return &row;
        for (const auto& piece : row.gluedPieces)
            if (piece.region == region)
                return &row;
    }
    return nullptr;
}

struct Candidate
{
    FoundObject object;
    WheelTargetKind kind = WheelTargetKind::none;
};

// Tries the selected regions by address, then the range start, then the selected starts by time.
// The last step lets a selection made on another track pick the object lying at the same time on
// this one. Of several selected objects on this track the one with the lowest number wins,
// whatever the host's order.
FoundObject hostCandidate (const TrackState& track, const HostSelectionRecord& last)
{
    FoundObject best;
    for (const auto region : last.regions)
        if (const auto f = objectByRegion (track, region); f.region != nullptr && (best.region == nullptr || f.number < best.number))
            best = f;
    if (best.region != nullptr)
        return best;
    // A time range counts only when no region is selected. The small offset lets a start that
    // rounding left just before an object's edge still land in that object, not in the one before
    // it.
    if (last.regions.empty() && last.rangeStart >= 0.0)
        if (auto f = objectAtTime (track, last.rangeStart + 0.0001); f.region != nullptr)
            return f;
    for (const auto start : last.regionStarts)
        if (auto f = objectAtTime (track, start + 0.001); f.region != nullptr)
            return f;
    return {};
}

// The clicked time comes first because it can tell the pieces of a glued row apart; the region is
// the fallback when no object lies there any more.
FoundObject clickCandidate (const TrackState& track, const ClickedObject& click)
{
    if (auto f = objectAtTime (track, click.time); f.region != nullptr)
        return f;
    // A glued row is listed by its pieces and not by its own region, so its first piece stands for
    // it here.
    if (const auto* row = rowHolding (track, click.region))
        return objectByRegion (track, row->gluedPieces.empty() ? (RegionKey) row->region : (RegionKey) row->gluedPieces.front().region);
    return {};
}

// Reads the held fields together with wheelTarget, so the caller must have brought both up to date
// first.
juce::String wheelLine (const WheelTargetState& row, std::size_t count, const juce::String& hostName)
{
    if (count < 2)
        return {};
    if (row.wheelTarget == nullptr)
        return translate (
                   "Объект не выбран: колесо двигает всю дорожку. Выделите объект в Samplitude или щёлкните по нему в полоске объектов.")
            .replace ("Samplitude", hostName);
    juce::String suffix;
    if (row.heldKind == WheelTargetKind::hostSelection)
        suffix = translate (" выделен в Samplitude").replace ("Samplitude", hostName);
    else if (row.heldKind == WheelTargetKind::stripClick)
        suffix = translate (" выбран щелчком в полоске объектов");
    else
        suffix = translate (" под курсором");
    return translate ("Колесо двигает объект ") + juce::String (row.heldNumber) + translate (" из ") + juce::String ((int) count)
           + juce::String::fromUTF8 (": «") + row.heldLabel + juce::String::fromUTF8 ("»,") + suffix;
}
} // namespace

HostSelectionInput selectionInputOf (const ara::ARAViewSelection& selection, const void* document)
{
    HostSelectionInput in;
    for (const auto* region : selection.getPlaybackRegions())
    {
        if (region == nullptr)
        {
            // The empty entry is kept so that the logged object count matches the host's list.
            in.regions.push_back ({});
            continue;
        }
        in.regions.push_back (
            { region, juce::String::fromUTF8 (region->getName() != nullptr ? region->getName() : ""), region->getStartInPlaybackTime() });
    }
    in.trackCount = (int) selection.getRegionSequences().size();
    if (const auto* range = selection.getTimeRange())
    {
        in.hasTimeRange = true;
        in.rangeStart = range->start;
        in.rangeDuration = range->duration;
    }
    in.document = document;
    return in;
}

HostSelectionRecords& hostSelectionRecords()
{
    static HostSelectionRecords records;
    return records;
}

bool storeHostSelection (HostSelectionRecords& records, const HostSelectionInput& selection, double nowMs)
{
    HostSelectionRecord next;
    next.stamp = nowMs / 1000.0;
    next.document = selection.document;
    juce::String detail;
    for (const auto& entry : selection.regions)
    {
        if (entry.region == nullptr)
            continue;
        next.regions.push_back (entry.region);
        next.regionStarts.push_back (entry.startSeconds);
        if ((int) next.regions.size() <= namedRegions)
            detail << " '" << entry.name << "' @" << seconds3 (entry.startSeconds) << " s";
    }
    if (selection.hasTimeRange)
    {
        next.rangeStart = selection.rangeStart;
        detail << " time " << seconds3 (selection.rangeStart) << " +" << seconds3 (selection.rangeDuration) << " s";
    }

    // The host's own counts, empty entries included.
    const auto line = "host selection: " + juce::String ((int) selection.regions.size()) + " object(s), "
                      + juce::String (selection.trackCount) + " track(s)" + detail;
    // A suppressed repeat does not move lastLineMs, so the window runs from the last written line:
    // equal selections at 0, 600 and 1200 ms are written, counted, and written again with "(+1
    // identical before)".
    if (line == records.lastLine && nowMs - records.lastLineMs <= repeatWindowMs)
    {
        ++records.suppressed;
        return false;
    }
    logLine (records.suppressed > 0 ? line + " (+" + juce::String (records.suppressed) + " identical before)" : line);
    // Kept without the repeat count, otherwise the next identical selection would not compare
    // equal.
    records.lastLine = line;
    records.lastLineMs = nowMs;
    records.suppressed = 0;

    // An empty selection is logged but leaves the previous one in force, so deselecting in the
    // host does not clear the target.
    if (next.regions.empty() && next.rangeStart < 0.0)
        return false;
    records.last = std::move (next);
    return true;
}

void forgetDocument (HostSelectionRecords& records, const void* document)
{
    if (records.last.document == document)
        records.last = HostSelectionRecord{};
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    for (auto it = records.clicked.begin(); it != records.clicked.end();)
        it = it->second.document == document ? records.clicked.erase (it) : std::next (it);
}

std::vector<ObjectSpan> objectSpans (const TrackState& track)
{
    std::vector<ObjectSpan> spans;
    for (std::size_t i = 0; i < track.rows.size(); ++i)
    {
        const auto& row = track.rows[i];
        if (row.gluedPieces.empty())
            spans.push_back ({ row.region, row.startSeconds, row.lengthSeconds, i });
        else
            for (const auto& piece : row.gluedPieces)
                spans.push_back ({ piece.region, piece.startSeconds, piece.lengthSeconds, i });
    }
    return spans;
}

FoundObject objectByRegion (const TrackState& track, RegionKey region)
{
    if (region == nullptr)
        return {};
    const auto spans = objectSpans (track);
    // Counts down with an unsigned index: the test comes before the decrement, so index 0 is
    // visited and an empty list ends at once.
    for (std::size_t i = spans.size(); i-- > 0;)
        if (spans[i].region == region)
            return found (track, spans, i);
    return {};
}

FoundObject objectAtTime (const TrackState& track, double t)
{
    if (t < 0.0)
        return {};
    const auto spans = objectSpans (track);
    std::optional<std::size_t> best;
    // The end is exclusive, so adjoining objects never both match. With spans 0 to 10 and 4 to 6,
    // a time of 5 finds the second and 6 the first.
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (spans[i].startSeconds <= t && t < spans[i].startSeconds + spans[i].lengthSeconds
            && (!best || spans[i].startSeconds > spans[*best].startSeconds))
            best = i;
    if (!best || spans[*best].region == nullptr)
        return {};
    return found (track, spans, *best);
}

bool wheelTargetText (WheelTargetState& row, juce::String& wheelText, const TrackState& track, TrackKey trackKey,
                      const HostSelectionRecords& records, double playCursorSeconds, double nowSeconds, const juce::String& hostName)
{
    const auto count = objectSpans (track).size();
    Candidate choice;
    // With fewer than two objects the choice stays empty and the wheel acts on the whole track.
    if (count >= 2)
    {
        // An input that finds no object on this track drops out, whatever its stamp: an older
        // click still wins over a newer selection that matches nothing here.
        const auto host = hostCandidate (track, records.last);
        FoundObject click;
        double clickStamp = -1.0;
        if (const auto it = records.clicked.find (trackKey); it != records.clicked.end())
        {
            click = clickCandidate (track, it->second);
            clickStamp = it->second.stamp;
        }
        // The later of the host's selection and the strip click wins; an equal stamp goes to the host.
        if (host.region != nullptr && !(click.region != nullptr && records.last.stamp < clickStamp))
            choice = { host, WheelTargetKind::hostSelection };
        else if (click.region != nullptr)
            choice = { click, WheelTargetKind::stripClick };
        else if (const auto cursor = objectAtTime (track, playCursorSeconds); cursor.region != nullptr)
            choice = { cursor, WheelTargetKind::playCursor };
    }

    // A hold on the whole track (null target) is kept as well. A hold on an object ends early once
    // no row or piece of the track has that region.
    const bool held = row.holdUntil > nowSeconds && (row.heldTarget == nullptr || rowHolding (track, row.heldTarget) != nullptr);
    if (!held)
    {
        row.heldTarget = choice.object.region;
        row.heldNumber = choice.object.number;
        row.heldKind = choice.kind;
        row.heldLabel = choice.object.label;
    }
    // Compared before the assignment below. Only the target counts: the text may change, say from
    // selection to play cursor, while this stays false.
    const bool changed = row.wheelTarget != row.heldTarget;
    row.wheelTarget = row.heldTarget;
    wheelText = wheelLine (row, count, hostName);
    return changed;
}

ReadoutValues readoutValues (const TrackState& track, TrackKey trackKey, RegionKey wheelTarget, const PendingTrim& pending, bool dragging,
                             double readoutOffset)
{
    const auto* target = rowHolding (track, wheelTarget);
    ReadoutValues v;
    // The order of the tests matters. A pending trim for the whole track does not cover a target
    // row with a trim of its own, while one for any piece of a glued row applies to the whole row,
    // since its pieces share one trim.
    if (dragging)
        v.trim = readoutOffset;
    else if (pending.track != trackKey)
        v.trim = target != nullptr ? (double) target->shownTrim : (double) track.settings.manualTrim;
    else if ((target != nullptr && pending.region == wheelTarget) || (target == nullptr && pending.region == nullptr))
        v.trim = readoutOffset; // the read-out sent this trim itself
    else if (target == nullptr)
        v.trim = pending.value;
    else if (pending.region == nullptr)
        v.trim = target->ownTrim ? (double) target->shownTrim : pending.value;
    else if (rowHolding (track, pending.region) == target)
        v.trim = pending.value;
    else
        v.trim = target->shownTrim;

    const bool stereo = isStereoTrack (track);
    const bool standsAlone = !inGroup (track) || track.settings.group == -2 || trackCount (track) < 2;
    const auto lrShift = track.lrShift;
    // Tested before the target row, so lrState 3 on a track standing alone shows lrShift even with
    // an object targeted; lrState 2 gets it further down, only without a target.
    if (stereo && track.analysed && track.lrState == 3 && standsAlone)
        v.delay = lrShift;
    else if (target != nullptr)
        v.delay = target->shownShift;
    else if (track.analysed && trackCount (track) >= 2 && inGroup (track) && !isReference (track) && isAligned (track)
             && !(stereo && (track.lrState == 2 || track.lrState == 3) && track.settings.group == -2))
    {
        // With no target, an aligned group member shows the largest magnitude among its loaded
        // rows, curve extremes included.
        double largest = 0.0, lowPlusHigh = 0.0;
        for (const auto& row : track.rows)
            if (row.loaded)
            {
                largest = std::max ({ largest, std::abs (row.delayCurveMin), std::abs (row.delayCurveMax), std::abs (row.shownShift) });
                lowPlusHigh += row.delayCurveMin + row.delayCurveMax;
            }
        // The sign comes from the track's shift, or from the sum of the extremes when that is
        // zero. With shift 0 and one row of minimum -30, maximum 12 and shown shift -20, the
        // largest is 30, the sum -18 and the result -30.
        const auto sign = track.shift != 0.0 ? track.shift : lowPlusHigh;
        v.delay = sign < 0.0 ? -largest : largest;
    }
    else if (stereo && track.analysed && (track.lrState == 2 || track.lrState == 3) && standsAlone)
        v.delay = lrShift;
    else
        v.delay = isAligned (track) ? track.shift : 0.0;
    return v;
}

std::optional<RegionKey> shownObjectChoice (const TrackState& track, RegionKey wheelTarget, RegionKey current)
{
    // Returns nothing when the target's row is already shown, so the caller sees a value only for
    // a real switch.
    if (const auto* row = rowHolding (track, wheelTarget); row != nullptr && row->region != nullptr)
        return row->region == current ? std::nullopt : std::optional<RegionKey> (row->region);
    if (track.rows.empty())
        return std::nullopt;
    const ObjectRow* currentRow = nullptr;
    for (const auto& row : track.rows)
        if (row.region == current)
            currentRow = &row;
    // A current region that is null or no longer a row passes this test and may be replaced below.
    if (currentRow != nullptr && !currentRow->ownTrim)
        return std::nullopt;
    const auto plain = std::find_if (track.rows.begin(), track.rows.end(), [] (const ObjectRow& r) { return !r.ownTrim; });
    const bool anyOwn = std::any_of (track.rows.begin(), track.rows.end(), [] (const ObjectRow& r) { return r.ownTrim; });
    if (!anyOwn || plain == track.rows.end() || plain->region == nullptr || plain->region == current)
        return std::nullopt;
    return plain->region;
}

} // namespace kvn::actions
