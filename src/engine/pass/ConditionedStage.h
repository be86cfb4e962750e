#pragma once

namespace kvn
{

class AlignmentEngine;

/** Measures, from the audio, the correlations of close tracks with their
    references against the other close tracks that the last regroup asked
    for and that are not measured yet (see ConditionedLinks), and forgets
    the curves it no longer asks for. Each track's frame levels are read
    once; the frames of each request are read and measured on up to
    `workers` threads. True when anything new was stored: a regroup should
    follow. Engine thread; takes the main lock to copy the requests and to
    store the curves, never across a read. */
bool measureConditionedLinks (AlignmentEngine& engine, int workers);

} // namespace kvn
