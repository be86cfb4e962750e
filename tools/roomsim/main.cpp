/*
 * Command line front end: reads the options into two structures, checks their ranges and hands
 * them to the session writer with the target folder. Wrong arguments end the program with status 2
 * before anything is written; otherwise the writer's result is the exit status.
 */
#include "roomsim/RoomSession.h"

#include <iostream>
#include <string>

namespace
{
// Accepts text only if stod uses it up, so "12x" fails. Missing or out-of-range numbers make stod
// throw, which also returns false. After "12x" value has been changed all the same, so use it only
// on true.
bool parseNumber (const std::string& text, double& value)
{
    try
    {
        std::size_t used = 0;
        value = std::stod (text, &used);
        return used == text.size();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

int usage()
{
    std::cerr << "usage: korvane-roomsim [--seed N] [--tracks N] [--seconds S] [--only SOURCE,SOURCE...] [--acoustic] DIR\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    kvn::tools::roomsim::RoomSessionOptions options;
    kvn::tools::roomsim::RoomSessionPlay play;
    std::string folder;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option without its value as the last argument matches no branch, since it starts with
        // '-', and ends in usage.
        if ((arg == "--seed" || arg == "--tracks" || arg == "--seconds") && i + 1 < argc)
        {
            const std::string value = argv[++i];
            double number = 0.0;
            if (arg == "--seed")
            {
                try
                {
                    std::size_t used = 0;
                    options.seed = std::stoull (value, &used);
                    // stoull accepts a minus sign and wraps the number around, so "-1" has to be
                    // refused here. Empty text has already thrown, so front() has a character to
                    // read.
                    if (used != value.size() || value.front() == '-')
                        return usage();
                }
                catch (const std::exception&)
                {
                    return usage();
                }
            }
            else if (!parseNumber (value, number))
                return usage();
            else if (arg == "--tracks")
            {
                // The round trip through int refuses fractions such as 2.5.
                if (number != (double) (int) number || number < 1 || number > 64)
                {
                    std::cerr << "korvane-roomsim: --tracks takes 1 to 64\n";
                    return 2;
                }
                options.tracks = (int) number;
            }
            else
            {
                // Written as a negated range so that "nan", which stod accepts, is refused too.
                if (!(number >= 1.0 && number <= 600.0))
                {
                    std::cerr << "korvane-roomsim: --seconds takes 1 to 600\n";
                    return 2;
                }
                options.seconds = number;
            }
        }
        else if (arg == "--only" && i + 1 < argc)
        {
            const juce::StringArray names = juce::StringArray::fromTokens (juce::String (argv[++i]), ",", "");
            // Empty entries are dropped, so "a,,b" gives two names, and a repeated option adds to
            // the list.
            for (const auto& name : names)
                if (name.trim().isNotEmpty())
                    play.only.push_back (name.trim().toStdString());
            if (play.only.empty())
                return usage();
        }
        else if (arg == "--acoustic")
            play.acoustic = true;
        else if (!arg.empty() && arg[0] != '-' && folder.empty())
            folder = arg;
        else
            return usage();
    }
    if (folder.empty())
        return usage();
    // A relative folder is resolved against the working directory; an absolute path is taken as it
    // is.
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    return kvn::tools::roomsim::writeRoomSession (options, dir, std::cout, std::cerr, play);
}
