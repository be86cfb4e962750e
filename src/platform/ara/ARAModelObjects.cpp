/*
 * Keeps the object graph of an ARA document in step with the property records passed to its
 * updateProperties methods, and answers time and sample queries from it. Objects are linked by raw
 * pointers that nothing here deletes, so whoever destroys an object must first take it out of the
 * lists that hold it. The update methods copy what they need and relink a sequence or region when
 * its owner changes, without calling listeners. Content notifications instead climb the parent
 * pointers to the document and leave through its controller, so every link on the way must be set.
 */
#include "platform/ara/ARAModelObjects.h"

#include "platform/ara/ARADocumentController.h"

#include <algorithm>
#include <cmath>

namespace kvn::ara
{
namespace
{
// Closes the gap without disturbing the order of the remaining entries. An item that isn't in the
// list leaves it unchanged, and the object pointed to is not destroyed.
template <typename T>
void eraseFrom (std::vector<T*>& list, T* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}

// Keeps a list free of duplicates, so adding the same object twice has no effect and a present
// item keeps its position. The search is linear.
template <typename T>
void addOnce (std::vector<T*>& list, T* item)
{
    if (std::find (list.begin(), list.end(), item) == list.end())
        list.push_back (item);
}

// Takes the colour by value, so the model doesn't depend on the caller's record once the update
// has returned. An absent colour stays distinct from black.
std::optional<ARAColor> copyColour (const ARAColor* colour)
{
    return colour != nullptr ? std::optional<ARAColor> (*colour) : std::nullopt;
}

std::int64_t toSamples (double seconds, double sampleRate) noexcept
{
    return (std::int64_t) std::llround (seconds * sampleRate);
}
} // namespace

//==============================================================================
ARADocument::ARADocument (ARADocumentController* dc)
    : documentController (dc)
{
}

// Must agree with getChild, because traverse dereferences every child below this count without a
// null check.
size_t ARADocument::getNumChildren() const noexcept
{
    return musicalContexts.size() + regionSequences.size() + audioSources.size();
}

// Treats the three lists as one sequence. With 2 contexts, 3 sequences and 4 sources, index 6
// becomes 4 and then 1, which is the second source; index 9 ends as 4 and gives null.
ARAObject* ARADocument::getChild (size_t index)
{
    if (index < musicalContexts.size())
        return musicalContexts[index];
    // Cannot wrap below zero, since the test above has already handled every smaller index.
    index -= musicalContexts.size();
    if (index < regionSequences.size())
        return regionSequences[index];
    index -= regionSequences.size();
    return index < audioSources.size() ? audioSources[index] : nullptr;
}

// Accepts a null record, which leaves the document without a name.
void ARADocument::updateProperties (PropertiesPtr properties)
{
    name.assign (properties != nullptr ? properties->name : nullptr);
}
void ARADocument::addMusicalContext (ARAMusicalContext* context)
{
    addOnce (musicalContexts, context);
}
void ARADocument::removeMusicalContext (ARAMusicalContext* context)
{
    eraseFrom (musicalContexts, context);
}
void ARADocument::addRegionSequence (ARARegionSequence* sequence)
{
    addOnce (regionSequences, sequence);
}
void ARADocument::removeRegionSequence (ARARegionSequence* sequence)
{
    eraseFrom (regionSequences, sequence);
}
void ARADocument::addAudioSource (ARAAudioSource* source)
{
    addOnce (audioSources, source);
}
void ARADocument::removeAudioSource (ARAAudioSource* source)
{
    eraseFrom (audioSources, source);
}

// Works on the indices the sequences hold now, so it has to run after their updateProperties.
// Indices 3, 1, 1 become 1, 1, 3.
bool ARADocument::sortRegionSequencesByOrderIndex()
{
    const auto before = regionSequences;
    // Stability matters for the result as well as the order: sequences with equal indices stay
    // put, so an already sorted list is never reported as changed.
    std::stable_sort (regionSequences.begin(), regionSequences.end(),
                      [] (const ARARegionSequence* a, const ARARegionSequence* b) { return a->getOrderIndex() < b->getOrderIndex(); });
    return before != regionSequences;
}

//==============================================================================
ARAMusicalContext::ARAMusicalContext (ARADocument* doc, ARAMusicalContextHostRef ref)
    : document (doc)
    , hostRef (ref)
{
}

ARAObject* ARAMusicalContext::getParent()
{
    return document;
}

void ARAMusicalContext::updateProperties (PropertiesPtr properties)
{
    name.assign (properties->name);
    orderIndex = properties->orderIndex;
    colour = copyColour (properties->color);
}

void ARAMusicalContext::addRegionSequence (ARARegionSequence* sequence)
{
    addOnce (regionSequences, sequence);
}
void ARAMusicalContext::removeRegionSequence (ARARegionSequence* sequence)
{
    eraseFrom (regionSequences, sequence);
}

//==============================================================================
ARARegionSequence::ARARegionSequence (ARADocument* doc, ARARegionSequenceHostRef ref)
    : document (doc)
    , hostRef (ref)
{
}

ARAObject* ARARegionSequence::getParent()
{
    return document;
}

// The record must not be null, but the context may be, which leaves the sequence unattached.
void ARARegionSequence::updateProperties (PropertiesPtr properties, ARAMusicalContext* context)
{
    name.assign (properties->name);
    orderIndex = properties->orderIndex;
    colour = copyColour (properties->color);

    // Both directions of the link change together: the old context drops this sequence before the
    // new one lists it. An unchanged context is skipped, so the sequence keeps its place in that
    // list.
    if (context != musicalContext)
    {
        if (musicalContext != nullptr)
            musicalContext->removeRegionSequence (this);
        musicalContext = context;
        if (musicalContext != nullptr)
            musicalContext->addRegionSequence (this);
    }
}

void ARARegionSequence::addPlaybackRegion (ARAPlaybackRegion* region)
{
    addOnce (playbackRegions, region);
}
void ARARegionSequence::removePlaybackRegion (ARAPlaybackRegion* region)
{
    eraseFrom (playbackRegions, region);
}

juce::Range<double> ARARegionSequence::getTimeRange (IncludeHeadAndTail includeHeadAndTail) const
{
    if (playbackRegions.empty())
        return {};

    // Starts from a real region because a default range sits at 0 and would stretch the union.
    // Regions at 10 to 12 and 15 to 18 give 10 to 18, not 0 to 18.
    auto range = playbackRegions.front()->getTimeRange (includeHeadAndTail);
    for (auto* region : playbackRegions)
        range = range.getUnionWith (region->getTimeRange (includeHeadAndTail));
    return range;
}

double ARARegionSequence::getCommonSampleRate() const
{
    // Zero doubles as "no rate found yet", so the first region's rate is adopted. Rates are then
    // compared exactly: 44100 and 48000 give 0.
    double rate = 0.0;
    for (auto* region : playbackRegions)
    {
        const auto regionRate = region->getAudioModification()->getAudioSource()->getSampleRate();
        if (rate == 0.0)
            rate = regionRate;
        else if (rate != regionRate)
            return 0.0;
    }
    return rate;
}

//==============================================================================
ARAAudioSource::ARAAudioSource (ARADocument* doc, ARAAudioSourceHostRef ref)
    : document (doc)
    , hostRef (ref)
{
}

ARAObject* ARAAudioSource::getChild (size_t index)
{
    return index < audioModifications.size() ? audioModifications[index] : nullptr;
}
ARAObject* ARAAudioSource::getParent()
{
    return document;
}

void ARAAudioSource::updateProperties (PropertiesPtr properties)
{
    name.assign (properties->name);
    // A std::string must not be assigned from a null pointer, hence the check.
    persistentID = properties->persistentID != nullptr ? properties->persistentID : "";
    // Negative counts become 0, so getDuration can't turn negative through them.
    sampleCount = std::max<std::int64_t> (0, properties->sampleCount);
    sampleRate = properties->sampleRate;
    channelCount = std::max (0, (int) properties->channelCount);
    wants64Bit = properties->merits64BitSamples;
    arrangementType = properties->channelArrangementDataType;
    arrangement = properties->channelArrangement;
}

void ARAAudioSource::addAudioModification (ARAAudioModification* modification)
{
    addOnce (audioModifications, modification);
}
void ARAAudioSource::removeAudioModification (ARAAudioModification* modification)
{
    eraseFrom (audioModifications, modification);
}

void ARAAudioSource::notifyContentChanged (ARAContentUpdateScopes scopes, bool notifyARAHost)
{
    getDocument()->getDocumentController()->notifyAudioSourceContentChanged (this, scopes, notifyARAHost);
}

//==============================================================================
ARAAudioModification::ARAAudioModification (ARAAudioSource* source, ARAAudioModificationHostRef ref, const ARAAudioModification* cloneOf)
    : audioSource (source)
    , hostRef (ref)
    , clonedFrom (cloneOf)
{
}

ARAObject* ARAAudioModification::getChild (size_t index)
{
    return index < playbackRegions.size() ? playbackRegions[index] : nullptr;
}

void ARAAudioModification::updateProperties (PropertiesPtr properties)
{
    name.assign (properties->name);
    persistentID = properties->persistentID != nullptr ? properties->persistentID : "";
}

void ARAAudioModification::addPlaybackRegion (ARAPlaybackRegion* region)
{
    addOnce (playbackRegions, region);
}
void ARAAudioModification::removePlaybackRegion (ARAPlaybackRegion* region)
{
    eraseFrom (playbackRegions, region);
}

void ARAAudioModification::notifyContentChanged (ARAContentUpdateScopes scopes, bool notifyARAHost)
{
    getAudioSource()->getDocument()->getDocumentController()->notifyAudioModificationContentChanged (this, scopes, notifyARAHost);
}

//==============================================================================
ARAPlaybackRegion::ARAPlaybackRegion (ARAAudioModification* modification, ARAPlaybackRegionHostRef ref)
    : audioModification (modification)
    , hostRef (ref)
{
}

// Head and tail time are not part of the record and survive the update. The link to the audio
// modification is fixed at construction, so only the sequence can change here.
void ARAPlaybackRegion::updateProperties (PropertiesPtr properties, ARARegionSequence* sequence)
{
    name.assign (properties->name);
    colour = copyColour (properties->color);
    transformationFlags = properties->transformationFlags;
    startInModificationTime = properties->startInModificationTime;
    // A negative duration becomes 0, which keeps the end from falling before the start.
    durationInModificationTime = std::max (0.0, properties->durationInModificationTime);
    startInPlaybackTime = properties->startInPlaybackTime;
    durationInPlaybackTime = std::max (0.0, properties->durationInPlaybackTime);

    // Moving to another sequence appends the region at the end of that list, while an update
    // within the same sequence leaves its position alone. A null sequence only detaches it.
    if (sequence != regionSequence)
    {
        if (regionSequence != nullptr)
            regionSequence->removePlaybackRegion (this);
        regionSequence = sequence;
        if (regionSequence != nullptr)
            regionSequence->addPlaybackRegion (this);
    }
}

std::int64_t ARAPlaybackRegion::getStartInAudioModificationSamples() const noexcept
{
    return toSamples (startInModificationTime, audioModification->getAudioSource()->getSampleRate());
}

// Subtracts the rounded ends instead of rounding the duration, so start plus duration equals end
// exactly. At a rate of 10, a start of 0.14 s and a duration of 0.14 s give samples 1 and 3, so 2;
// rounding 1.4 alone would give 1.
std::int64_t ARAPlaybackRegion::getDurationInAudioModificationSamples() const noexcept
{
    return getEndInAudioModificationSamples() - getStartInAudioModificationSamples();
}

std::int64_t ARAPlaybackRegion::getEndInAudioModificationSamples() const noexcept
{
    return toSamples (getEndInAudioModificationTime(), audioModification->getAudioSource()->getSampleRate());
}

std::int64_t ARAPlaybackRegion::getStartInPlaybackSamples (double sampleRate) const noexcept
{
    return toSamples (startInPlaybackTime, sampleRate);
}

// Uses the same difference of rounded ends as the modification time version.
std::int64_t ARAPlaybackRegion::getDurationInPlaybackSamples (double sampleRate) const noexcept
{
    return getEndInPlaybackSamples (sampleRate) - getStartInPlaybackSamples (sampleRate);
}

// Rounds the summed end time, so a region that starts at exactly that time begins on the same
// sample.
std::int64_t ARAPlaybackRegion::getEndInPlaybackSamples (double sampleRate) const noexcept
{
    return toSamples (getEndInPlaybackTime(), sampleRate);
}

juce::Range<double> ARAPlaybackRegion::getTimeRange (IncludeHeadAndTail includeHeadAndTail) const noexcept
{
    auto start = startInPlaybackTime;
    auto end = getEndInPlaybackTime();
    if (includeHeadAndTail == IncludeHeadAndTail::yes)
    {
        // The start may become negative when the head is longer than the time before the region.
        start -= headTime;
        end += tailTime;
    }
    return { start, end };
}

// Widens in seconds first and rounds each end once. Start 1 s, duration 2 s, head 0.25 s and tail
// 0.5 s at a rate of 100 give 75 to 350.
juce::Range<std::int64_t> ARAPlaybackRegion::getSampleRange (double sampleRate, IncludeHeadAndTail includeHeadAndTail) const noexcept
{
    const auto range = getTimeRange (includeHeadAndTail);
    return { toSamples (range.getStart(), sampleRate), toSamples (range.getEnd(), sampleRate) };
}

void ARAPlaybackRegion::setHeadAndTailTime (double headTimeSeconds, double tailTimeSeconds)
{
    const auto newHead = std::max (0.0, headTimeSeconds);
    const auto newTail = std::max (0.0, tailTimeSeconds);
    // Compares the clamped values, so passing -1 when the time is already 0 counts as no change
    // and sends no notification.
    if (newHead == headTime && newTail == tailTime)
        return;

    // Stored before notifying, so that a listener asking for the time range gets the new one.
    headTime = newHead;
    tailTime = newTail;
    notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
}

// Reaches the controller through modification, source and document. The region sequence plays no
// part, so a region without one can still notify.
void ARAPlaybackRegion::notifyContentChanged (ARAContentUpdateScopes scopes, bool notifyARAHost)
{
    getAudioModification()->getAudioSource()->getDocument()->getDocumentController()->notifyPlaybackRegionContentChanged (this, scopes,
                                                                                                                          notifyARAHost);
}

} // namespace kvn::ara
