// A fresh registry store with the driver's service key, a board to name the keys after, and
// helpers that write raw values where an administrator would put them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/board/models/board_info.h"
#include "driver/settings/channel_settings.h"
#include "driver/settings/settings_keys.h"
#include "tests/platform/registry/state_fixture.h"

namespace qn::test {

inline constexpr const char16_t* kServicePath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector";

inline BoardInfo TestBoard(UCHAR boardIndex = 0, UCHAR channelIndex = 0) {
    BoardInfo board;
    std::memset(board.modelNameWide, 0, sizeof(board.modelNameWide));
    std::u16string name = u"Lumenvector Kauri";
    std::memcpy(board.modelNameWide, name.data(), name.size() * 2);
    board.boardIndex = boardIndex;
    board.channelIndex = channelIndex;
    return board;
}

inline std::vector<uint8_t> RawBytes(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}

class SettingsTest : public StateDirectoryTest {
  protected:
    void SetUp() override {
        StateDirectoryTest::SetUp();
        service_ = MakeKey(kServicePath);
    }
    void TearDown() override {
        for (auto& keys : opened_)
            CloseSettingsKeys(&keys);
        opened_.clear();
        service_.reset();
        StateDirectoryTest::TearDown();
    }

    HANDLE Service() const { return service_.get(); }

    // Key below the service key, created with its parents ("Lumenvector Kauri\\Board 0, ...").
    Handle Below(std::u16string_view relative) {
        return MakeKey(std::u16string(kServicePath) + u"\\" + std::u16string(relative));
    }

    // Starts the settings of a channel as the device start does; the keys stay open until the
    // test ends or Stop is called.
    SettingsKeys& Start(ChannelSettings& settings, const BoardInfo& board) {
        opened_.emplace_back();
        EXPECT_EQ(StartChannelSettings(kServicePath, board, &settings, &opened_.back()),
                  STATUS_SUCCESS);
        return opened_.back();
    }

    // Closes every key handle and reloads the store from its file, as a restart does.
    void Restart() {
        for (auto& keys : opened_)
            CloseSettingsKeys(&keys);
        opened_.clear();
        service_.reset();
        ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
        service_ = MakeKey(kServicePath);
    }

  private:
    Handle service_;
    std::deque<SettingsKeys> opened_;
};

}  // namespace qn::test
