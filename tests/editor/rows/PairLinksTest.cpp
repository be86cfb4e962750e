/*
 * Checks the coloured bars that are painted over the list beside runs of rows, first as geometry
 * and colour values, then as pixels, and last as a layer the mouse passes through. The pixel tests
 * paint into transparent images, so any alpha found there comes from the component itself.
 */
#include "editor/rows/PairLinks.h"

#include "editor/rows/RowsTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{

TEST (PairLinks, BarsSitBesideTheirRunsInTheirColourAtAFixedAlpha)
{
    PairLinks links;
    links.setSize (300, 200);
    SideBar run;
    run.top = 40;
    run.bottom = 80;
    run.colour = 0x1234a0e0; // any alpha is replaced
    // The bar is inset 3 px at both ends: 40 + 3 = 43 and 80 - 3 = 77, which leaves 34 px.
    const auto bounds = PairLinks::barBounds (run, 300);
    EXPECT_FLOAT_EQ (bounds.getX(), 296.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 43.0f);
    EXPECT_FLOAT_EQ (bounds.getWidth(), 2.5f);
    EXPECT_FLOAT_EQ (bounds.getHeight(), 34.0f) << "a 40 px run gives a 34 px bar";
    EXPECT_EQ (PairLinks::barColour (run).getARGB(), 0xd934a0e0u);

    juce::Image empty (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (empty);
        links.paint (g);
    }
    EXPECT_EQ (test::countPixels (empty, empty.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0)
        << "an empty list draws nothing";

    SideBar second;
    second.top = 100;
    second.bottom = 184;
    second.colour = 0xff40c060;
    links.sideBars = { run, second };
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (image);
        links.paint (g);
    }
    const auto blue = [] (juce::Colour c) { return c.getAlpha() > 150 && test::near (c, 0xff34a0e0, 30); };
    const auto green = [] (juce::Colour c) { return c.getAlpha() > 150 && test::near (c, 0xff40c060, 30); };
    // The bar spans x 296 to 298.5, so two columns are fully covered, 2 * 32 = 64 pixels. The
    // half-covered third column stays under the alpha limit of 150.
    EXPECT_GE (test::countPixels (image, { 296, 44, 3, 32 }, blue), 60);
    EXPECT_EQ (test::countPixels (image, { 0, 0, 290, 200 }, blue), 0) << "no background, nothing left of the bars";
    EXPECT_EQ (test::countPixels (image, { 290, 0, 10, 42 }, blue), 0) << "the bar starts 3 px below its run";
    EXPECT_GE (test::countPixels (image, { 296, 104, 3, 76 }, green), 140);
    EXPECT_EQ (image.getPixelAt (297, 60).getAlpha(), 0xd9);
}

TEST (PairLinks, ClicksAndHoverGoToTheRowsUnderneath)
{
    juce::Component list;
    list.setSize (300, 100);
    // A JUCE component starts out invisible, and getComponentAt finds nothing inside an invisible
    // parent.
    list.setVisible (true);
    struct Row : juce::Component
    {
        int presses = 0;
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
    } row;
    PairLinks links;
    list.addAndMakeVisible (row);
    // Added last, the links lie above the row and are asked first for the mouse.
    list.addAndMakeVisible (links);
    row.setBounds (0, 0, 300, 100);
    links.setBounds (0, 0, 300, 100);
    links.sideBars = { SideBar{ 0, 100, 0xffffffff, false, {} } };
    EXPECT_FALSE (links.hitTest (297, 50));
    EXPECT_EQ (list.getComponentAt (297, 50), &row) << "where a bar is drawn the row takes the mouse";
    EXPECT_EQ (list.getComponentAt (10, 10), &row);
}

} // namespace kvn
