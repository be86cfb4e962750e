#pragma once

#include "engine/core/SourceRecord.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kvn
{

// How the reading state of an object record moves. The document walk, the
// sample-access notifications, the analysis pass, the compare pass and the
// recalculation requests change the records only through these functions, so
// the rules that decide whether an object is read or analysed again live in
// one place. Every function is called under the engine's main lock.

/** What one successful read of an object delivers. */
struct ObjectReadOutcome
{
    /** Checksum of the analysed samples. */
    std::uint64_t contentKey = 0;
    /** The L/R measurement of the read. */
    RobustResult lrMeasured;
    /** The read found exactly two channels. */
    bool stereo = false;
    /** The accumulated L/R spectra. */
    std::shared_ptr<const SpecAccum> spectra;
    /** {window centre from the object's start, L/R lag} per confident window. */
    std::vector<std::pair<double, double>> lrPoints;
    std::vector<float> thumbPeaks;
    std::vector<float> thumbRms;
};

/** A read succeeded: the object is loaded and complete, stops waiting, takes
    the new content key and the read's L/R measurement (into lrMeasured and
    lrResult), spectra, points and thumbnail, and drops the live point lists
    and their flags. */
void applySuccessfulRead (SourceRecord& s, ObjectReadOutcome outcome);

/** The host withdrew sample access from the object's source at engine time
    nowMs. A loaded, complete object keeps its analysis (keptWhileOffline);
    any other starts to wait for its audio and counts as unread. */
void withdrawSampleAccess (SourceRecord& s, std::uint32_t nowMs);

/** The host granted sample access again. An object kept while offline stops
    waiting and is not read again; any other is read again. */
void grantSampleAccess (SourceRecord& s);

/** A walk found the object waiting for audio: starts its wait clock when it
    is not running. */
void noteWaitingForAudio (SourceRecord& s, std::uint32_t nowMs);

/** An analysis pass ended: the object is where it was analysed; a loaded
    object remembers its present placement as the analysed one. */
void markAnalysisPassEnded (SourceRecord& s);

/** What a walk's placement check found. */
enum class PlacementCheck
{
    unchanged,
    /** The object is away from its analysed placement (movedSinceAnalysis now set). */
    moved,
    /** It was moved and is back exactly where it was analysed (flag cleared);
        the walk logs backWhereAnalysedLine. */
    backWhereAnalysed
};

/** Compares the present placement (position, file range, track) with the
    analysed one and updates movedSinceAnalysis. Nothing happens while no
    analysed placement is known. */
PlacementCheck checkPlacement (SourceRecord& s);

/** "document: '<name>' is back where it was analysed -> no new analysis". */
juce::String backWhereAnalysedLine (const SourceRecord& s);

/** A compare pass of the object's track starts over its spectral results:
    keys 0, amounts -1, measurements released, spectral delay addend 0. */
void resetSpectralForComparePass (SourceRecord& s);

/** Recalculating the object's track: settings copy, cut parent and spectral
    delay addend are dropped. */
void clearForTrackRecalc (SourceRecord& s);

/** Recalculating everything: settings copy and cut parent are dropped. */
void clearForFullRecalc (SourceRecord& s);

/** Starting from scratch: the settings copy is dropped. */
void clearForStartFromScratch (SourceRecord& s);

/** The analysis pass reads the object again. */
bool needsRead (const SourceRecord& s) noexcept;

/** The analysis pass measures the object's pairs again. */
bool needsPairAnalysis (const SourceRecord& s) noexcept;

/** The placement of a possible cut parent: its key and where it lies. */
struct CutPlacement
{
    std::uint64_t key = 0;
    std::int64_t position = 0;
    std::int64_t fileStart = 0;
    std::int64_t fileEnd = 0;
};

/** The placement an object offers as the parent of cut pieces: its present
    placement and content key when it is loaded (and then complete, with a
    content key and no pending content check), else its own cut-parent
    placement when it has one; nothing otherwise. */
std::optional<CutPlacement> cutParentPlacement (const SourceRecord& parent) noexcept;

/** The piece is a piece of a simple cut of the parent: same track and audio
    source, its file range inside the parent's with the same timeline offset
    (position - fileStart), non-empty, and not the parent's whole range. */
bool isSimpleCutPiece (const SourceRecord& piece, const SourceRecord& parent) noexcept;

/** Gives a cut piece the analysis of its parent: the spectral block (curves,
    keys, measurements, filters, amounts, design values), refResult, the
    object delay and polarity, the L/R state and the hand trim, and records
    the parent's placement and key as its cut parent. Does nothing when the
    parent offers no placement. */
void inheritFromCutParent (SourceRecord& piece, const SourceRecord& parent);

/** "document: '<name>' is a piece of a simple cut (same file, same placement)
    -> keeps the analysis of its file; only its samples are read, no pair /
    spectrum analysis". */
juce::String cutPieceLine (const SourceRecord& piece);

} // namespace kvn
