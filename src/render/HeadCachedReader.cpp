#include "render/HeadCachedReader.h"

#include <algorithm>

namespace kvn
{

HeadCachedReader::HeadCachedReader (std::unique_ptr<juce::BufferingAudioReader> b)
    : juce::AudioFormatReader (nullptr, "kvn head cache")
    , buffering (std::move (b))
{
    sampleRate = buffering->sampleRate;
    lengthInSamples = buffering->lengthInSamples;
    numChannels = buffering->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    for (int c = 0; c < 8; ++c)
        nudgePointers[c] = nudgeScratch[c];
}

HeadCachedReader::~HeadCachedReader()
{
    spans.store (nullptr);
    lists.clear();
    buffering.reset();
}

void HeadCachedReader::setReadTimeout (int milliseconds) noexcept
{
    readTimeoutMs = milliseconds;
    buffering->setReadTimeout (milliseconds);
}

bool HeadCachedReader::holds (std::int64_t start, std::int64_t length) const
{
    const ScopedList scoped (*this);
    if (scoped.list == nullptr)
        return false;
    for (const auto& s : *scoped.list)
        if (s.start <= start && s.start + s.length >= start + length)
            return true;
    return false;
}

int HeadCachedReader::getNumSpans() const
{
    const ScopedList scoped (*this);
    return scoped.list != nullptr ? (int) scoped.list->size() : 0;
}

void HeadCachedReader::addHeadSpan (HeadSpan span)
{
    const auto* old = spans.load();
    auto next = std::make_unique<SpanList>();
    if (old != nullptr)
        for (const auto& q : *old)
            if (!(span.start <= q.start && q.start + q.length <= span.start + span.length))
                next->push_back (q);
    if ((int) next->size() > maxSpans - 1)
        next->erase (next->begin());
    next->push_back (std::move (span));
    spans.store (next.get());
    lists.push_back (std::move (next));

    // A reader that comes in from now on sees the new list: when none is in,
    // the older lists are no longer read and can go.
    if (readersInside.load() == 0)
        lists.erase (lists.begin(), lists.end() - 1);
}

bool HeadCachedReader::readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n)
{
    const ScopedList scoped (*this);
    if (scoped.list != nullptr && n > 0)
        for (const auto& s : *scoped.list)
        {
            if (s.channels.empty() || !(s.start <= start && start < s.start + s.length))
                continue;
            const auto k = (int) std::min<juce::int64> (s.start + s.length - start, n);
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                {
                    const auto& from = s.channels[(size_t) std::min (c, (int) s.channels.size() - 1)];
                    std::copy_n (from.data() + (start - s.start), k, reinterpret_cast<float*> (dest[c]) + offset);
                }
            ++hits;

            // Turn the buffering reader's read-ahead to this position without waiting.
            buffering->setReadTimeout (0);
            buffering->read (nudgePointers, std::min ((int) buffering->numChannels, 8), start, 16);
            buffering->setReadTimeout (readTimeoutMs);

            if (k < n)
                return buffering->readSamples (dest, numDest, offset + k, start + k, n - k);
            return true;
        }
    return buffering->readSamples (dest, numDest, offset, start, n);
}

} // namespace kvn
