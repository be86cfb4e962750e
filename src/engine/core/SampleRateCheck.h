#pragma once

namespace kvn
{

/** Lowest and highest sample rate the analysis accepts from the host, Hz. */
inline constexpr double lowestUsableSampleRate = 1000.0;
inline constexpr double highestUsableSampleRate = 1.0e6;

/** A sample rate the analysis can work with: a real audio rate, 1 kHz to
    1 MHz. The rate comes from the host, so a zero, broken or absurd value
    must give no windows rather than one window over everything, a division
    by zero or window lengths and bin numbers that no integer holds. */
inline bool isUsableSampleRate (double sampleRate) noexcept
{
    return sampleRate >= lowestUsableSampleRate && sampleRate <= highestUsableSampleRate;
}

} // namespace kvn
