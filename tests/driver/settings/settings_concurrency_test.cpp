// Property handlers change the record while the service thread saves it: every save must write
// one consistent state, and a list a reader holds must not change under it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "tests/driver/settings/settings_fixture.h"
#include "tests/support/system_thread.h"

namespace {

using qn::test::RawBytes;

// Copies at most four bytes, so a value of the wrong size fails the check without a read past its
// end; bytes that are not there stay zero in the result.
uint32_t AsDword(const std::vector<uint8_t>& data) {
    uint32_t value = 0;
    EXPECT_EQ(data.size(), 4u);
    std::memcpy(&value, data.data(), std::min<size_t>(data.size(), 4));
    return value;
}

class SettingsConcurrencyTest : public qn::test::SettingsTest {};

TEST_F(SettingsConcurrencyTest, EverySaveWritesOneConsistentState) {
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    ChannelSettings settings;
    // The reference points into the fixture's deque of opened keys, so it stays good until
    // teardown closes them.
    SettingsKeys& keys = Start(settings, qn::test::TestBoard());

    // The handler keeps three values equal and a list of identical records; a torn snapshot
    // shows up as values or records that differ.
    std::atomic<bool> stop{false};
    // Counts finished rounds of the handler; the saving thread watches it to know that something
    // new has been written.
    std::atomic<uint32_t> changes{0};
    qn::test::SystemThread handler([&] {
        for (uint32_t i = 1; !stop.load(); ++i) {
            // Runs from 1 to 4000 and wraps: i = 3999 gives 4000, i = 4000 gives 1. It is never
            // zero, so the resolutions made from it stay usable records.
            const uint32_t n = i % 4000 + 1;
            // All three fields change in one Update call. The input source is written between the
            // two crops, so a snapshot taken halfway would hold two different numbers.
            settings.Update([n](SettingsValues& v) {
                v.presets[kCaptureStream].processing.cropLeft = static_cast<int32_t>(n);
                v.videoInputSource = n;
                v.presets[kCaptureStream].processing.cropRight = static_cast<int32_t>(n);
            });
            // The length varies from 1 to 7 records with n, so replacements differ in size as well
            // as content: n = 2 gives three records of 2x2.
            std::vector<CustomResolution> list(n % 7 + 1, CustomResolution{LONG(n), LONG(n)});
            EXPECT_EQ(
                settings.SetCustomResolutions(list.data(), static_cast<ULONG>(list.size() * 8)),
                STATUS_SUCCESS);
            // Counted only once both the values and the list are in place.
            changes.fetch_add(1);
        }
    });

    for (int round = 0; round < 4; ++round) {
        // Waits for at least one more finished change, so the first save cannot run before the
        // handler has set a list.
        const uint32_t before = changes.load();
        while (changes.load() == before) {
        }
        // The handler keeps changing the record during this call; that overlap is what the test is
        // about.
        ASSERT_EQ(settings.Save(keys.channel), STATUS_SUCCESS);
        const uint32_t left =
            AsDword(QueryValue(channel.get(), u"VideoCapturePresetCropLeft").data);
        // Which n the save caught is not known, so the values are compared with one another. The
        // list is set in a separate call and may carry a different n, so its records are compared
        // only among themselves.
        EXPECT_EQ(AsDword(QueryValue(channel.get(), u"VideoCapturePresetCropRight").data), left);
        EXPECT_EQ(AsDword(QueryValue(channel.get(), u"VideoInputSource").data), left);
        const Read list = QueryValue(channel.get(), u"CustomVideoResolutions");
        ASSERT_EQ(list.status, STATUS_SUCCESS);
        ASSERT_EQ(list.data.size() % 8, 0u);
        ASSERT_FALSE(list.data.empty());
        // Starts at the second record and compares with the first: 24 bytes are checked at offsets
        // 8 and 16, and a list of one record needs no comparison.
        for (size_t offset = 8; offset < list.data.size(); offset += 8)
            EXPECT_EQ(std::memcmp(list.data.data(), list.data.data() + offset, 8), 0);
    }
    // Must come before Join, as the handler's loop ends only when it sees the flag.
    stop.store(true);
    handler.Join();
    EXPECT_TRUE(settings.SettingsDirty()) << "changes after the last save wait for the next";
}

TEST_F(SettingsConcurrencyTest, AListTakenStaysAsItWasWhenReplaced) {
    ChannelSettings settings;
    Start(settings, qn::test::TestBoard());
    const CustomResolution first[2] = {{1600, 900}, {1280, 720}};
    ASSERT_EQ(settings.SetCustomResolutions(first, sizeof(first)), STATUS_SUCCESS);
    const auto taken = settings.CustomResolutions();
    const CustomResolution second[1] = {{640, 480}};
    ASSERT_EQ(settings.SetCustomResolutions(second, sizeof(second)), STATUS_SUCCESS);
    ASSERT_EQ(taken.Count(), 2u);
    // 1280 is the second record of the first list, a position the replacement does not even have.
    EXPECT_EQ(taken[1].width, 1280);
    EXPECT_EQ(settings.CustomResolutions().Count(), 1u);
    EXPECT_EQ(settings.CustomResolutions()[0].height, 480);
}

}  // namespace
