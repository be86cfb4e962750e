/*
 * Connects the row's children to their handlers and keeps the two directions apart: state comes
 * in, edits go out. updateTrackRow copies the track's record and resets the children from it. User
 * actions and menu results end in handlers that take settingsForEdit, change the copy and pass it
 * to sendSettings, or that fire a request callback. An edit is not applied to the row's own
 * record, so it shows only when the next update brings it back. Some controls are never displayed
 * and serve as models or as holders of a callback.
 */
#include "editor/rows/TrackRow.h"

#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "editor/texts/ExplanationPieces.h"
#include "shell/Guard.h"
#include "shell/Language.h"

#include <cmath>

namespace kvn
{

juce::String delayReadoutHint()
{
    return withHostName (translate ("Нажмите на табло, затем крутите колесо, чтобы подстроить задержку (±20 мс); двойной или правый "
                                    "щелчок — убрать подстройку. Объект для колеса: выделенный в Samplitude или щёлкнутый в "
                                    "полоске объектов"));
}

juce::Colour rowTrackColour (const TrackState& track)
{
    return juce::Colour (trackColour (track));
}

TrackRow::TrackRow()
{
    // Indexed by id - 1, so the order of the texts must follow the polarity ids; a new choice
    // needs its text at the matching place.
    static const char* const polarityTexts[] = { "Авто", "Как есть", "Перевернуть", "Перевернуть только L", "Перевернуть только R" };
    for (int id = polarityAuto; id <= polarityInvertRight; ++id)
        polarityBox.addItem (translate (polarityTexts[id - 1]), id);

    // Added hidden; resized shows it once the frame has set soloShown.
    addChildComponent (soloButton);
    soloButton.setTooltip (translate ("Соло дорожки: звучат только дорожки и группы с горящей «S». Работает внутри плагина, кнопки "
                                      "соло в программе не меняются."));
    soloButton.onClick = [this]
    {
        if (onSolo)
            onSolo();
    };

    recalcIcon.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    recalcIcon.setRepaintsOnMouseActivity (true);
    addAndMakeVisible (recalcIcon);
    recalcIcon.setTooltip (translate ("Пересчитать дорожку и её группу · правый клик — пересчитать всё"));
    recalcIcon.onClick = [this] (bool right) { recalcClicked (right); };

    // A click must not flip the button by itself: its state follows the stored spectrumOff through
    // updateTrackRow, so an edit that is not accepted leaves the switch as it was.
    rainbowButton.setClickingTogglesState (false);
    rainbowButton.colour = juce::Colour (0xffff7ab8);
    rainbowButton.setTooltip (translate ("Спектр: радуга яркая — коррекция включена, бледная — выключена"));
    rainbowButton.onClick = [this] { spectrumSwitchClicked(); };
    addAndMakeVisible (rainbowButton);

    // The lamp is not added to the row. mouseUp calls this callback directly after a click in an
    // edge zone, so it must stay set: calling an empty std::function throws.
    lamp.onClick = [this] { processingToggled(); };

    delayTablo.hintLine = delayReadoutHint();
    delayTablo.updateDelayTooltip();
    delayTablo.onOffsetChange = [this] (float offset) { delayOffsetChanged (offset); };
    addChildComponent (delayTablo);

    polarityBox.onChange = [this] { polarityChosen(); };
    referenceButton.onClick = [this] { handReferenceToggled(); };
}

TrackRow::~TrackRow()
{
    // The timer callback touches the children and the eased values, so it has to end before they
    // are destroyed.
    stopTimer();
}

//==============================================================================
TrackSettings TrackRow::settingsForEdit() const
{
    // With a stored trim of 2 and a read-out the user has just moved to 5, the copy carries 5,
    // clamped to the read-out's range; with the flag clear it carries 2.
    TrackSettings copy = track.settings;
    // The read-out's offset is the whole track's trim only without a
    // selected object, and it is the user's only while they changed it on
    // the shown read-out; otherwise a hidden or stale read-out would
    // overwrite the stored trim with its own value.
    if (selectedObject == nullptr && trimEditedOnReadout && delayTablo.isVisible())
        copy.manualTrim = (float) juce::jlimit (delayTablo.minOffset, delayTablo.maxOffset, delayTablo.manualOffset);
    return copy;
}

void TrackRow::sendSettings (const TrackSettings& edited)
{
    if (onSettingsChange)
        onSettingsChange (edited);
}

void TrackRow::polarityChosen()
{
    auto edited = settingsForEdit();
    applyPolarityItem (edited, polarityBox.getSelectedId());
    sendSettings (edited);
}

void TrackRow::spectrumSwitchClicked()
{
    // With the callback installed the click leaves as a spectrum value, 0 when the correction was
    // off and -1 when it was on. The return keeps the same click from also being sent as a
    // settings edit.
    if (onSpectrumSlider)
    {
        onSpectrumSlider (track.settings.spectrumOff ? 0 : -1, false);
        return;
    }
    auto edited = settingsForEdit();
    edited.spectrumOff = !edited.spectrumOff;
    sendSettings (edited);
}

void TrackRow::processingToggled()
{
    auto edited = settingsForEdit();
    // A hidden track comes back with processing on, whatever its bypass was: hidden and bypassed
    // turns into neither. Any other track only has its bypass flipped.
    if (edited.hidden)
        edited.bypass = false;
    else
        edited.bypass = !edited.bypass;
    edited.hidden = false;
    sendSettings (edited);
}

// Both reference items of the menu land here, and the track's present role decides, not the id: a
// reference chosen by hand is released to the automatic choice, a track that is not the reference
// asks to become it.
void TrackRow::handReferenceToggled()
{
    auto edited = settingsForEdit();
    if (track.alignment.isReference)
    {
        // An automatically chosen reference stays as it is.
        if (!track.referenceByHand)
            return;
        edited.handReference = false;
    }
    else
        edited.handReference = true;
    sendSettings (edited);
}

void TrackRow::recalcClicked (bool right)
{
    // Sent as a menu id, so the icon and the menu share one handler in the frame.
    if (onMenuItem)
        onMenuItem (recalcMenuId (right));
}

void TrackRow::delayOffsetChanged (float offset)
{
    // Raised before the callback, so that an update made inside it can clear the flag again.
    // Raised afterwards, it would stay set although the track already shows the trim.
    if (delayTablo.isVisible())
        trimEditedOnReadout = true;
    if (onTrimChange)
        onTrimChange (offset);
}

//==============================================================================
void TrackRow::fillRowMenu (juce::PopupMenu& menu)
{
    if (onBuildMenu)
        onBuildMenu (menu);

    const bool stereo = track.stereoObjectCount > 0;
    const bool reference = isGroupReferenceRow (track);
    // The reference choice is offered only in a group with at least two visible tracks. An
    // automatic reference gets a plain header instead of an item, as handReferenceToggled would do
    // nothing for it.
    if (track.alignment.inGroup && track.visibleTracks >= 2)
    {
        if (track.alignment.isReference)
        {
            if (track.referenceByHand)
                menu.addItem (trackRowMenu::autoReference, translate ("Вернуть автовыбор опорной"));
            else
                menu.addSectionHeader (translate ("Опорная (выбрана автоматически)"));
        }
        else
            menu.addItem (trackRowMenu::makeReference, translate ("Сделать опорной"));
        if (stereo)
            menu.addSeparator();
    }

    if (stereo)
    {
        // In the other states the channel items are still listed, but disabled, and the header
        // gives the reason.
        const bool matched = track.lrState == 2 || track.lrState == 3;
        menu.addSectionHeader (matched ? translate ("Опорный канал внутри файла")
                                       : translate ("Опорный канал внутри файла: L и R не совпадают — не сдвигаю"));
        const bool byHand = track.lrReferenceByHand;
        // The offset from lrChannelBase is the channel itself: 1 for L, 2 for R, 0 for automatic;
        // menuResult subtracts the base again. A channel number earns a tick only when it was set
        // by hand, otherwise the automatic item has it.
        menu.addItem (trackRowMenu::lrChannelBase + 1, translate ("L (R сдвигается к L)"), matched,
                      byHand && track.lrReferenceChannel == 1);
        menu.addItem (trackRowMenu::lrChannelBase + 2, translate ("R (L сдвигается к R)"), matched,
                      byHand && track.lrReferenceChannel == 2);
        menu.addItem (trackRowMenu::lrChannelBase, translate ("Авто (куда звук приходит раньше)"), matched, !byHand);
    }

    if (!reference)
    {
        menu.addSeparator();
        juce::PopupMenu polarity;
        const int selected = polarityBox.getSelectedId();
        for (int i = 0; i < polarityBox.getNumItems(); ++i)
        {
            const int id = polarityBox.getItemId (i);
            // Inverting a single channel is left out for a track without stereo objects.
            if (!stereo && (id == polarityInvertLeft || id == polarityInvertRight))
                continue;
            // The box's own id travels on top of polarityBase, so the box and the menu cannot
            // disagree about which choice is meant.
            polarity.addItem (trackRowMenu::polarityBase + id, polarityBox.getItemText (i), true, id == selected);
        }
        menu.addSubMenu (translate ("Полярность"), polarity);
    }
}

void TrackRow::menuResult (int id)
{
    // Ids from 500 up belong to the window and are passed on unchanged. The test comes first, so
    // an id the row handles itself must stay below 500.
    if (id >= 500)
    {
        if (onMenuItem)
            onMenuItem (id);
    }
    else if (id >= trackRowMenu::lrChannelBase && id <= trackRowMenu::lrChannelBase + 2)
    {
        // The settings leave before the recalculation is requested; the other way round the
        // request would go out while the old channel still stands.
        auto edited = settingsForEdit();
        edited.lrReferenceChannel = id - trackRowMenu::lrChannelBase;
        sendSettings (edited);
        if (onMenuItem)
            onMenuItem (trackRowMenu::recalcTrack);
    }
    else if (id > trackRowMenu::polarityBase && id < trackRowMenu::polarityBase + 100)
        polarityBox.setSelectedId (id - trackRowMenu::polarityBase, juce::sendNotificationSync);
    else if (id == trackRowMenu::makeReference || id == trackRowMenu::autoReference)
        handReferenceToggled();
}

std::function<void (int)> TrackRow::menuCallbackFor (TrackRow& row)
{
    return [safe = juce::Component::SafePointer<TrackRow> (&row)] (int id)
    {
        guarded ("TrackRow menu",
                 [&]
                 {
                     // The row may have been deleted while its menu was open.
                     if (auto* self = safe.getComponent())
                         self->menuResult (id);
                 });
    };
}

void TrackRow::showRowMenu()
{
    juce::PopupMenu menu;
    fillRowMenu (menu);
    // A target area of zero size puts the menu at the pointer instead of beside the row.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }),
                        menuCallbackFor (*this));
}

