/*
 * Decides what a track row says, shows and reacts to, as functions of a TrackState and the row's
 * geometry; apart from applyPolarityItem they change nothing they are given. Predicates such as
 * isGroupReferenceRow and isLrViewRow are shared by the texts and the choice of controls, so a
 * change to one moves several decisions at once. trackRowTexts assembles its strings in a fixed
 * order, with later steps checking what earlier ones wrote to avoid repeats. The layout and
 * hit-test functions work in row pixels and share fixed paddings with the painting code.
 */
#include "editor/rows/TrackRowRules.h"

#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/SpectrumLines.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackStatus.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
bool switchedOff (const TrackState& t) noexcept
{
    return t.settings.hidden || t.settings.bypass;
}

/** A live position of 0 or more; NaN and negatives count as none. */
bool hasLivePosition (const TrackState& t) noexcept
{
    return t.liveProgress >= 0.0;
}

/** The channel whose line a shifted stereo track shows: the one that moves. */
int movedChannel (const TrackState& t) noexcept
{
    return t.lrReferenceChannel == 2 ? 1 : 2;
}

/** Nearest integer, halves to even (the rounding of every row percentage). */
long long nearestEven (double v) noexcept
{
    // A value that is no number (or past any percentage) must never reach the integer cast.
    return std::isfinite (v) ? (long long) std::nearbyint (std::clamp (v, -1.0e15, 1.0e15)) : 0;
}

juce::String withoutLeadingTicks (const juce::String& label)
{
    auto p = label.getCharPointer();
    // The end-of-text check stops the loop for a label made only of ticks and spaces, which gives
    // an empty string.
    while (!p.isEmpty() && (*p == (juce::juce_wchar) 0x2713 || *p == ' '))
        ++p;
    return juce::String (p);
}

/** The phase figures of the picked object row, empty when they agree. */
juce::String phaseLineOf (const TrackState& t, bool lrView)
{
    const ObjectRow* picked = lrView ? pickLrObjectRow (t.rows, nullptr, -1.0) : pickObjectRow (t.rows, nullptr, -1.0);
    if (picked == nullptr)
        return {};
    const ObjectRow copy = lrView ? makeLrRowView (*picked) : *picked;
    if (copy.phaseState0 != 1)
        return {};
    const auto agreement = phaseAgreement (copy, 0.0, 48000.0);
    const auto before = nearestEven (agreement.before), after = nearestEven (agreement.after);
    // The comparison comes after rounding, so 71.6 and 72.4 both read 72 and no line claims a
    // change.
    if (before == after)
        return {};
    return translate ("Фаза ") + juce::String (before) + translate (" % → ") + juce::String (after) + translate (" %");
}

juce::String bandLineOf (const TrackState& t)
{
    // The order of the cases matters: a rejected link is reported even while a band is pending,
    // and a pending band hides the one in use.
    const juce::String partner = t.rejectedLinkName;
    const auto percent = juce::String (nearestEven (t.rejectedLinkSimilarity * 100.0));
    if (t.linkRejected)
    {
        if (partner.isNotEmpty())
            return translate ("Связь с «") + nameForDisplay (partner) + translate ("» слишком слабая (сходство ") + percent
                   + translate (" %, нет чёткого пика) — оставлен автоматический результат");
        return translate ("В выбранной полосе нет чёткого пика (сходство ") + percent
               + translate (" %) — оставлен автоматический результат");
    }
    if (t.bandPending)
        return translate ("Выбранная полоса измеряется…");
    const bool namedHandLink = t.linkedByHand && partner.isNotEmpty();
    if (t.bandInUse < 0)
        return namedHandLink ? translate ("Выровнено по дорожке «") + nameForDisplay (partner) + translate ("», вручную") : juce::String();

    auto explanation = bandExplanationText (t.bandInUse, t.bandLowHz, t.bandHighHz, nameForDisplay (t.crossCheckTrack), t.linkedByHand);
    // The explanation is already composed text, so it goes through its own English lookup; when
    // that finds nothing, the text stays as it was.
    if (englishUi)
        if (const char* english = lookupEnglishText (explanation.toRawUTF8()))
            explanation = juce::String::fromUTF8 (english);
    if (namedHandLink)
        explanation = translate ("Выровнено по дорожке «") + nameForDisplay (partner) + translate ("», вручную · ") + explanation;
    return explanation;
}
} // namespace

