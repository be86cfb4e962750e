#pragma once

namespace kvn
{

class AlignmentEngine;
struct PassContext;

/** The poll a pass makes between its units of work. Applies the queued hand
    trims first. Without a pending stop it returns false and takes no lock.
    A stop for a newer recalculation request ends the pass and asks for the
    new one at once, reverting nothing; a stop by the user puts the model back
    to the pass's backup, undoes what the recalculation request had prepared,
    completes the progress bar and publishes a fresh render snapshot. Either
    way it marks the pass interrupted, triggers the asynchronous update and
    returns true: the caller ends the pass at once. Engine thread; takes
    mainLock itself (and progressLock alone) only when a stop is pending. */
bool checkStopRequest (PassContext& ctx);

/** The end of a pass after the engine thread was asked to exit: the pass is
    no longer running, the render freeze ends without a new snapshot, the
    objects to analyse are forgotten and the set-aside pairs go back.
    Engine thread; takes mainLock itself. */
void clearWaitingAfterInterrupt (AlignmentEngine& engine);

/** The check before each unit of work: after an exit request it ends the
    pass through clearWaitingAfterInterrupt, otherwise it is checkStopRequest.
    True when the pass must return (and then marks it interrupted). */
bool passMustEnd (PassContext& ctx);

/** Puts every pair measurement a recalculation request set aside back into
    the full pair cache unless the pair was measured again meanwhile, and
    empties the set-aside cache. Caller holds mainLock; takes pairCacheLock. */
void restoreCachedPairsAfterStop (AlignmentEngine& engine);

/** Objects a recalculation request marked for re-reading that still hold
    data from an earlier read (a content key, not waiting for audio) count as
    read again; the marks are emptied. Caller holds mainLock. */
void keepMarkedObjectsAsRead (AlignmentEngine& engine);

/** Gives every still-known track the result set it showed before a
    recalculation switched it to its ARA result; the saved choices are
    emptied. Caller holds mainLock. */
void restoreResultSetsAfterStop (AlignmentEngine& engine);

} // namespace kvn
