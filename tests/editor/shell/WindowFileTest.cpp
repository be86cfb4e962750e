/*
 * Checks the window size file from parsing to delayed writing. A size is accepted when the text
 * has exactly two pieces within the limits; otherwise a default of 720 by 320 comes back, marked
 * as not valid. The writer gets its clock and its output as functions, so a drag can be played
 * through without waiting or touching the disk.
 */
#include "editor/shell/WindowFile.h"

#include "platform/os/AppDataFolder.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

TEST (WindowFile, ParsesOnlyTwoBlankSeparatedNumbersWithinTheLimits)
{
    struct Case
    {
        const char* text;
        bool valid;
        int width, height;
    };
    // 600 and 200 are the smallest sizes accepted; 599 or 199 rejects the whole text instead of
    // being raised. A blank at either end counts as one more, empty piece and is refused, while a
    // line break after the height does no harm.
    const Case cases[] = {
        { "1200 640", true, 1200, 640 },     { "1200 640\n", true, 1200, 640 }, // atol stops at the line break
        { "1200 640\r\n", true, 1200, 640 }, { "600 200", true, 600, 200 },
        { "1200  640", false, 720, 320 }, // a second blank gives three pieces
        { " 1200 640", false, 720, 320 },    { "1200 640 ", false, 720, 320 },
        { "1200", false, 720, 320 },         { "599 640", false, 720, 320 },
        { "1200 199", false, 720, 320 },     { "", false, 720, 320 },
        { "wide tall", false, 720, 320 },    { "99999999999999999999 640", false, 720, 320 },
    };
    for (const auto& c : cases)
    {
        const auto size = parseWindowSize (c.text);
        EXPECT_EQ (size.valid, c.valid) << c.text;
        EXPECT_EQ (size.width, c.width) << c.text;
        EXPECT_EQ (size.height, c.height) << c.text;
    }
}

TEST (WindowFile, WritesWidthBlankHeightAndReadsItBack)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    // Must come before windowFile() is called, so that the path is made inside the temporary
    // folder and not in the user's real settings.
    const os::ScopedAppDataFolder appData (folder.getFile().getFullPathName().toStdString());

    const auto file = windowFile();
    EXPECT_EQ (file.getFileName(), "window.txt");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "korvane");
    EXPECT_FALSE (readWindowSize (file).valid);

    ASSERT_TRUE (writeWindowSize (file, 1200, 640));
    EXPECT_EQ (file.loadFileAsString(), "1200 640");
    const auto back = readWindowSize (file);
    EXPECT_TRUE (back.valid);
    EXPECT_EQ (back.width, 1200);
    EXPECT_EQ (back.height, 640);
    // Removed with its contents here, because TemporaryFile's own clean-up does not empty a
    // folder.
    folder.getFile().deleteRecursively();
}

TEST (WindowFile, AHostDragWritesTheFileOnceItSettles)
{
    // The clock and the list are declared before the writer because it refers to both, and its
    // destructor still adds to the list.
    double now = 0.0;
    std::vector<std::pair<int, int>> written;
    {
        WindowSizeWriter writer ([&] { return now; }, [&] (int w, int h) { written.emplace_back (w, h); }, 500.0);
        for (int step = 0; step < 40; ++step)
        {
            writer.request (1100 + step, 600);
            now += 16.0;
            writer.poll();
        }
        EXPECT_TRUE (written.empty());
        // The last request came at 39 x 16 = 624 ms and the loop ended at 640. Adding 483 gives
        // 1123, which is 499 ms of quiet; the next 2 ms pass the 500.
        now += 483.0; // 499 ms after the last size
        writer.poll();
        EXPECT_TRUE (written.empty());
        now += 2.0;
        writer.poll();
        ASSERT_EQ (written.size(), 1u);
        EXPECT_EQ (written[0], std::make_pair (1139, 600));

        // The block ends before the quiet time is over, so the writer must write the pending size
        // when it is destroyed, or the last drag would be lost.
        writer.request (1300, 700); // still pending when the window goes
    }
    ASSERT_EQ (written.size(), 2u);
    EXPECT_EQ (written[1], std::make_pair (1300, 700));
}

} // namespace
} // namespace kvn
