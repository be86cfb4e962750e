#pragma once

#include <cstddef>
#include <cstdint>

/** The entry each fuzz target defines: one input, any bytes. libFuzzer calls
    it in the fuzz build; the replay executable calls it for every file of the
    target's corpus in the test build. Returns 0. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