//==============================================================================
void TrackRow::showTrack (const TrackState& state, bool)
{
    updateTrackRow (*this, trackKey, state);
}

void TrackRow::selectionTargetChanged()
{
    // The frame has already written selectedTarget; the timer eases highlightShown toward it and
    // stops by itself on arrival.
    startTimer (16);
}

void TrackRow::recalcIconChanged()
{
    // An empty recalcTooltip keeps the icon's present text, at first the one from the constructor.
    if (recalcTooltip.isNotEmpty() && recalcIcon.getTooltip() != recalcTooltip)
        recalcIcon.setTooltip (recalcTooltip);
    if (recalcIcon.busy != recalcBusy)
    {
        recalcIcon.busy = recalcBusy;
        recalcIcon.repaint();
    }
}

void TrackRow::soloButtonChanged()
{
    if (soloButton.lit != soloLit || soloButton.colour != soloColour)
    {
        soloButton.lit = soloLit;
        soloButton.colour = soloColour;
        soloButton.repaint();
    }
    // resized is the one place that sets the button's visibility, so its bounds and visibility
    // change together.
    if (soloButton.isVisible() != soloShown)
        resized();
}

double TrackRow::shownDelay() const
{
    return delayTablo.shownDelay;
}

void TrackRow::restoreShownDelay (double value)
{
    delayTablo.shownDelay = value;
}

