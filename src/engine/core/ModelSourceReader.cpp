#include "engine/core/ModelSourceReader.h"

#include "engine/core/AlignmentEngine.h"
#include "platform/ara/ARAModelObjects.h"

namespace kvn
{
namespace
{
ModelSourceReader openChecked (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, ara::ARAAudioSource* source,
                               const std::uint32_t* editCount)
{
    ModelSourceReader opened;
    if (source == nullptr)
        return opened;
    const juce::ScopedLock lock (engine.mainLock);
    const auto it = engine.objects.find (region);
    if (it == engine.objects.end() || it->second.audioSource != source)
        return opened;
    opened.objectPresent = true;
    opened.audioChanged = editCount != nullptr && it->second.editCount != *editCount;
    if (opened.audioChanged)
        return opened;
    // Made under the lock, so the source cannot be destroyed meanwhile; a
    // services.makeSourceReader is called with mainLock held too. The source
    // is asked about itself only once the reader is made, so a reader that
    // fails by throwing leaves it untouched.
    opened.reader = engine.openSourceReader (source);
    opened.sampleAccess = source->isSampleAccessEnabled();
    opened.sourceSamples = source->getSampleCount();
    opened.sourceChannels = source->getChannelCount();
    return opened;
}
} // namespace

ModelSourceReader openModelSourceReader (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, ara::ARAAudioSource* source)
{
    return openChecked (engine, region, source, nullptr);
}

ModelSourceReader openModelSourceReader (AlignmentEngine& engine, const SourceRecord& copy)
{
    return openChecked (engine, copy.region, copy.audioSource, &copy.editCount);
}

} // namespace kvn
