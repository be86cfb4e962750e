// The state chunk comes from the host's project file: the reader must take
// any bytes without crashing, reading past the chunk or allocating what a
// count claims, and what it restores must be written again without trouble:
// a chunk written from restored state restores to the same state, so writing
// it again gives the same bytes.
#include "FuzzTarget.h"

#include "shell/StateChunk.h"
#include "shell/StereoInsertState.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static kvn::StereoInsertState insert;
    kvn::stateChunk::CarriedWords words;
    kvn::stateChunk::read (data, size, insert, words);

    juce::MemoryBlock written;
    kvn::stateChunk::write (insert, words, written);
    kvn::stateChunk::read (written.getData(), written.getSize(), insert, words);

    juce::MemoryBlock again;
    kvn::stateChunk::write (insert, words, again);
    kvn::fuzz::expectSameBytes (written.getData(), written.getSize(), again.getData(), again.getSize(),
                                "the state chunk changed on its second round trip");
    return 0;
}
