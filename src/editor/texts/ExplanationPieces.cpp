/*
 * Builds the fragments from which longer status texts about tracks are put together, and converts
 * between spectral limit codes and frequencies. The wording is chosen at the moment of the call,
 * either directly through inLanguage or by handing a Russian key to translate, so a returned
 * string keeps the language it was built in. Apart from the locked host cache in cachedHostName,
 * the functions keep no state and depend on no call order.
 */
#include "editor/texts/ExplanationPieces.h"

#include "editor/shell/HeaderControls.h"
#include "editor/shell/HostTrack.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackReadings.h"
#include "platform/os/Process.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace kvn
{

namespace
{
// The literals are decoded explicitly as UTF-8, because juce::String's plain const char*
// constructor is meant for ASCII and would garble the Russian text.
juce::String inLanguage (const char* russian, const char* english)
{
    return juce::String::fromUTF8 (englishUi ? english : russian);
}

juce::String wholeHertz (double hz)
{
    return juce::String ((long long) std::round (hz)) + inLanguage (" Гц", " Hz");
}
} // namespace

juce::String weakLinkSentence (const juce::String& name)
{
    return inLanguage ("Прямая связь с опорой слабая — дорожка выровнена через ",
                       "The direct link to the reference is weak — the track is aligned via ")
           + name + ".";
}

juce::String viaTrackPhrase (const juce::String& name)
{
    return inLanguage ("выровнено через ", "aligned via ") + name;
}

juce::String stereoPairSentence (const juce::String& name)
{
    if (englishUi)
        return "No reliable chain to the reference, but this track is a stereo pair with " + name + ". Same shift as it has.";
    return juce::String::fromUTF8 ("Надёжной цепочки до опоры нет, но эта дорожка — стерео-пара с ") + name
           + juce::String::fromUTF8 (". Сдвиг такой же, как у неё.");
}

bool lrAlignedAlone (const TrackState& t) noexcept
{
    // Only lrState 2 and 3 count as aligned inside the file. Any one of the three group conditions
    // is then enough to rule out alignment against other tracks.
    return t.analysed && isStereoTrack (t) && (t.lrState == 2 || t.lrState == 3)
           && (t.settings.group == -2 || trackCount (t) < 2 || !inGroup (t));
}

juce::String lrReferenceSuffix (const TrackState& t)
{
    if (t.lrReferenceByHand && isStereoTrack (t) && t.lrState == 3)
        return translate (t.lrReferenceChannel == 2 ? " · опора R" : " · опора L");
    return {};
}

juce::String lrReferenceLine (const TrackState& t)
{
    if (!(isStereoTrack (t) && t.lrState == 3))
        return {};
    // Channel 2 makes R the reference, so L is the one that moves; any other value is read as L.
    // The tooltip in ObjectStatus.cpp follows the same rule.
    const bool right = t.lrReferenceChannel == 2;
    return translate ("\nОпорный канал внутри файла: ") + (right ? "R" : "L")
           + translate (t.lrReferenceByHand ? " (выбран вручную), " : " (авто), ")
           + translate (right ? "L сдвигается к R." : "R сдвигается к L.");
}

juce::String similarityText (double similarity, double sharpness, bool shiftTaken)
{
    // Only the displayed figure is clamped and rounded; the tests below use the raw value. A
    // similarity of 0.496 therefore reads as 50 % and still counts as low.
    const auto percent = juce::String ((long long) std::round (juce::jlimit (0.0, 1.0, similarity) * 100.0));
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.1f", sharpness);
    const auto sharp = withDecimalMark (buffer);

    const bool weakPeak = sharpness > 0.0 && sharpness < 8.0;
    const bool lowSimilarity = similarity < 0.5;
    // The combined text needs all three conditions. With similarity 0.42, sharpness 5.3 and
    // shiftTaken false, the next test applies and the weak peak goes unmentioned.
    if (weakPeak && lowSimilarity && shiftTaken)
        return inLanguage ("Сходство с опорной только ", "Similarity with the reference only ") + percent
               + inLanguage (" %, пик слабый (острота ", " %, weak peak (sharpness ") + sharp
               + inLanguage (") — сдвиг взят с дорожки, проверьте на слух", ") — shift taken from the track, check by ear");
    if (lowSimilarity)
        return inLanguage ("Сходство с опорной только ", "Similarity with the reference only ") + percent
               + inLanguage (" % — результат не подтверждён, проверьте на слух", " % — result not confirmed, check by ear");
    if (weakPeak)
        return inLanguage ("Пик слабый (острота ", "Weak peak (sharpness ") + sharp
               + inLanguage (") — сдвиг не подтверждён, проверьте на слух", ") — shift not confirmed, check by ear");
    return inLanguage ("Сдвиг не подтверждён — проверьте на слух", "Shift not confirmed — check by ear");
}

// Two code scales cover the same logarithmic range: 1 to 100 in 99 steps and 1000 to 10999 in 9999
// steps. Code 1 gives 200 * 100^0 = 200 Hz and code 100 gives 200 * 100^1 = 20000 Hz, as do 1000
// and 10999. Codes beyond the top of their scale are capped.
double spectralLimitToHz (int code, double autoHz) noexcept
{
    // Has to come before the coarse scale, which would cap 101 to 100 and give 20000 Hz. NaN is
    // caught separately because jlimit's comparisons would let it through.
    if (code == 101)
        return std::isnan (autoHz) ? 1500.0 : juce::jlimit (1500.0, 20000.0, autoHz);
    if (code <= 0)
        return 0.0;
    if (code < 1000)
        return 200.0 * std::pow (100.0, (double) (std::min (code, 100) - 1) / 99.0);
    return 200.0 * std::pow (100.0, (double) std::min (code - 1000, 9999) / 9999.0);
}

int hzToSpectralLimit (double hz) noexcept
{
    // The clamp keeps the ratio within 1 to 100 and so the code within 1000 to 10999. An input of
    // 0 Hz becomes 1000, the code for 200 Hz, so callers must handle "no limit" beforehand.
    const double ratio = hz > 20000.0 ? 100.0 : std::max (hz, 200.0) / 200.0;
    const auto k = (long long) std::round (std::log (ratio) * 9999.0 / std::log (100.0));
    if (k >= 10000)
        return 10999;
    return 1000 + (int) std::max (k, 0LL);
}

juce::String signedDecimalText (double value)
{
    char buffer[64];
    // The sign is added by hand because snprintf would write an ASCII hyphen: -12.34 is formatted
    // as 12.3 and then gets U+2212.
    std::snprintf (buffer, sizeof (buffer), "%.1f", std::abs (value));
    auto text = withDecimalMark (buffer);
    return value < 0.0 ? juce::String::fromUTF8 ("−") + text : text;
}

juce::String fileShiftText (double shiftSamples)
{
    const auto number = signedDecimalText (shiftSamples);
    if (englishUi)
        return "one shift for the whole file " + number.replaceCharacter (',', '.') + " samples";
    return juce::String::fromUTF8 ("общий сдвиг по файлу ") + number + juce::String::fromUTF8 (" сэмпла");
}

juce::String linkStrengthWord (double x)
{
    // The scale runs backwards, as low agreement means a large phase difference: 60 gives the
    // strong word, 75 the middle one, 92 the weak one.
    if (x < 75.0)
        return translate ("сильное");
    if (x < 92.0)
        return translate ("среднее");
    return translate ("слабое");
}

juce::String cachedHostName()
{
    // The host program is worked out once per host and kept; its name is
    // given at each call, so that the generic word follows the interface
    // language (a text built in English never carries the Russian word). A
    // different host identity (the host simulation inside this process) gets
    // its own entry; a process sees only a few of them.
    static std::mutex lock;
    static std::map<std::string, HostProgram> programs;
    constexpr std::size_t mostHosts = 16;
    const auto identity = os::hostIdentity().name;
    HostProgram program = HostProgram::other;
    {
        // Lookup and insertion share one lock. The result is copied out, so the display name can
        // be built after the lock is released.
        const std::lock_guard<std::mutex> guard (lock);
        if (const auto known = programs.find (identity); known != programs.end())
            program = known->second;
        else
        {
            // Clearing bounds the map and costs only a repeated hostProgramFromName call per host.
            if (programs.size() >= mostHosts)
                programs.clear();
            program = programs[identity] = hostProgramFromName (identity);
        }
    }
    return hostDisplayName (program);
}

juce::String withHostName (const juce::String& text)
{
    return kvn::withHostName (text, cachedHostName());
}

juce::String bandExplanationText (int band, double lowHz, double highHz, const juce::String& name, bool manual)
{
    // Bands other than 2 (bass) and 3 (mids and highs) get only the cross-check sentence;
    // frequencies and manual are ignored.
    if (band != 2 && band != 3)
        return name.isNotEmpty() ? inLanguage ("Задержка сверена через дорожку ", "Delay cross-checked via track ") + name
                                 : inLanguage ("Задержка сверена через третью дорожку", "Delay cross-checked via a third track");

    juce::String main, advice;
    if (band == 2)
    {
        main = inLanguage ("Выровнено по басам, до ", "Aligned by the bass, up to ") + wholeHertz (highHz);
        advice = inLanguage ("срежьте всё выше ", "cut everything above ") + wholeHertz (highHz);
    }
    else
    {
        main = inLanguage ("Выровнено по средним и верхам, ", "Aligned by mids and highs, ") + juce::String ((long long) std::round (lowHz))
               + juce::String::fromUTF8 ("–") + wholeHertz (highHz);
        advice = inLanguage ("срежьте низы ниже ", "cut the lows below ") + wholeHertz (lowHz);
    }

    auto text = main + (manual ? inLanguage (", вручную", ", manual") : juce::String()) + juce::String::fromUTF8 (" · ") + advice;
    // A band set by hand gets no remark on cross-checking. Here an empty name means that no third
    // track was available, whereas in the early return above it only leaves the track unnamed.
    if (!manual)
        text += name.isNotEmpty()
                    ? inLanguage (". Задержка сверена через дорожку ", ". Delay cross-checked via track ") + name
                    : inLanguage (". Прямое совпадение слабое, третьей дорожки для сверки нет — выровнено по одной уверенной полосе",
                                  ". The direct match is weak, no third track to check — aligned by one confident band");
    return text;
}

} // namespace kvn
