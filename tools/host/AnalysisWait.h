#pragma once

#include <chrono>
#include <cstdint>
#include <iostream>

namespace kvn
{
class AlignmentEngine;
namespace ara::host
{
class AraHost;
}
} // namespace kvn

namespace kvn::tools
{

/** Runs the host's message loop until the engine has finished its analysis
    passes, with a progress line on err (percent, stage, an estimate of the
    time left). Ends at once, false, when the document holds no object to
    analyse (no regions, or none with audio), and false when the analysis
    stops moving: no pass started within a minute of the request, or no
    progress for ten minutes; each case prints what it waited for. */
bool waitForAnalysis (ara::host::AraHost& host, AlignmentEngine& engine, std::ostream& err);

/** The stage of an analysis pass at a progress value 0..1, as the progress
    line names it. */
const char* analysisStageAt (double progress);

/** A progress line on a stream: "\r<what>: N % (<detail>), about T left",
    rewritten at most twice a second and on every new percent. Message thread. */
class ProgressLine
{
public:
    ProgressLine (std::ostream& stream, const char* what);

    /** Shows the progress (0..1) with a detail text (may be empty). */
    void show (double progress, const char* detail);
    /** Ends the line with "done". */
    void finish();

private:
    std::ostream& out;
    const char* label;
    std::chrono::steady_clock::time_point start, lastShown;
    int shownPercent = -1;
    std::size_t shownLength = 0;
};

} // namespace kvn::tools
