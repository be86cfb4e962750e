#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kvn
{

/** The renderer's running comparison of the host's signal with its own dry
    read of the sources (the same material without alignment, read 128
    samples ahead): in blocks of 2048 samples it finds the lag between them
    within +-128 samples, whether left and right are swapped, and keeps a
    verdict. A constant lag proven four blocks in a row moves every source
    read by that lag (readOffset). Audio thread only; reset() sizes the
    blocks once, compare() allocates nothing. */
struct HostCompare
{
    static constexpr int blockLength = 2048;
    static constexpr int history = 256;
    static constexpr int maxLag = 128;

    std::int32_t channels = 2;
    /** Kept in double: every sum of the analysis is taken in double. */
    std::array<std::vector<double>, 2> hostBlock;
    std::array<std::vector<double>, 2> dryBlock;
    std::int32_t fill = 0;
    bool historyValid = false;
    std::int64_t readOffset = 0;
    std::int32_t lastLag = 0;
    std::int32_t lagRepeats = 0;
    std::int32_t badBlocks = 0;
    bool verified = false;
    bool crossed = false;
    double corr = 0.0;
    double crossCorr = 0.0;
    std::array<std::int32_t, 2> channelLag{};
    bool changed = false;
    bool restartHistory = false;
    bool swapped = false;
    std::int32_t swapVotes = 0;

    /** Clears the comparison for 1 or 2 channels (2 for 2 or more). Not on the audio thread when the blocks must grow. */
    void reset (int numChannels);
    /** Drops the history (after a jump or a read miss); the verdict stays. */
    void restart() noexcept
    {
        fill = 0;
        historyValid = false;
    }
    /** Takes n samples of the host's channels and of the look-ahead dry channels. */
    void compare (const float* host0, const float* host1, const float* dry0, const float* dry1, int n) noexcept;

private:
    void analyse() noexcept;
    /** The product of the host block with the dry block at every lag, per channel (analyse's scratch). */
    std::array<std::array<double, 2 * maxLag + 1>, 2> lagDots{};
};

} // namespace kvn
