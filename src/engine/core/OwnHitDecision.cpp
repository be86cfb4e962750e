#include "engine/core/OwnHitDecision.h"

#include <cmath>

namespace kvn
{

namespace
{
/** Where both microphones' loudest hits stand as high above their floors (a
    tambourine away from the kit and an overhead over it), side decides the
    pair when the other microphone follows its hits at one sure lag, later,
    while side follows the other's hits, measured, at no sure lag. Where the
    other side's hits gave no measurement at all (two close microphones on
    neighbouring drums), nothing says they are not followed, and neither
    side decides. */
bool ownHitsFollowedWhereTheOthersAreNot (const OwnHitSide& side, const OwnHitSide& otherSide) noexcept
{
    return side.valid != 0 && side.prominenceDb >= 20.0 && side.lag >= 0.5 && side.prominenceDb >= otherSide.prominenceDb
           && ownHitLagSure (side) && otherSide.valid != 0 && !ownHitLagSure (otherSide);
}

/** Where the other microphone's loudest hits reach side's microphone surely
    earlier, and are another instrument than side's (their lag is no mirror
    of side's), both say that side's microphone is the nearer one: its hits
    decide although they stand barely more above its floor than the other's
    do above its own. */
bool heardLaterWhileTheOthersAreHeardEarlier (const OwnHitSide& side, const OwnHitSide& otherSide) noexcept
{
    return side.valid != 0 && side.prominenceDb >= 20.0 && side.lag >= 0.5 && otherSide.valid != 0 && otherSide.lag <= -0.5
           && ownHitLagSure (otherSide) && std::abs (side.lag + otherSide.lag) > 2.0;
}

/** Two microphones of one source hear the same hits. Where the other
    microphone's hits stand nowhere far enough above its floor to give a lag
    (a kick's outer microphone, whose boom rings on between the hits), the
    one whose hits reach the other later is the nearer one. */
bool heardLaterOfOneSource (const OwnHitSide& side, const OwnHitSide& otherSide, bool oneSource) noexcept
{
    return oneSource && side.valid != 0 && side.prominenceDb >= 20.0 && side.lag >= 0.5 && otherSide.valid == 0;
}
} // namespace

bool ofOneSource (const RobustResult& result) noexcept
{
    return result.similarity >= 0.8;
}

int ownHitDecider (const OwnHitPair& own, bool oneSource) noexcept
{
    const auto nearer = [oneSource] (const OwnHitSide& side, const OwnHitSide& otherSide)
    {
        return heardLaterAndWeaker (side, otherSide) || heardLaterWhileTheOthersAreHeardEarlier (side, otherSide)
               || heardLaterOfOneSource (side, otherSide, oneSource);
    };
    const bool first = nearer (own.onFirst, own.onSecond) && ownHitLagSure (own.onFirst);
    const bool second = nearer (own.onSecond, own.onFirst) && ownHitLagSure (own.onSecond);
    if (first != second)
        return first ? 1 : 2;
    if (first)
        return 0;
    const bool firstOnly = ownHitsFollowedWhereTheOthersAreNot (own.onFirst, own.onSecond);
    const bool secondOnly = ownHitsFollowedWhereTheOthersAreNot (own.onSecond, own.onFirst);
    if (firstOnly == secondOnly)
        return 0;
    return firstOnly ? 1 : 2;
}

double ownHitLagOfSecond (const OwnHitPair& own, int side) noexcept
{
    return side == 2 ? -own.onSecond.lag : own.onFirst.lag;
}

namespace
{
int polarityOf (const OwnHitPair& own, int side) noexcept
{
    return (side == 2 ? own.onSecond.polarity : own.onFirst.polarity) < 0 ? -1 : 1;
}
} // namespace

bool applyOwnHits (RobustResult& result, const OwnHitPair& own) noexcept
{
    const int side = ownHitDecider (own, ofOneSource (result));
    if (side == 0 || result.frames <= 0)
        return false;
    const double lag = ownHitLagOfSecond (own, side);
    const int polarity = polarityOf (own, side);
    // Where the correlation already found the instrument it is left as it
    // was: its lag rests on every window, not on the hits alone.
    if (std::abs (lag - result.lag) <= 0.25 && (result.polarity < 0 ? -1 : 1) == polarity)
        return false;
    result.lag = lag;
    result.polarity = polarity;
    return true;
}

bool decidedByOwnHits (const RobustResult& result, const OwnHitPair& own) noexcept
{
    const int side = ownHitDecider (own, ofOneSource (result));
    return side != 0 && result.lag == ownHitLagOfSecond (own, side) && (result.polarity < 0 ? -1 : 1) == polarityOf (own, side);
}

bool agreesWithOwnHits (const RobustResult& result, const OwnHitPair& own) noexcept
{
    const int side = ownHitDecider (own, ofOneSource (result));
    return side != 0 && result.frames > 0 && std::abs (result.lag - ownHitLagOfSecond (own, side)) <= 0.25
           && (result.polarity < 0 ? -1 : 1) == polarityOf (own, side);
}

juce::String ownHitLogText (const RobustResult& result, const OwnHitPair& own, const juce::String& firstName,
                            const juce::String& secondName)
{
    if (!decidedByOwnHits (result, own))
        return {};
    const int side = ownHitDecider (own, ofOneSource (result));
    const auto& s = side == 2 ? own.onSecond : own.onFirst;
    return " | on the own hits of '" + (side == 2 ? secondName : firstName) + "': delay " + juce::String (result.lag, 3) + " pol "
           + juce::String (polarityOf (own, side)) + " (" + juce::String (s.hits) + " hits " + juce::String (s.prominenceDb, 1)
           + " dB over its floor, heard " + juce::String (s.heardDb, 1) + " dB, around " + juce::String (juce::roundToInt (s.weightedHz))
           + " Hz)";
}

} // namespace kvn
