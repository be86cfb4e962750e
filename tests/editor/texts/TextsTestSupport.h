#pragma once

#include "editor/texts/RowStatus.h"
#include "engine/core/TrackState.h"
#include "shell/Language.h"

#include <juce_core/juce_core.h>

#include <string>

namespace kvn::test
{

/** Sets the interface language for one scope and puts the previous one back. */
class ScopedLanguage
{
public:
    explicit ScopedLanguage (bool english)
        : previous (englishUi.exchange (english))
    {
    }
    ~ScopedLanguage() { englishUi = previous; }

private:
    bool previous;
};

/** The two languages every text case runs in. */
inline constexpr bool bothLanguages[] = { false, true };

/** The expected text of a Russian piece in the current language: what the table gives. */
inline juce::String tr (const char* russian)
{
    return translate (russian);
}

inline std::string str (const juce::String& text)
{
    return text.toStdString();
}

/** An analysed, aligned member of a two-track group, the shape most texts start from. */
inline TrackState alignedMember()
{
    TrackState t;
    t.name = "Snare";
    t.partnerName = "Kick";
    t.analysed = true;
    t.visibleTracks = 2;
    t.objectCount = 1;
    t.alignment.inGroup = true;
    t.alignment.group = 0;
    t.shiftMeasured = true;
    t.shift = 48.0;
    t.minObjectShift = 48.0;
    t.maxObjectShift = 48.0;
    t.refPair.similarity = 0.9;
    t.refPair.sharpness = 12.0;
    t.refPair.verdict = 2;
    t.refPair.weak = 0;
    t.bestPair = t.refPair;
    t.bestMatchName = "Kick";
    return t;
}

} // namespace kvn::test
