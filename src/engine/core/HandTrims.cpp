/*
 * Applies trims set by hand, in samples, to a whole track or to one object, and brings the model's
 * rows into line at once. Queued values are taken out under trimQueueLock and passed to the two
 * setters, which work under mainLock. A setter clamps the value, stores it, refreshes the shown
 * rows and starts a short regroup deadline unless one is already running. An object that gets its
 * own trim also leaves the glued row it shared with other pieces. Logging and notifying come after
 * mainLock is released.
 */
#include "engine/core/AlignmentEngine.h"

#include "engine/core/ObjectRow.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

#include <algorithm>
#include <limits>

namespace kvn
{
namespace
{
constexpr std::uint32_t trimRegroupDelayMs = 120;

/** The clock value 120 ms from now; 0 means "no deadline", so a deadline
    that lands on 0 when the clock wraps moves on by one millisecond. */
std::uint32_t trimRegroupDeadline()
{
    // The sum wraps in 32 bits: a clock of 4294967176 plus 120 gives 0, which the next line turns
    // into 1.
    const auto deadline = os::millisecondCounter() + trimRegroupDelayMs;
    return deadline != 0 ? deadline : 1u;
}

juce::String threeDecimals (float value)
{
    return juce::String ((double) value, 3);
}

/** Moves the object out of the first glued row of two or more pieces that
    holds it into a one-piece row right after it; the index of that new
    row, or -1 when no glued row holds the object. */
int splitGluedPiece (std::vector<ObjectRow>& rows, ara::ARAPlaybackRegion* object)
{
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        auto& glued = rows[r];
        if (glued.gluedPieces.size() < 2)
            continue;
        const auto piece = std::find_if (glued.gluedPieces.begin(), glued.gluedPieces.end(),
                                         [object] (const GluedPiece& p) { return p.region == object; });
        if (piece == glued.gluedPieces.end())
            continue;

        // The copy keeps every field the pieces shared; only the pieces, region and times are then
        // narrowed to this object. It must be complete before the erase below, which invalidates
        // piece.
        ObjectRow single = glued;
        single.gluedPieces = { *piece };
        single.region = object;
        single.startSeconds = piece->startSeconds;
        single.lengthSeconds = piece->lengthSeconds;

        glued.gluedPieces.erase (piece);
        // A row must not be represented by an object it no longer holds. At least two pieces were
        // present, so one is left and front() is valid.
        if (glued.region == object)
            glued.region = glued.gluedPieces.front().region;
        // The remaining span is measured anew, since the piece taken out may have been its first
        // or last. Pieces at 0-2, 3-4 and 8-10 s without the third leave start 0 and length 4.
        double start = std::numeric_limits<double>::max(), end = std::numeric_limits<double>::lowest();
        for (const auto& p : glued.gluedPieces)
        {
            start = std::min (start, p.startSeconds);
            end = std::max (end, p.startSeconds + p.lengthSeconds);
        }
        glued.startSeconds = start;
        glued.lengthSeconds = end - start;

        // Inserting may move the rows in memory, so glued must not be used after this.
        rows.insert (rows.begin() + (std::ptrdiff_t) r + 1, std::move (single));
        return (int) r + 1;
    }
    return -1;
}
} // namespace

// Swapping with empty maps empties the queue in one short step, and trimQueueLock is released
// before the setters take mainLock. Track trims go first, so an object without its own trim logs
// the new track value as its old one.
void AlignmentEngine::applyQueuedTrims()
{
    std::map<ara::ARARegionSequence*, float> trackTrims;
    std::map<std::pair<ara::ARARegionSequence*, ara::ARAPlaybackRegion*>, float> objectTrims;
    {
        const juce::ScopedLock lock (trimQueueLock);
        trackTrims.swap (queuedTrackTrims);
        objectTrims.swap (queuedObjectTrims);
    }
    for (const auto& [track, trim] : trackTrims)
        setTrackTrim (track, trim);
    for (const auto& [key, trim] : objectTrims)
        setObjectTrim (key.first, key.second, trim);
}

