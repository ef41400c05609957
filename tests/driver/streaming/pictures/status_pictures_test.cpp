// The status pictures on a running pin: the picture the input's state selects, its pixels the
// right way up and unscaled when the pin's size is the picture's (the width stored rounded to the
// board's pixel alignment), white and black at their exact codes in YUV, the fill colour in safe
// mode, and a start that fails cleanly when a picture cannot be loaded. The pictures here are
// written with libpng, the independent judge of what the files hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/host/registry.h"
#include "tests/driver/streaming/pictures/png_writer.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

struct Rgb {
    uint8_t r, g, b;
};
using Painter = std::function<Rgb(uint32_t x, uint32_t y)>;

const char* const kPictureFiles[] = {"NoSignal.png", "Unsupported.png", "Locking.png"};

std::filesystem::path PictureFolder() {
    return std::filesystem::path(plat::registry::StateDirectory()) /
           plat::registry::kSystemRootFolder / "Lumenvector";
}

void WritePng(const std::filesystem::path& path, uint32_t width, uint32_t height,
              const Painter& paint) {
    WritePngFile(path, width, height, false, [&](uint32_t x, uint32_t y) {
        const Rgb c = paint(x, y);
        return std::array<uint8_t, 4>{c.r, c.g, c.b, 255};
    });
}

Painter Solid(Rgb colour) {
    return [colour](uint32_t, uint32_t) { return colour; };
}

class StatusPictureTest : public StreamTest {
  protected:
    void TearDown() override {
        StreamTest::TearDown();
        // The next system installs the project's pictures again.
        for (const char* name : kPictureFiles)
            std::filesystem::remove(PictureFolder() / name);
    }

    // Puts the test's own pictures where the driver loads them from (null: no file).
    void InstallPictures(const Painter* noSignal, const Painter* unsupported,
                         const Painter* locking, uint32_t width = 128, uint32_t height = 72) {
        std::filesystem::create_directories(PictureFolder());
        const Painter* painters[] = {noSignal, unsupported, locking};
        for (int i = 0; i < 3; ++i) {
            std::filesystem::remove(PictureFolder() / kPictureFiles[i]);
            if (painters[i] != nullptr)
                WritePng(PictureFolder() / kPictureFiles[i], width, height, *painters[i]);
        }
    }
    void InstallSolidPictures() {
        const Painter red = Solid({255, 0, 0}), green = Solid({0, 255, 0}),
                      blue = Solid({0, 0, 255});
        InstallPictures(&red, &green, &blue);
    }

    // One RGB32 frame of `width` x `height` from a running pin.
    std::vector<uint8_t> Rgb32Frame(LONG width, LONG height) {
        // Uncompressed 32-bit RGB, bottom-up.
        const Handle pin = CreatePin(0, width, height, k30Fps, false, 32);
        Run(pin, 1);
        const CompletedBuffer done = Take(pin);
        EXPECT_EQ(done.status, STATUS_SUCCESS);
        EXPECT_EQ(done.header.DataUsed, imageSize_);
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        return done.Bytes();
    }
};

