/*
 * Checks that KorvaneProcessor stores and restores its state completely or not at all when memory
 * runs out. fullState fills a processor and takes its chunk; the tests then repeat one call with
 * the failure armed one allocation later in each pass, until the call finishes without hitting it.
 * A pass that fails must throw nothing, leave the earlier state or the host's block as it was, and
 * put an entry in the log.
 */
#include "shell/KorvaneProcessor.h"

#include "FailingAllocations.h"
#include "shell/StereoInsertState.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
struct ProcessorState : testing::TemporaryAppData
{
    /** A processor whose state has every part of the chunk: settings, the
        carried words, a result and a phase correction with its filter. */
    static juce::MemoryBlock fullState (bool bypass, float trim, double lag)
    {
        KorvaneProcessor p;
        auto& insert = *p.insert;
        insert.bypass = bypass;
        insert.manualTrim = trim;
        // lag goes into this word, the result and the phase values, so chunks made with different
        // lags differ in several parts and a half-done restore shows up in the byte comparison.
        p.stateWordA = (int) lag;
        p.stateWordB = -3;
        {
            const juce::ScopedLock lock (insert.resultLock);
            insert.hasResult = true;
            insert.result.lag = lag;
            insert.result.polarity = -1;
            insert.result.verdict = 2;
            insert.curve.valid = true;
            insert.curve.sampleRate = 48000.0;
            insert.curve.phase.resize (4097);
            for (size_t k = 1; k + 1 < insert.curve.phase.size(); ++k)
                insert.curve.phase[k] = 0.4 * std::sin ((double) k * 0.01 + lag);
            insert.curve.profile.assign (48, 0.5f);
        }
        juce::MemoryBlock chunk;
        p.getStateInformation (chunk);
        return chunk;
    }

    static juce::MemoryBlock stateOf (KorvaneProcessor& p)
    {
        juce::MemoryBlock chunk;
        p.getStateInformation (chunk);
        return chunk;
    }
};

TEST_F (ProcessorState, ARestoreThatFailsAtAnyAllocationKeepsTheStateFromBefore)
{
    const auto before = fullState (true, 2.5f, 12.0);
    const auto restored = fullState (false, -4.0f, -30.0);
    // Equal chunks would let the comparisons below pass whatever a restore did.
    ASSERT_NE (before, restored);

    KorvaneProcessor p;
    int failures = 0;
    for (int allocation = 0; allocation < 100000; ++allocation)
    {
        // No failure is armed here, so each pass starts from the same complete state.
        p.setStateInformation (before.getData(), (int) before.getSize());
        ASSERT_EQ (stateOf (p), before);

        testing::failAllocationAfter (allocation);
        EXPECT_NO_THROW (p.setStateInformation (restored.getData(), (int) restored.getSize()));
        // False means the call ended before the armed allocation came up, so the restore must be
        // complete.
        if (!testing::disarmAllocationFailure())
        {
            EXPECT_EQ (stateOf (p), restored);
            break;
        }
        ++failures;
        ASSERT_EQ (stateOf (p), before) << "the restore that failed at allocation " << allocation << " left a mix of two states";
    }
    EXPECT_GT (failures, 3);
    EXPECT_NE (logText().find ("EXCEPTION in KorvaneProcessor::setStateInformation"), std::string::npos);
}

TEST_F (ProcessorState, AStoreThatFailsAtAnyAllocationLeavesTheHostsBlockAlone)
{
    const auto state = fullState (true, 1.0f, 7.0);
    KorvaneProcessor p;
    p.setStateInformation (state.getData(), (int) state.getSize());

    int failures = 0;
    for (int allocation = 0; allocation < 100000; ++allocation)
    {
        // Built before arming, so that its own allocation is not counted.
        juce::MemoryBlock chunk ("host", 4);
        testing::failAllocationAfter (allocation);
        EXPECT_NO_THROW (p.getStateInformation (chunk));
        if (!testing::disarmAllocationFailure())
        {
            EXPECT_EQ (chunk, state);
            break;
        }
        ++failures;
        ASSERT_EQ (chunk, juce::MemoryBlock ("host", 4)) << "allocation " << allocation;
    }
    EXPECT_GT (failures, 0);
    EXPECT_NE (logText().find ("EXCEPTION in KorvaneProcessor::getStateInformation"), std::string::npos);
}

} // namespace
} // namespace kvn