bool TrackRow::delayReadoutVisible() const
{
    return delayTablo.isVisible();
}

//==============================================================================
void updateTrackRow (TrackRow& row, const ara::ARARegionSequence* key, const TrackState& state)
{
    row.trackKey = key;
    // An update may be run with the row's own record, which then needs no copying.
    if (&row.track != &state)
        row.track = state;

    // The end of a live pass while its result is shown starts the row's flash.
    const int previousLive = row.lastLiveState;
    // Stored on every update, so one pass gives one flash: live states 1, 0, 0 start it at the
    // first 0 only, because the next update already finds 0 as the previous state.
    row.lastLiveState = state.liveState;
    if (previousLive == 1 && state.liveState != 1 && state.settings.resultSlot == 1)
        row.flashStartedAt = juce::Time::getMillisecondCounterHiRes() * 0.001;

    const auto texts = trackRowTexts (state);
    row.tipText = texts.tipText;
    row.tipKind = texts.tipKind;
    row.setTooltip (texts.tooltip);

    // Set without a notification, as are the polarity choice and the rest of the refresh;
    // otherwise showing a state could come back as a user's edit.
    row.rainbowButton.setToggleState (!state.settings.spectrumOff, juce::dontSendNotification);
    row.polarityBox.setVisible (false);

    // settingsForEdit clamps the trim to these same limits.
    const float range = delayReadoutRange (state.sampleRate);
    row.delayTablo.minOffset = -range;
    row.delayTablo.maxOffset = range;
    const bool show = showsDelayReadout (state);
    row.delayTablo.setVisible (show);
    row.delayTablo.setEnabled (show);
    auto& services = EditorServices::installed();
    auto* editor = row.findParentComponentOfClass<KorvaneEditor>();
    // The window's function needs the editor as well as the row. A row with no editor among its
    // parents takes the plain branch below.
    if (services.showSelectedObjectDelay && editor != nullptr)
        services.showSelectedObjectDelay (*editor, row, show);
    else
        // Without the window's wheel target the read-out shows the track itself.
        row.delayTablo.setDelayValues (state.shiftMeasured ? state.shift : 0.0, state.settings.manualTrim, state.sampleRate, show);
    // Done after the read-out has been filled above, so a hidden one keeps no offset behind.
    if (!show)
        row.delayTablo.manualOffset = 0.0;
    // Once the track shows the user's trim (or the read-out is gone) the
    // stored trim is the one an edit keeps.
    if (!show || std::abs (state.settings.manualTrim - (float) row.delayTablo.manualOffset) < 0.001f)
        row.trimEditedOnReadout = false;

    // The id must not be announced: onChange would run polarityChosen and send the settings out
    // again on each update.
    row.polarityBox.setSelectedId (polarityItemFor (state.settings), juce::dontSendNotification);

    row.rainbowButton.setVisible (showsSpectrumSwitch (state));
    row.rainbowButton.setEnabled (true);
    row.rainbowButton.setTooltip (translate ("Спектр: радуга яркая — коррекция включена, бледная — выключена"));

    row.referenceButton.setVisible (false);
    row.recalcIcon.setVisible (!state.settings.hidden && row.nameColumnWidth > 0);

    // Comes after the visibility changes and also brings the solo button in line with soloShown.
    row.resized();
    row.repaint();
}

} // namespace kvn
