#pragma once

#include "engine/core/AraForward.h"

#include <cstdint>
#include <vector>

namespace kvn
{
class AlignmentEngine;
class DocumentController;
struct WindowState;
} // namespace kvn

namespace kvn::actions
{

// What the window asks of the analysis when the user wants a new analysis,
// wants to stop one or wants to start over. None of these analyses anything:
// each changes the engine's model and flags under its mainLock, logs one
// line and wakes the engine thread, which then runs the pass. Message thread.

/** Asks for a pass that keeps the hand settings and reads again only the
    objects that are not sound (not read, no content key, no thumbnail, or
    stereo without its in-file L/R measurement); every cached pair is set
    aside for a stop to put back. Stops a running pass first, the new one
    then starting at once. Returns the objects read again. Takes mainLock
    itself, twice. */
std::int32_t recalculateAll (AlignmentEngine& engine);

/** Drops every object measurement and reads every object with sample
    access again; the pair cache is set aside. Returns the objects read again. */
std::int32_t recalculateFull (AlignmentEngine& engine);

/** Clears every hand setting and every stored measurement and asks for a
    first analysis as for a freshly inserted plug-in (the engine's part of
    "start from scratch"). Returns the objects read again. */
std::int32_t resetEngineFromScratch (AlignmentEngine& engine);

/** "Start from scratch" as the confirmation box's callback runs it with the
    box's result: nothing for 0 (cancel) or without a document controller;
    else the window forgets its track order, folded groups and selection,
    the controller forgets the tracks removed from the window, the engine
    starts over and the rows are rebuilt. */
void startFromScratch (int dialogResult, AlignmentEngine* engine, DocumentController* controller, WindowState& window);

/** Stops a running pass, cancels a queued one (putting back what its
    request had set aside) and the queued compare passes, and ends every live
    session. The stop request stays raised when nothing runs; the engine
    thread drops it at its next turn and the next pass starts clear of it. */
void stopAnalysis (AlignmentEngine& engine);

/** Queues the comparison "ARA with attacks" for a track; false (nothing
    queued) for an unknown track or one without a group reference. */
bool queueAraWithAttacks (AlignmentEngine& engine, ara::ARARegionSequence* track);

/** What the status strip offers: 1 a live listening (apply / cancel), 6 an
    update of the analysis; other values nothing. */
struct StripAction
{
    std::int32_t mode = 0;
    ara::ARARegionSequence* track = nullptr;
};

/** What the window's strip offers now: its links and live track. */
StripAction stripActionOf (const WindowState& window);

/** The strip's "Применить" / "Обновить анализ": finishes the strip's live
    listening, or, when the strip offers an update, asks for a pass over the
    changed objects and/or a settings regroup. Nothing without an engine
    (no document controller). Empties the window's row signature. */
void applyOrUpdateAnalysis (AlignmentEngine* engine, const StripAction& strip, WindowState& window);

/** The strip's "Отменить": stops the strip's live listening, else the analysis. */
void cancelFromStatusStrip (AlignmentEngine* engine, const StripAction& strip, WindowState& window);

/** A colour for a track that keeps clear of the colours given out: the
    preset when it is clear, a pick around base (0 none) when there is no
    preset, else the group colour assignment's choice. */
std::uint32_t pickUniqueColour (const std::vector<std::uint32_t>& used, std::uint32_t preset, std::uint32_t base);

} // namespace kvn::actions