// Blue, green, red of a bottom-up RGB32 frame's pixel (x, y), y counted from the top.
Rgb PixelOf(const std::vector<uint8_t>& frame, LONG width, LONG height, LONG x, LONG y) {
    const size_t at = (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return {frame[at + 2], frame[at + 1], frame[at]};
}

TEST_F(StatusPictureTest, NoSignalPictureArrivesUnscaledAndTheRightWayUp) {
    // 129 pixels wide: the board aligns pictures to 2 pixels and keeps 128 columns, so a
    // 128-pixel pin shows them one to one; every pixel differs from its neighbours.
    const Painter pattern = [](uint32_t x, uint32_t y) {
        return Rgb{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 3),
                   static_cast<uint8_t>((x * 7 + y * 5) & 0xFF)};
    };
    const Painter green = Solid({0, 255, 0});
    InstallPictures(&pattern, &green, &green, 129, 72);
    OpenWithoutSource();
    const std::vector<uint8_t> frame = Rgb32Frame(128, 72);
    ASSERT_EQ(frame.size(), size_t{128} * 72 * 4);
    int wrong = 0;
    for (LONG y = 0; y < 72; ++y) {
        for (LONG x = 0; x < 128; ++x) {
            const Rgb want = pattern(x, y);
            const Rgb got = PixelOf(frame, 128, 72, x, y);
            if (got.r != want.r || got.g != want.g || got.b != want.b) {
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << +got.r << " " << +got.g
                                  << " " << +got.b << ", want " << +want.r << " " << +want.g << " "
                                  << +want.b;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(StatusPictureTest, WhiteAndBlackAtTheirExactCodesInYuy2) {
    const Painter halves = [](uint32_t x, uint32_t) {
        return x < 64 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    };
    InstallPictures(&halves, &halves, &halves);
    OpenWithoutSource();
    const Handle pin = CreatePin(Fourcc::YUY2, 128, 72, k30Fps);
    Run(pin, 1);
    const CompletedBuffer done = Take(pin);
    ASSERT_EQ(done.status, STATUS_SUCCESS);
    const std::vector<uint8_t> frame = done.Bytes();
    ASSERT_EQ(frame.size(), size_t{128} * 72 * 2);
    for (size_t line = 0; line < 72; ++line) {
        SCOPED_TRACE(line);
        const uint8_t* row = frame.data() + line * 256;
        // Pairs of pixels as Y0 U Y1 V: away from the edge between the halves.
        for (size_t pair : {0u, 10u, 20u, 30u}) {
            EXPECT_EQ(row[4 * pair], 235);
            EXPECT_EQ(row[4 * pair + 1], 128);
            EXPECT_EQ(row[4 * pair + 3], 128);
        }
        for (size_t pair : {33u, 48u, 63u}) {
            EXPECT_EQ(row[4 * pair], 16);
            EXPECT_EQ(row[4 * pair + 1], 128);
            EXPECT_EQ(row[4 * pair + 3], 128);
        }
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

// The input's state picks the picture: nothing connected, then a signal the board cannot take.
TEST_F(StatusPictureTest, TheInputsStateSelectsThePicture) {
    InstallSolidPictures();
    OpenWithoutSource();
    Rgb seen = PixelOf(Rgb32Frame(128, 72), 128, 72, 10, 10);
    EXPECT_EQ(seen.r, 255) << "no signal: the red picture";
    EXPECT_EQ(seen.g, 0);

    ASSERT_TRUE(
        fn().ConnectSource(0, std::make_shared<sim::TestPatternSource>(
                                  sim::SignalTiming::Small(4100, 2160, 24), sim::SignalColour{})));
    for (int i = 0; i < 100 && device().TransferPaths().SignalState(0) != 1; ++i)
        Advance(10 * plat::clock::kMillisecond);
    ASSERT_EQ(device().TransferPaths().SignalState(0), 1u);
    seen = PixelOf(Rgb32Frame(128, 72), 128, 72, 10, 10);
    EXPECT_EQ(seen.g, 255) << "unsupported: the green picture";
    EXPECT_EQ(seen.r, 0);
}

TEST_F(StatusPictureTest, SafeModeStartsWithoutPicturesAndShowsTheFill) {
    InstallPictures(nullptr, nullptr, nullptr);
    OpenWithoutSource({{u"SafeMode", 1}});
    const std::vector<uint8_t> frame = Rgb32Frame(128, 72);
    for (size_t i = 0; i < frame.size(); i += 4)
        ASSERT_EQ(frame[i] | frame[i + 1] | frame[i + 2], 0) << "byte " << i;
}

// A picture that cannot be loaded fails the start, leaving nothing behind, and the device starts
// once the pictures are there.
TEST_F(StatusPictureTest, StartFailsWithoutAUsablePicture) {
    const Painter grey = Solid({128, 128, 128});
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"missing", [&] { InstallPictures(&grey, nullptr, &grey); }},
        {"not a PNG file",
         [&] {
             InstallPictures(&grey, &grey, &grey);
             std::filesystem::resize_file(PictureFolder() / "Locking.png", 20);
         }},
        {"a folder in its place",
         [&] {
             InstallPictures(&grey, &grey, nullptr);
             std::filesystem::create_directory(PictureFolder() / "Locking.png");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qn::system::SystemOptions options;
        options.start = false;
        ASSERT_NE(Make("kauri", options), nullptr);
        // A device that has run once holds its lookaside caches.
        ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        const Held idle = Now();
        c.spoil();
        EXPECT_EQ(system_->Start(), STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(device().State(), DeviceState::Stopped);
        EXPECT_EQ(Describe(Now()), Describe(idle)) << plat::pool::LeakReport();
        std::filesystem::remove_all(PictureFolder() / "Locking.png");
        InstallPictures(&grey, &grey, &grey);
        EXPECT_EQ(system_->Start(), STATUS_SUCCESS);
        Teardown();
    }
}

// Sleep frees the pictures and wake loads them again; a picture that cannot be loaded at wake
// leaves the device running with the fill until the next start.
TEST_F(StatusPictureTest, WakeLoadsThePicturesAgain) {
    InstallSolidPictures();
    OpenWithoutSource();
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(PixelOf(Rgb32Frame(128, 72), 128, 72, 5, 5).r, 255);

    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    std::filesystem::remove(PictureFolder() / "NoSignal.png");
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Running);
    const Rgb seen = PixelOf(Rgb32Frame(128, 72), 128, 72, 5, 5);
    EXPECT_EQ(seen.r | seen.g | seen.b, 0);
}

}  // namespace
}  // namespace qn::test
