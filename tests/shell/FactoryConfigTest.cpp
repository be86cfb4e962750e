/*
 * Requests the ARA factory as a host does and checks its fixed description, then creates document
 * controllers from it and follows their lifetimes through the log. The identifiers and versions
 * are compared as literals, so a changed value in the factory shows up here.
 */
#include "shell/FactoryConfig.h"

#include "platform/ara/host/AraHost.h"
#include "shell/TemporaryAppData.h"

namespace kvn
{
namespace
{
using FactoryConfigTest = testing::TemporaryAppData;

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" is
// found once in "aaa". The part must not be empty, or the search would stay at one position for
// ever.
int occurrences (const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

TEST_F (FactoryConfigTest, EveryRequestIsLoggedAndGetsTheSameDescription)
{
    // The same pointer comes back each time, yet each of the three requests writes its own log
    // line.
    const auto* first = createARAFactory();
    EXPECT_EQ (createARAFactory(), first);
    EXPECT_EQ (createARAFactory(), first);
    EXPECT_EQ (occurrences (logText(), "createARAFactory() requested by host, build 2026-12-14-r3-kit10y\r\n"), 3);

    EXPECT_STREQ (first->factoryID, "com.dranmoore.korvane.arafactory.0.1.0");
    EXPECT_STREQ (first->documentArchiveID, "com.dranmoore.korvane.aradocumentarchive.1");
    EXPECT_STREQ (first->plugInName, "korvane");
    EXPECT_STREQ (first->manufacturerName, "Dranmoore");
    EXPECT_STREQ (first->informationURL, "");
    EXPECT_STREQ (first->version, "1.0.1");
    EXPECT_EQ (first->lowestSupportedApiGeneration, ara::kARAAPIGeneration_2_0_Final);
    EXPECT_EQ (first->highestSupportedApiGeneration, ara::kARAAPIGeneration_2_X_Draft);
    EXPECT_EQ (first->compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (first->compatibleDocumentArchiveIDs, nullptr);
    EXPECT_EQ (first->analyzeableContentTypesCount, 0u);
    EXPECT_EQ (first->analyzeableContentTypes, nullptr);
    EXPECT_EQ (first->supportedPlaybackTransformationFlags, 0);
    EXPECT_FALSE (first->supportsStoringAudioFileChunks);
}

TEST_F (FactoryConfigTest, TwoDocumentsGetTwoControllers)
{
    const auto& factory = *createARAFactory();
    {
        // The hosts live in this inner block so that their end can be observed: no controller is
        // destroyed before the brace, and both are after it.
        ara::host::AraHost first (factory), second (factory);
        ASSERT_TRUE (first.createDocumentController ("One"));
        ASSERT_TRUE (second.createDocumentController ("Two"));
        EXPECT_NE (first.getPlugInController(), nullptr);
        EXPECT_NE (first.getPlugInController(), second.getPlugInController());
        EXPECT_EQ (occurrences (logText(), "ARA: document controller created\r\n"), 2);
        EXPECT_EQ (occurrences (logText(), "ARA: document controller destroyed\r\n"), 0);
    }
    EXPECT_EQ (occurrences (logText(), "ARA: document controller destroyed\r\n"), 2);
}

TEST_F (FactoryConfigTest, DestroyingAControllerOfAnotherKindDoesNothing)
{
    const FactoryConfig config;
    // Null takes the place of a controller the factory does not recognise; no line about a
    // destroyed one may appear.
    config.destroyDocumentController (nullptr);
    EXPECT_EQ (occurrences (logText(), "destroyed"), 0);
}
} // namespace
} // namespace kvn