// Does nothing for an unknown track, or when the clamped value equals the present one, so pushing
// against the limit causes no log line and no regroup.
void AlignmentEngine::setTrackTrim (ara::ARARegionSequence* track, float trimSamples)
{
    juce::String name;
    float oldTrim = 0.0f, newTrim = 0.0f;
    {
        const juce::ScopedLock lock (mainLock);
        const auto it = tracks.find (track);
        if (it == tracks.end())
            return;
        auto& state = it->second;
        oldTrim = state.settings.manualTrim;
        newTrim = clampHandTrim (trimSamples, state.sampleRate);
        if (newTrim == oldTrim)
            return;
        state.settings.manualTrim = newTrim;
        refreshRowTrims (track);
        // A running deadline is not pushed back: trims at 1000 and 1050 ms both leave it at 1120,
        // so steady dragging cannot postpone it forever.
        if (regroupDeadlineMs == 0)
            regroupDeadlineMs = trimRegroupDeadline();
        name = state.name;
    }
    logLine ("trim '" + name + "': " + threeDecimals (oldTrim) + " -> " + threeDecimals (newTrim) + " smp");
    triggerAsyncUpdate();
    notify();
}

// Gives one object a trim of its own. Unlike the track setter it goes on when the value is
// unchanged, because setting ownTrim already detaches the object from the track's trim.
void AlignmentEngine::setObjectTrim (ara::ARARegionSequence* track, ara::ARAPlaybackRegion* object, float trimSamples)
{
    juce::String name;
    float oldTrim = 0.0f, newTrim = 0.0f;
    {
        const juce::ScopedLock lock (mainLock);
        const auto trackIt = tracks.find (track);
        const auto objectIt = objects.find (object);
        // The object must also lie on the given track, as a queued request may be older than the
        // object's present place.
        if (trackIt == tracks.end() || objectIt == objects.end() || objectIt->second.track != track)
            return;
        auto& state = trackIt->second;
        auto& source = objectIt->second;

        oldTrim = source.ownTrim ? source.trim : state.settings.manualTrim;
        newTrim = clampHandTrim (trimSamples, state.sampleRate);
        source.ownTrim = true;
        source.trim = newTrim;

        // The split comes before the loop below, which finds rows by region: a piece inside a
        // glued row need not be that row's region. An object already alone gives -1, which needs
        // no handling.
        splitGluedPiece (state.rows, object);
        const auto suffix = gluedRowSuffix();
        for (auto& row : state.rows)
        {
            if (row.region != object)
                continue;
            row.name = source.name;
            if (const auto* rowSource = findRowSource (objects, track, row, suffix))
                fillRowFromResult (*rowSource, row);
        }

        refreshRowTrims (track);
        if (regroupDeadlineMs == 0)
            regroupDeadlineMs = trimRegroupDeadline();
        name = source.name;
    }
    logLine ("trim object '" + name + "' (1 piece(s), other objects of the track unchanged): " + threeDecimals (oldTrim) + " -> "
             + threeDecimals (newTrim) + " smp");
    triggerAsyncUpdate();
    notify();
}

// Takes no lock itself; both setters call it while holding mainLock.
void AlignmentEngine::refreshRowTrims (ara::ARARegionSequence* track)
{
    const auto trackIt = tracks.find (track);
    if (trackIt == tracks.end())
        return;
    auto& state = trackIt->second;
    for (auto& row : state.rows)
    {
        // A glued row shows the trim of its first piece, which is why a piece with a differing
        // trim needs a row of its own.
        auto* object = row.gluedPieces.empty() ? row.region : row.gluedPieces.front().region;
        const auto objectIt = objects.find (object);
        if (objectIt == objects.end())
            continue;
        row.shownTrim = rowShownTrim (objectIt->second, state.settings, state.sampleRate);
        row.ownTrim = objectIt->second.ownTrim;
    }
}

} // namespace kvn