bool isGroupMemberRow (const TrackState& t) noexcept
{
    return t.analysed && t.visibleTracks >= 2 && t.alignment.inGroup;
}

bool isGroupReferenceRow (const TrackState& t) noexcept
{
    return isGroupMemberRow (t) && t.alignment.isReference;
}

bool isLrViewRow (const TrackState& t) noexcept
{
    // With two or more tracks, a grouped track is explained by its group instead, unless its group
    // setting is -2.
    return t.analysed && t.stereoObjectCount > 0 && (t.lrState == 2 || t.lrState == 3)
           && (t.settings.group == -2 || t.visibleTracks < 2 || !t.alignment.inGroup);
}

int polarityItemFor (const TrackSettings& s) noexcept
{
    if (s.invertChannel == 1)
        return polarityInvertLeft;
    if (s.invertChannel == 2)
        return polarityInvertRight;
    if (s.polarityChoice == 0)
        return polarityAuto;
    return s.polarityChoice > 0 ? polarityAsIs : polarityInvert;
}

void applyPolarityItem (TrackSettings& s, int item) noexcept
{
    // Both fields are written each time, so no inverted channel survives a switch to another item.
    // polarityInvertLeft gives choice 0 and channel 1, which polarityItemFor reads back as the
    // same item; an unknown item falls back to automatic.
    s.polarityChoice = item == polarityAsIs ? 1 : item == polarityInvert ? -1 : 0;
    s.invertChannel = item == polarityInvertLeft ? 1 : item == polarityInvertRight ? 2 : 0;
}

TrackRowTexts trackRowTexts (const TrackState& t)
{
    TrackRowTexts out;
    const auto status = trackStatusText (t);
    const bool off = switchedOff (t);
    const bool reference = isGroupReferenceRow (t);
    const bool lrView = isLrViewRow (t);

    // The role.
    if (off)
        out.roleText = translate ("Выключена");
    else if (reference)
        out.roleText = translate ("Опорная");
    else if (lrView && t.lrState == 3 && t.settings.alignLR)
        out.roleText = lrChannelLine (t, movedChannel (t));
    else
        out.roleText = withoutLeadingTicks (status.label);

    // The phase figures, or why the track stays where it is.
    juce::String phase;
    if (!off && !t.settings.spectrumOff)
        phase = phaseLineOf (t, lrView);
    const bool knownMember = t.alignment.inGroup && !t.alignment.isReference && t.shiftMeasured;
    // Grouped tracks are judged by refPair, the others by bestPair. With windows at 0 no reason is
    // given, whatever the verdict holds.
    const auto& pair = t.alignment.inGroup ? t.refPair : t.bestPair;
    if (phase.isEmpty() && t.analysed && t.visibleTracks >= 2 && !reference && !knownMember && !lrView && pair.windows > 0)
        phase = translate ("Не сдвигаю: ") + translate (pair.verdict != 0 ? "нечёткий пик" : "мало похожа");

    const juce::String extra = reference ? juce::String() : status.second;
    if (extra.isNotEmpty() && !out.roleText.contains (extra))
        phase = phase.isEmpty() ? extra : extra + translate (" · ") + phase;

    if (t.analysed && t.stereoObjectCount > 0 && t.lrState == 3 && t.settings.alignLR && !t.settings.hidden)
    {
        const auto line = lrChannelLine (t, movedChannel (t));
        // Role and phase are both searched first, because the role may already be this very line
        // from the branch above. A bypassed track still gets the line after its off label; a
        // hidden one does not.
        if (line.isNotEmpty() && !out.roleText.contains (line) && !phase.contains (line))
            out.roleText = out.roleText.isEmpty() ? line : out.roleText + translate (" · ") + line;
    }

    // A track of mono and stereo files says which is which instead.
    int mono = 0, stereo = 0;
    for (const auto& row : t.rows)
        ++(row.channels >= 2 ? stereo : mono);
    // This replaces the phase text gathered so far instead of adding to it. The rarer kind is
    // listed by name: one stereo row among three mono ones names the stereo one, while equal
    // counts name the mono ones.
    if (mono > 0 && stereo > 0 && t.analysed)
        phase = stereo < mono ? translate ("Стерео: ") + objectNamesList (t.rows, true) + translate (", остальные моно")
                              : translate ("Моно: ") + objectNamesList (t.rows, false) + translate (" — L/R только у стерео");

    out.tipText = bandLineOf (t);
    out.tipKind = (t.bandInUse == 2 || t.bandInUse == 3) && !t.linkRejected ? t.bandInUse : -1;

    // The band text is joined in before phaseLine is stored, so phaseLine and the tooltip both
    // contain it, while tipText keeps it on its own.
    if (out.tipText.isNotEmpty())
        phase = phase.isEmpty() ? out.tipText : phase + "\n" + out.tipText;
    out.phaseLine = phase;
    out.tooltip = trackDisplayName (t.name);
    if (out.roleText.isNotEmpty())
        out.tooltip += translate (" · ") + out.roleText;
    if (phase.isNotEmpty())
        out.tooltip += "\n" + phase;
    out.tooltip += translate ("\nЩелчок — открыть или закрыть спектр и график коррекции");
    return out;
}

