#pragma once

#include <filesystem>

namespace kvn::os
{

/** Full path of the executable of this process (the host), empty when it
    cannot be read. Any thread. */
std::filesystem::path hostExecutablePath();

/** Gives up the rest of the calling thread's time slice. Any thread. */
void yieldThread();

} // namespace kvn::os
