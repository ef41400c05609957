/*
 * Builds the simulated system for the control tests and talks to its filters through the client
 * API. Open starts a board, then OpenFilters fills the three handles that Send and its wrappers
 * use. CloseFilters zeroes them again, so zero means not open, and Restart closes, stops, starts
 * and reopens in that order.
 */
#include "tests/driver/control/control_fixture.h"

#include "platform/ks/media_video.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {

void ControlTest::Open(std::string_view board) {
    ASSERT_NE(Make(board), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    OpenFilters();
}

void ControlTest::OpenFilters() {
    const auto video = Interfaces(KSCATEGORY_VIDEO);
    const auto audio = Interfaces(KSCATEGORY_AUDIO);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    ASSERT_EQ(user_.OpenFilter(video[0].link, &video_), STATUS_SUCCESS);
    ASSERT_EQ(user_.OpenFilter(audio[0].link, &audio_), STATUS_SUCCESS);
    ASSERT_EQ(admin_.OpenFilter(video[0].link, &adminVideo_), STATUS_SUCCESS);
}

void ControlTest::CloseFilters() {
    // A zero handle is skipped, so TearDown can call this after a test has already closed its
    // filters, or after an open that failed.
    for (Handle* filter : {&video_, &audio_}) {
        if (*filter != 0) {
            EXPECT_EQ(user_.Close(*filter), STATUS_SUCCESS);
        }
        *filter = 0;
    }
    // Closed through the administrator's client, which opened it.
    if (adminVideo_ != 0) {
        EXPECT_EQ(admin_.Close(adminVideo_), STATUS_SUCCESS);
    }
    adminVideo_ = 0;
}

std::shared_ptr<qn::sim::HdmiSource> ControlTest::PlugCapturingSource() {
    auto source = std::make_shared<qn::sim::HdmiSource>(
        qn::sim::SignalTiming::P1080(60),
        qn::sim::SignalColour{qn::sim::ColourFormat::Bt709, qn::sim::QuantRange::Limited, 8},
        qn::sim::HdmiLink{});
    if (!fn().ConnectHdmi(0, source)) {
        ADD_FAILURE() << "the source could not be connected";
        return nullptr;
    }
    // Waits at most 300 steps of 10 ms, 3 s on the test's clock, and stops early at the third
    // frame.
    for (int i = 0; i < 300 && device().CaptureEngine(0)->CompleteFrames() < 3; ++i)
        Advance(10 * plat::clock::kMillisecond);
    if (device().CaptureEngine(0)->CompleteFrames() < 3) {
        ADD_FAILURE() << "the capture engine completed no frames of the source";
        return nullptr;
    }
    return source;
}

void ControlTest::Restart() {
    // Must come before the stop: a stop kills open handles, and closing them afterwards would
    // return STATUS_INVALID_HANDLE.
    CloseFilters();
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    OpenFilters();
}

Reply ControlTest::Send(const Client& client, Handle filter, const GUID& set, ULONG id, ULONG kind,
                        const Bytes& parameters, Bytes data) {
    Bytes property(sizeof(KSPROPERTY) + parameters.size());
    KSPROPERTY header{set, id, kind};
    std::memcpy(property.data(), &header, sizeof header);
    if (!parameters.empty())
        std::memcpy(property.data() + sizeof header, parameters.data(), parameters.size());
    Reply reply;
    reply.status =
        client.Property(filter, property.data(), property.size(),
                        data.empty() ? nullptr : data.data(), data.size(), &reply.returned);
    // Moved only after the call, which writes into this buffer. It keeps the requested length;
    // returned tells how much was filled, for example 58 of 96 bytes.
    reply.data = std::move(data);
    return reply;
}

Bytes ControlTest::SettingsBytes() {
    const SettingsValues values = device().Settings().Values();
    return BytesOf(values);
}

}  // namespace qn::test