float delayReadoutRange (double sampleRate) noexcept
{
    // 48000 Hz gives 960 samples and 44100 Hz gives 882. A rate of 0 or NaN fails the comparison
    // and takes the 960 fallback.
    return sampleRate > 1000.0 ? (float) (0.02 * sampleRate) : 960.0f;
}

bool showsDelayReadout (const TrackState& t) noexcept
{
    return !t.settings.hidden && !isGroupReferenceRow (t) && t.analysed && t.liveState != 1 && !hasLivePosition (t);
}

bool showsSpectrumSwitch (const TrackState& t) noexcept
{
    if (t.settings.hidden || !t.analysed || (t.alignment.isReference && t.alignment.inGroup) || t.settings.bypass)
        return false;
    if (isLrViewRow (t))
        return true;
    return t.alignment.inGroup && !t.alignment.isReference && t.shiftMeasured && t.visibleTracks >= 2;
}

int nameBoxWidth (const RowColumns& c, int iconWidth) noexcept
{
    // nameWidth 160 gives 152, or 126 with a 24 px icon. The min below stops at 0: a zero-width
    // column leaves 8 px, all of which such an icon takes.
    const int width = std::max (16, c.nameWidth) - 8;
    return width - std::min (width, iconWidth > 0 ? iconWidth + 2 : 0);
}

TrackRowLayout layoutTrackRow (int w, int h, const RowColumns& c) noexcept
{
    // The room right of the role column is split between margins and button. From 17 to 255 px the
    // margins adapt to leave the button 220 where possible: free 240 gives gap 10 and rest 220.
    // Outside that range the gap is 18, so free 424 gives rest 388 and a button of 220. Below 17
    // px rest becomes 0 and the button has no width.
    const int free = std::max (0, w - (c.roleX + c.roleWidth) - 20);
    int gap = 18, rest = free - 36;
    if (free >= 17 && free <= 255)
    {
        gap = std::max (8, (free - 220) / 2);
        rest = free - 2 * gap;
    }
    rest = std::max (0, rest);
    const int rw = std::min (std::max (220, free / 2), rest);

    TrackRowLayout out;
    out.recalcIcon = { c.nameX + std::max (0, c.nameWidth) - 22, 8, 24, 24 };
    out.delayTablo = { c.roleX + std::max (0, c.roleWidth) - 97, 4, 100, 32 };
    out.rainbowButton = { w - gap - rw - 8, 0, rw, std::max (40, h) };
    out.soloButton = { w - gap - rw - 44, 9, 26, 22 };
    return out;
}

bool inEdgeZone (int x, int w) noexcept
{
    return edgeZoneOf (x, w) >= 0;
}

