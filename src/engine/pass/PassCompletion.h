#pragma once

namespace kvn
{

class AlignmentEngine;
struct PassContext;

/** The end of a pass that was neither stopped nor interrupted, all under
    mainLock: the objects' analysed placements, the recalculation requests
    settled, the timing line, a fresh render snapshot, then either another
    pass queued (an object or pair was unreadable, at most five times in a
    row; or the document changed while the pass ran) or the pass completed
    with its stamps; then the alignment report and, for a completed pass that
    read everything, the one automatic recalculation of a track that has
    nothing to draw. Engine thread; takes the locks itself. */
void completePass (PassContext& ctx);

} // namespace kvn
