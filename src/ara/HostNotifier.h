#pragma once

#include "ara/DocumentController.h"

#include <cstdint>

namespace kvn
{

/** Quiet time after the engine's last report before the host is told, ms. */
constexpr std::uint32_t contentNotifyDebounceMs = 350;

/** The content-update scopes of every notification: only the audio signal
    changed (notes, timing, tuning and harmonies stay), flags value 30. */
constexpr ara::ARAContentUpdateScopes alignedSignalScopes = ara::ARAContentUpdateScopes::samplesAreAffected();

/** Sends the queued content-changed notifications once the engine has been
    quiet for contentNotifyDebounceMs. Measured on the engine's millisecond
    counter, so a test clock drives it. Message thread. */
struct DocumentController::NotifyDebounce : public ClockCountdown
{
    explicit NotifyDebounce (DocumentController& o)
        : owner (o)
    {
    }
    void countdownFinished() override;
    DocumentController& owner;
};

} // namespace kvn
