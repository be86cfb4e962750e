#include "platform/os/Process.h"

#include <thread>

namespace kvn::os
{

std::filesystem::path hostExecutablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink ("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

void yieldThread()
{
    std::this_thread::yield();
}

} // namespace kvn::os
