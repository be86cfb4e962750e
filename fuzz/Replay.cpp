// Feeds every file of the given corpus folders (or single files) to the fuzz
// target's entry, so the corpora run as ordinary tests in every build.
#include "FuzzTarget.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Carries the first broken promise from failure() back to main() for the input being replayed;
// empty means the input has passed so far.
std::string currentFailure;
} // namespace

void kvn::fuzz::failure (const char* what)
{
    // Keeps the first message only, since a target may go on and report more for the same input.
    // That input still counts as one failure.
    if (currentFailure.empty())
        currentFailure = what;
}

int main (int argc, char** argv)
{
    int inputs = 0, failed = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory (argv[i]))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator (argv[i]))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
        }
        else
            files.emplace_back (argv[i]);

        for (const auto& file : files)
        {
            std::ifstream in (file, std::ios::binary);
            const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            // Must be emptied before each call, or one failed input would mark the following ones
            // as failed too.
            currentFailure.clear();
            LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
            ++inputs;
            if (!currentFailure.empty())
            {
                ++failed;
                std::cerr << file.string() << ": " << currentFailure << "\n";
            }
        }
    }
    // A run without inputs fails, so an empty corpus folder or a missing argument cannot look like
    // a pass.
    if (inputs == 0)
    {
        std::cerr << "no corpus inputs\n";
        return 1;
    }
    std::cout << inputs - failed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
