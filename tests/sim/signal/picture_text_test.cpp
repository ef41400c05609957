// The picture font: every character it draws reads back as itself from a rendered box at any
// scale; small letters read as capitals, characters it lacks as '?', and a cell of anything else
// as no character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/signal/picture_text.h"

namespace qn::sim {
namespace {

TEST(PictureTextTest, TextReadsBackAsDrawn) {
    std::string all;
    for (char c = 0x20; c < 0x60; ++c) {
        if (FontDraws(c))
            all += c;
    }
    EXPECT_NE(all.find("0123456789:"), std::string::npos) << all;
    EXPECT_NE(all.find("@ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << all;
    struct Case {
        std::string drawn, read;
    };
    const Case cases[] = {
        {all, all},
        {"Kauri ch0 1920x1080p59.94", "KAURI CH0 1920X1080P59.94"},
        {"a~b", "A?B"},
    };
    for (unsigned scale : {1u, 3u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.drawn + " at scale " + std::to_string(scale));
            const TextBox box = RenderText({"", c.drawn}, scale);
            EXPECT_EQ(box.width, (c.drawn.size() * kTextCellWidth + 1) * scale);
            EXPECT_EQ(box.height, (2 * kTextCellHeight + 1) * scale);
            EXPECT_EQ(ReadText(box.ink.data(), box.width, 0, 0, scale, 1,
                               static_cast<unsigned>(c.drawn.size()), 0u),
                      c.read);
            // The first line is blank: spaces.
            EXPECT_EQ(ReadText(box.ink.data(), box.width, 0, 0, scale, 0, 3, 0u), "   ");
        }
    }
    // A solid cell is no glyph.
    const std::vector<uint8_t> solid(64 * 64, 1);
    EXPECT_EQ(ReadText(solid.data(), 64, 0, 0, 1, 0, 1, 0u), std::string(1, '\0'));
}

}  // namespace
}  // namespace qn::sim
