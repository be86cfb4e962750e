/*
 * Answers a read from a span held in memory when its first sample lies inside one, and passes what
 * is left to the ring. New spans come in through addHeadSpan or addLoopHeadSpan, and both end in
 * publish, which copies the surviving spans into a fresh list and swaps the pointer. A published
 * list is not modified, so readers need nothing more than to stay counted in while they use it.
 */
#include "render/HeadCachedReader.h"

#include <algorithm>

namespace kvn
{

HeadCachedReader::HeadCachedReader (std::unique_ptr<ReadAheadReader> b)
    : juce::AudioFormatReader (nullptr, "kvn head cache")
    , buffering (std::move (b))
{
    sampleRate = buffering->sampleRate;
    lengthInSamples = buffering->lengthInSamples;
    numChannels = buffering->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

HeadCachedReader::~HeadCachedReader()
{
    // Nothing here waits for readersInside, so reads must have ended before destruction starts.
    spans.store (nullptr);
    lists.clear();
    buffering.reset();
}

void HeadCachedReader::setReadTimeout (int milliseconds) noexcept
{
    readTimeoutMs = milliseconds;
    buffering->setReadTimeout (milliseconds);
}

// One span must cover the whole range; two adjoining spans do not add up. With a span of 500 from
// 1000, (1400, 100) is held and (1400, 101) is not.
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

void HeadCachedReader::addHeadSpan (HeadSpan span, int regionHeads)
{
    lastRegionHeads = regionHeads;
    publish (std::move (span), regionHeads + (loopSpanStart >= 0 ? 1 : 0), -1);
}

void HeadCachedReader::addLoopHeadSpan (HeadSpan span)
{
    // The old start is taken before it is overwritten, so publish can drop that loop head even
    // when the new one does not cover it.
    const auto previous = loopSpanStart;
    loopSpanStart = span.start;
    publish (std::move (span), lastRegionHeads + 1, previous);
}

void HeadCachedReader::publish (HeadSpan span, int regionHeads, std::int64_t dropStart)
{
    const auto bytesOf = [] (const HeadSpan& s) { return (std::int64_t) s.length * (std::int64_t) s.channels.size() * 4; };
    const auto* old = spans.load();
    auto next = std::make_unique<SpanList>();
    if (old != nullptr)
        for (const auto& q : *old)
            if (!(span.start <= q.start && q.start + q.length <= span.start + span.length) && q.start != dropStart)
                next->push_back (q);
    const auto limit = (size_t) std::max (minSpans, regionHeads);
    auto bytes = bytesOf (span);
    for (const auto& q : *next)
        bytes += bytesOf (q);
    auto drop = next->begin();
    // The + 1 counts the span about to be added: with 8 kept and a limit of 8, one goes. The new
    // span is added even if it alone exceeds maxHeadBytes.
    while (drop != next->end() && ((size_t) (next->end() - drop) + 1 > limit || bytes > maxHeadBytes))
        bytes -= bytesOf (*drop++);
    next->erase (next->begin(), drop);
    next->push_back (std::move (span));
    // The store must come before the readersInside check, as readers count themselves in before
    // they load; otherwise a reader could hold a list that is being freed.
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
            // A span of 500 from 1000 and a read of 256 at 1400 give k = 100; the ring supplies
            // the other 156 from 1500.
            const auto k = (int) std::min<juce::int64> (s.start + s.length - start, n);
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                {
                    // Channels beyond those of the span repeat its last one, so a mono span fills
                    // both sides.
                    const auto& from = s.channels[(size_t) std::min (c, (int) s.channels.size() - 1)];
                    std::copy_n (from.data() + (start - s.start), k, reinterpret_cast<float*> (dest[c]) + offset);
                }
            ++hits;

            // Turn the ring to this position without waiting.
            buffering->turnTo (start);

            if (k < n)
                return buffering->readSamples (dest, numDest, offset + k, start + k, n - k);
            return true;
        }
    return buffering->readSamples (dest, numDest, offset, start, n);
}

} // namespace kvn