int edgeZoneOf (int x, int w) noexcept
{
    // In a row narrower than 32 px the zones overlap and the left one wins: at width 20, x 10
    // gives 0 and x 17 gives 1.
    if (x >= 0 && x < 16 && x < w)
        return 0;
    if (x >= w - 16 && x < w && x >= 0)
        return 1;
    return -1;
}

bool onRoleCell (const TrackState& t, const RowColumns& c, juce::Point<int> p, juce::Rectangle<int> readout) noexcept
{
    if (!t.analysed || t.settings.hidden)
        return false;
    const bool reference = isGroupReferenceRow (t);
    const int x = reference ? c.nameX : c.roleX;
    const int width = reference ? c.nameWidth : c.roleWidth;
    // The extra 6 px and the 4 to 36 span repeat the box that fillCell paints, so the hit area
    // matches what is seen.
    if (width <= 0 || p.x < x || p.x >= x + width + 6 || p.y < 4 || p.y >= 36)
        return false;
    return reference || readout.isEmpty() || !readout.contains (p);
}

juce::Rectangle<int> trackRowTipFreeArea (int w, int h, int rainbowRight, int readoutRight, const RowColumns& c, int rightInset) noexcept
{
    const int b = readoutRight > 0 ? readoutRight : c.roleX + c.roleWidth;
    const int m = std::max (rainbowRight, b);
    return { m + 16, 2, w - m - rightInset - 30, h - 4 };
}

juce::Rectangle<int> backdropSourceArea (juce::Point<int> rowInWindow, int imageWidth, int imageHeight, int builtWidth, int builtHeight,
                                         int windowHeight, int cardWidth) noexcept
{
    // Window pixels are scaled by image size over built size, with built sizes below 1 raised to 1
    // to avoid dividing by 0. A 500 x 400 image built for 1000 x 800, a window 700 high, a row at
    // (10, 100) and a card 600 wide give dy 50 and a source at (6, 75) of 300 x 20.
    const int rw = std::max (1, builtWidth), rh = std::max (1, builtHeight);
    const int dy = std::max (0, (builtHeight - windowHeight) / 2);
    const auto scaled = [] (double v) { return (int) std::nearbyint (v); };
    return { scaled ((rowInWindow.x + 2) * (double) imageWidth / rw), scaled ((rowInWindow.y + dy) * (double) imageHeight / rh),
             std::max (1, scaled (cardWidth * (double) imageWidth / rw)), std::max (1, scaled (40.0 * imageHeight / rh)) };
}

juce::String passText (const TrackState& t, double shownLive)
{
    const int phase = t.passPhase;
    const bool live = hasLivePosition (t);
    // Phase 4 counts only for a live track that is not analysed yet; phase 0 gives no text even
    // when a live position exists.
    const bool considered = phase == 1 || phase == 2 || phase == 3 || phase == 5 || (phase == 4 && live && !t.analysed);
    if (!considered)
        return {};
    if (live)
    {
        const double product = 100.0 * shownLive;
        // Flooring keeps 99.7 at 99, so 100 appears only at the very end. The small addition
        // repairs products just under a whole number, such as 0.29 times 100, which would
        // otherwise read 28.
        const int n = product < 0.0 ? 0 : (int) std::floor (std::min (100.0, product) + 0.000001);
        return juce::String (n) + translate (" %");
    }
    switch (phase)
    {
        case 1:
            return translate ("ждёт");
        case 2:
            return translate ("читается");
        case 3:
            return juce::String::fromUTF8 ("…");
        case 5:
            return translate ("уточняется");
        default:
            return {};
    }
}

bool drawsRowProgress (const TrackState& t) noexcept
{
    return t.passPhase > 0 || hasLivePosition (t);
}

double rowProgressValue (const TrackState& t) noexcept
{
    if (hasLivePosition (t))
        return t.liveProgress;
    // Phase 1 gives -1 to tell waiting apart from the 0 of the remaining phases.
    return t.passPhase == 4 ? 1.0 : t.passPhase == 1 ? -1.0 : 0.0;
}

juce::String resultBadgeText (int resultSet)
{
    if (resultSet == 0)
        return {};
    if (resultSet == 1)
        return translate ("живой");
    if (resultSet == 2)
        return translate ("ARA с ударами");
    return "ARA";
}

} // namespace kvn
