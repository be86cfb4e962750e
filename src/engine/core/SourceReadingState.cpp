/*
 * Moves an object record between unread, read, waiting and kept while offline, and tells from its
 * flags what the next pass must redo. The end of a pass stores the placement that later checks
 * compare against. Recalculation and compare resets drop derived results but leave the loaded flag
 * alone. The functions take no lock themselves, so the caller must hold the engine's main lock.
 */
#include "engine/core/SourceReadingState.h"

namespace kvn
{

void applySuccessfulRead (SourceRecord& s, ObjectReadOutcome outcome)
{
    s.loaded = true;
    s.readComplete = true;
    s.waitingForAudio = false;
    s.contentCheckPending = false;
    s.contentKey = outcome.contentKey;
    s.lastContentKey = outcome.contentKey;

    s.lrMeasured = outcome.lrMeasured;
    s.lrResult = s.lrMeasured;
    s.lrAnalysed = outcome.stereo;
    s.lrMidSideUnanalysed = s.lrMeasured.midSideMark != 0 && !outcome.stereo;

    s.objectSpec = std::move (outcome.spectra);
    s.lrPoints = std::move (outcome.lrPoints);
    s.thumbPeaks = std::move (outcome.thumbPeaks);
    s.thumbRms = std::move (outcome.thumbRms);

    // Points gathered before this read no longer describe the audio, so the lists and their
    // validity flags go together.
    s.lrPointsLive.clear();
    s.delayPoints.clear();
    s.lrPointsValid = false;
    s.lrPointsAbsolute = false;
    s.delayPointsValid = false;
}

void withdrawSampleAccess (SourceRecord& s, std::uint32_t nowMs)
{
    s.samplesAccessible = false;

    if (s.loaded && s.readComplete)
    {
        s.keptWhileOffline = true;
        return;
    }

    s.waitingForAudio = true;
    s.loaded = false;
    noteWaitingForAudio (s, nowMs);
}

void grantSampleAccess (SourceRecord& s)
{
    s.samplesAccessible = true;
    s.waitingSinceMs = 0;

    // The offline mark alone is not enough: an object whose loaded flag was cleared meanwhile
    // falls through and is read again. The mark is used up here, so a second grant with no
    // withdrawal in between also leads to a new read.
    if (s.keptWhileOffline && s.loaded && s.readComplete)
    {
        s.waitingForAudio = false;
        s.keptWhileOffline = false;
        return;
    }

    s.loaded = false;
    s.readComplete = false;
    s.waitingForAudio = false;
    s.keptWhileOffline = false;
}

// Repeated calls keep the first time. A reading of 3000000000 is stored as -1294967296 and casts
// back unchanged; a reading of exactly 0 leaves the clock stopped until a later call.
void noteWaitingForAudio (SourceRecord& s, std::uint32_t nowMs)
{
    // The wait clock keeps the low 32 bits of the wrapping engine clock; the
    // walk compares it by unsigned difference.
    if (s.waitingSinceMs == 0)
        s.waitingSinceMs = static_cast<std::int32_t> (nowMs);
}

void markAnalysisPassEnded (SourceRecord& s)
{
    s.movedSinceAnalysis = false;

    if (!s.loaded)
        return;

    s.analysedPlacementKnown = true;
    s.analysedPosition = s.position;
    s.analysedFileStart = s.fileStart;
    s.analysedFileEnd = s.fileEnd;
    s.analysedTrack = s.track;
}

// For an object analysed at position 1000, a move to 5000 gives moved on each check; a return to
// 1000 gives backWhereAnalysed once and then unchanged, because the first report clears the flag.
PlacementCheck checkPlacement (SourceRecord& s)
{
    if (!s.analysedPlacementKnown)
        return PlacementCheck::unchanged;

    const auto atAnalysedPlace = s.position == s.analysedPosition && s.fileStart == s.analysedFileStart && s.fileEnd == s.analysedFileEnd
                                 && s.track == s.analysedTrack;

    if (!atAnalysedPlace)
    {
        s.movedSinceAnalysis = true;
        return PlacementCheck::moved;
    }

    if (!s.movedSinceAnalysis)
        return PlacementCheck::unchanged;

    s.movedSinceAnalysis = false;
    return PlacementCheck::backWhereAnalysed;
}

juce::String backWhereAnalysedLine (const SourceRecord& s)
{
    return "document: '" + s.name + "' is back where it was analysed -> no new analysis";
}

// Curves, filters and the AsMeasured references stay in place; the delay addend and the
// measurement it was computed from are dropped together.
void resetSpectralForComparePass (SourceRecord& s)
{
    s.spectralKey0 = 0;
    s.spectralKey1 = 0;
    s.measure0.reset();
    s.measure1.reset();
    s.correctionAmount0 = -1.0;
    s.correctionAmount1 = -1.0;
    s.spectralDelayAdd = 0.0;
    s.spectralDelayBasis.reset();
}

// Builds on clearForFullRecalc, which builds on clearForStartFromScratch, so whatever an inner one
// drops the outer ones drop too.
void clearForTrackRecalc (SourceRecord& s)
{
    clearForFullRecalc (s);
    s.spectralDelayAdd = 0.0;
    s.spectralDelayBasis.reset();
}

void clearForFullRecalc (SourceRecord& s)
{
    clearForStartFromScratch (s);
    // Key 0 alone voids the parent: cutParentPlacement does not use the stored placement while the
    // key is 0.
    s.cutParentKey = 0;
}

void clearForStartFromScratch (SourceRecord& s)
{
    s.settingsApplied = false;
}

bool needsRead (const SourceRecord& s) noexcept
{
    return !s.loaded || s.contentCheckPending;
}

// A pending content check alone asks for a read but not for new pairs.
bool needsPairAnalysis (const SourceRecord& s) noexcept
{
    return !s.loaded || s.movedSinceAnalysis;
}

std::optional<CutPlacement> cutParentPlacement (const SourceRecord& p) noexcept
{
    if (p.loaded)
    {
        // A loaded object that fails this test offers nothing, not even the cut parent it may have
        // recorded itself.
        if (!p.readComplete || p.contentKey == 0 || p.contentCheckPending)
            return std::nullopt;
        return CutPlacement{ p.contentKey, p.position, p.fileStart, p.fileEnd };
    }

    if (p.cutParentKey == 0)
        return std::nullopt;
    return CutPlacement{ p.cutParentKey, p.cutParentPosition, p.cutParentFileStart, p.cutParentFileEnd };
}

bool isSimpleCutPiece (const SourceRecord& piece, const SourceRecord& parent) noexcept
{
    if (piece.track != parent.track || piece.audioSource != parent.audioSource)
        return false;

    const auto p = cutParentPlacement (parent);
    if (!p)
        return false;

    // With a parent at position 10000 and file range 2000 to 8000, the offset is 8000. A piece at
    // 13000 with range 5000 to 8000 has the same offset and passes; slipped to 13500 its offset is
    // 8500 and it fails.
    return piece.fileStart >= p->fileStart && piece.position - piece.fileStart == p->position - p->fileStart
           && piece.fileStart < piece.fileEnd && piece.fileEnd <= p->fileEnd
           && !(piece.fileStart == p->fileStart && piece.fileEnd == p->fileEnd);
}

void inheritFromCutParent (SourceRecord& piece, const SourceRecord& parent)
{
    const auto p = cutParentPlacement (parent);
    if (!p)
        return;

    // No field copied in this function is written by applySuccessfulRead, so the inherited results
    // outlast the piece's own read. Measurements and filters are shared by pointer, not
    // duplicated.
    piece.curve0 = parent.curve0;
    piece.spectralKey0 = parent.spectralKey0;
    piece.measure0 = parent.measure0;
    piece.measure1 = parent.measure1;
    piece.measure0AsMeasured = parent.measure0AsMeasured;
    piece.measure1AsMeasured = parent.measure1AsMeasured;
    piece.borrowBlock0 = parent.borrowBlock0;
    piece.borrowBlock1 = parent.borrowBlock1;
    piece.curve0AtShift = parent.curve0AtShift;
    piece.curve1AtShift = parent.curve1AtShift;
    piece.spectralShift0 = parent.spectralShift0;
    piece.spectralShift1 = parent.spectralShift1;
    piece.spectralDelay = parent.spectralDelay;
    piece.useSpectralDelay = parent.useSpectralDelay;
    piece.curve0Alt = parent.curve0Alt;
    piece.curve1Alt = parent.curve1Alt;
    piece.ownCorrection1 = parent.ownCorrection1;
    piece.ownCorrection0 = parent.ownCorrection0;
    piece.donor1 = parent.donor1;
    piece.donor0 = parent.donor0;
    piece.donorKey1 = parent.donorKey1;
    piece.donorKey0 = parent.donorKey0;
    piece.curve1 = parent.curve1;
    piece.spectralKey1 = parent.spectralKey1;
    piece.curveSign = parent.curveSign;
    piece.fir0 = parent.fir0;
    piece.fir1 = parent.fir1;
    piece.correctionAmount0 = parent.correctionAmount0;
    piece.correctionAmount1 = parent.correctionAmount1;
    piece.designParamA = parent.designParamA;
    piece.designParamB = parent.designParamB;
    piece.designMode = parent.designMode;

    piece.refResult = parent.refResult;
    piece.hasObjectDelay = parent.hasObjectDelay;
    piece.objectDelay = parent.objectDelay;
    piece.objectPolarity = parent.objectPolarity;
    piece.lrState = parent.lrState;
    piece.lrInPhaseRestored = parent.lrInPhaseRestored;
    piece.ownTrim = parent.ownTrim;
    piece.trim = parent.trim;

    // Taken from p rather than from the parent's present fields, so a piece cut from a still
    // unread piece records the object that was analysed.
    piece.cutParentKey = p->key;
    piece.cutParentPosition = p->position;
    piece.cutParentFileStart = p->fileStart;
    piece.cutParentFileEnd = p->fileEnd;
}

juce::String cutPieceLine (const SourceRecord& piece)
{
    return "document: '" + piece.name
           + "' is a piece of a simple cut (same file, same placement) -> keeps the analysis of its file; only its samples are "
             "read, no pair / spectrum analysis";
}

} // namespace kvn
