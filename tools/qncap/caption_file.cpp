/*
 * Collects closed-caption byte pairs from the video filter's caption pin and writes them as a
 * Scenarist SCC text file. Start makes the pin and sets it running, Poll has to be called
 * regularly to empty its few buffers, and Stop closes it. The pairs stay in memory, so Write can
 * follow Stop.
 */
#include "tools/qncap/caption_file.h"

#include <cstdio>

#include "driver/streaming/video/caption_pin.h"
#include "platform/ks/media_video.h"
#include "tools/qncap/device_view.h"

namespace qncap {

namespace {

using plat::ks::client::CompletedBuffer;

constexpr int kCaptionBuffers = 5;

// Non-drop time code at 30 frames a second for a time in 100 ns units.
std::string TimeCode(int64_t time) {
    // Negative times count as 0 and the code wraps after 24 hours of 108000 frames. For 61.5 s,
    // 615000000 units give 1845 frames, which is 00:01:01:15.
    const int64_t frames = (time < 0 ? 0 : time) * 30 / 10000000 % (24 * 108000);
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", static_cast<int>(frames / 108000),
                  static_cast<int>(frames / 1800 % 60), static_cast<int>(frames / 30 % 60),
                  static_cast<int>(frames % 30));
    return text;
}

}  // namespace

std::string SccText(const std::vector<TimedPair>& pairs) {
    std::string text = "Scenarist_SCC V1.0\n";
    int64_t burst = -1;
    for (const TimedPair& p : pairs) {
        // Only neighbours are compared, so pairs must come in time order. Two pairs 94 20 at one
        // second give the line "00:00:01:00", a tab and "9420 9420".
        if (p.time != burst) {
            text += "\n" + TimeCode(p.time) + "\t";
            burst = p.time;
        } else {
            text += " ";
        }
        char word[8];
        std::snprintf(word, sizeof word, "%02x%02x", p.bytes[0], p.bytes[1]);
        text += word;
        // A burst line ends where the next one begins.
    }
    text += "\n";
    return text;
}

std::string CaptionCapture::Start(const plat::ks::client::Client& client,
                                  plat::ks::client::Handle filter, int64_t startTime) {
    ULONG pinId = 0;
    if (!FindPin(client, filter, PINNAME_VIDEO_CC, &pinId))
        return "the video filter has no closed-caption pin";
    const KSDATAFORMAT format{sizeof(KSDATAFORMAT),
                              0,
                              2,
                              0,
                              KSDATAFORMAT_TYPE_AUXLine21Data,
                              KSDATAFORMAT_SUBTYPE_Line21_BytePair,
                              KSDATAFORMAT_SPECIFIER_NONE};
    if (!NT_SUCCESS(client.CreatePin(filter, pinId, &format, sizeof format, &pin_)))
        return "cannot create the closed-caption pin";
    // Set before the state changes, so that Stop can close the pin if a later step fails.
    client_ = &client;
    start_ = startTime;
    for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_PAUSE}) {
        if (!NT_SUCCESS(client.SetState(pin_, state)))
            return "the closed-caption pin did not start";
    }
    for (int i = 0; i < kCaptionBuffers; ++i) {
        if (!NT_SUCCESS(client.QueueBuffer(pin_, plat::ks::client::BufferKind::ScatteredPages,
                                           kCaptionFrameBytes, sizeof(KSSTREAM_HEADER), nullptr)))
            return "cannot queue caption buffers";
    }
    if (!NT_SUCCESS(client.SetState(pin_, KSSTATE_RUN)))
        return "the closed-caption pin did not start";
    return "";
}

// Pairs are stamped with the caller's time, not the buffer's, so now and startTime must come from
// the same clock. All pairs drained in one call share a time and land on one SCC line.
void CaptionCapture::Poll(int64_t now) {
    if (pin_ == 0)
        return;
    CompletedBuffer done;
    while (client_->WaitBuffer(pin_, 0, &done) == STATUS_SUCCESS) {
        const std::vector<uint8_t> bytes = done.Bytes();
        // A buffer without exactly one pair adds nothing but is still requeued.
        if (bytes.size() == 2)
            pairs_.push_back({now - start_, {bytes[0], bytes[1]}});
        client_->Requeue(pin_, done, nullptr);
    }
}

void CaptionCapture::Stop() {
    if (pin_ == 0)
        return;
    client_->SetState(pin_, KSSTATE_PAUSE);
    client_->SetState(pin_, KSSTATE_STOP);
    client_->Close(pin_);
    pin_ = 0;
}

bool CaptionCapture::Write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const std::string text = SccText(pairs_);
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write.
    return std::fclose(file) == 0 && ok;
}

}  // namespace qncap
