// The device host in the test's own process on the virtual clock: clients reach the driver
// through the socket protocol, with buffers in shared memory, and what one client does or
// breaks leaves the others and the driver whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/client/remote_transport.h"
#include "platform/ks/standard_sets.h"
#include "shared/control/notification_masks.h"
#include "shared/control/property_parameters.h"
#include "shared/control/property_sets.h"
#include "shared/control/status_records.h"
#include "sim/video/frame_code.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/filters/filter_fixture.h"
#include "tools/qnlumend/device_host.h"

namespace qnlumend::test {
namespace {

using namespace qn::test;
using plat::clock::kSecond;
using plat::ks::client::BufferKind;
using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;
using plat::ks::client::RemoteTransport;
namespace wire = plat::ks::wire;

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 360;

// Puts a started kauri board with a 1080p30 test pattern on input 0 behind a device host. Tests
// call Connect for a transport, wrap it in a Client, then use OpenVideo, RunCapture and TakeFrames
// in that order.
class DeviceHostTest : public DeviceTest {
  protected:
    // The assertions leave SetUp at the first failure, so a later step does not run on a board
    // that was not made or did not start.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(Make("kauri"), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        source_ = std::make_shared<qn::sim::TestPatternSource>(
            qn::sim::SignalTiming::P1080(30),
            qn::sim::SignalColour{qn::sim::ColourFormat::Bt709, qn::sim::QuantRange::Limited, 8});
        ASSERT_TRUE(fn().ConnectSource(0, source_));
        link_ = FindInterface(KSCATEGORY_VIDEO, u"Video")->link;
    }
    void TearDown() override {
        // The host goes first: its clients' requests reach the driver, which must still be there
        // while they are being ended.
        host_.Stop();
        DeviceTest::TearDown();
    }

    // A client of the host, with `wanted` rights; in step with the clock unless `handOff` is
    // off (a client that may die while its messages travel).
    std::shared_ptr<RemoteTransport> Connect(Caller wanted = Caller::User, bool handOff = true) {
        std::string error;
        auto t = host_.ConnectHere(wanted, handOff, &error);
        EXPECT_NE(t, nullptr) << error;
        return t;
    }

    Handle OpenVideo(const Client& client) {
        Handle filter = 0;
        EXPECT_EQ(client.OpenFilter(link_, &filter), STATUS_SUCCESS);
        return filter;
    }

    // A running YUY2 capture pin with `buffers` buffers queued; its image size in `*size`.
    Handle RunCapture(const Client& client, Handle filter, int buffers, ULONG* size) {
        // Each range arrives as its own block of bytes, to be read as the video structure it
        // holds.
        std::vector<std::vector<uint8_t>> ranges;
        EXPECT_EQ(client.DataRanges(filter, 0, &ranges), STATUS_SUCCESS);
        for (const auto& bytes : ranges) {
            const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(bytes.data());
            // The code is the four letters in little-endian order: bytes 59 55 59 32 are `Y`, `U`,
            // `Y`, `2`.
            if (range.VideoInfoHeader.bmiHeader.biCompression != 0x32595559)  // YUY2
                continue;
            // The frame interval is in units of 100 ns: 333333 is 33.3333 ms, about 30 frames a
            // second, the rate of the source. The image size is read back from the finished format
            // rather than computed here; 640 x 360 pixels of two bytes make 460800 bytes when the
            // rows are not padded.
            const auto format = FormatFrom(range, kWidth, kHeight, 333333);
            *size = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                        ->VideoInfoHeader.bmiHeader.biSizeImage;
            Handle pin = 0;
            EXPECT_EQ(client.CreatePin(filter, 0, format.data(), format.size(), &pin),
                      STATUS_SUCCESS);
            // Kernel streaming pins go up one state at a time: acquire, pause, run. Stopping at
            // pause here lets the buffers be queued before frames start to flow.
            for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
                EXPECT_EQ(client.SetState(pin, s), STATUS_SUCCESS);
            // With `buffers` at 0 the pin runs with nothing queued, for tests that do their own
            // queueing.
            for (int i = 0; i < buffers; ++i) {
                EXPECT_EQ(client.QueueBuffer(pin, BufferKind::ScatteredPages, *size, 128, nullptr),
                          STATUS_SUCCESS);
            }
            EXPECT_EQ(client.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
            return pin;
        }
        // Reached only when the loop found no YUY2 range. The handle 0 then stands for no pin, and
        // `*size` is left as the caller set it.
        ADD_FAILURE() << "no YUY2 range";
        return 0;
    }

    // Takes filled buffers, requeueing each, until `count` of them carried the source's frame
    // code (the driver's status pictures come first, until the input locks); those codes.
    std::vector<uint32_t> TakeFrames(const Client& client, Handle pin, size_t count) {
        std::vector<uint32_t> codes;
        // The limit of 200 buffers ends the loop when the input does not lock, so the test fails
        // on the number of codes instead of running on.
        for (int i = 0; i < 200 && codes.size() < count; ++i) {
            CompletedBuffer done;
            // The wait is five seconds of the driver's clock, not of the test's run time. Without
            // a completed buffer there is nothing to decode or hand back, so the loop ends and the
            // caller sees too few codes.
            EXPECT_EQ(client.WaitBuffer(pin, 5 * kSecond, &done), STATUS_SUCCESS);
            if (done.buffer == nullptr)
                break;
            // A status picture gives no code. It does not count, but its buffer is requeued like
            // the others; otherwise the pictures before the lock would use up the few buffers the
            // pin has.
            const auto code = qn::sim::DecodeFrameCode(done.Filled().data(), kWidth, 2, 128u);
            if (code)
                codes.push_back(code->counter);
            EXPECT_EQ(client.Requeue(pin, done, nullptr), STATUS_SUCCESS);
        }
        return codes;
    }

    DeviceHost host_{HostOptions{}};
    std::shared_ptr<qn::sim::TestPatternSource> source_;
    std::u16string link_;
};

// One client captures while another reads the status, changes a control and is told of it;
// the frames are the source's own, filled in place in the client's shared memory.
TEST_F(DeviceHostTest, TwoClientsAtOnce) {
    const Client capturer(Caller::User, Connect());
    const Client pages(Caller::User, Connect());
    // Makes sure that the calls travel through the host, as the same Client can also work without
    // a remote transport.
    ASSERT_TRUE(capturer.IsRemote());
    const Handle filter = OpenVideo(capturer);
    ULONG size = 0;
    const Handle pin = RunCapture(capturer, filter, 4, &size);
    std::vector<uint32_t> codes = TakeFrames(capturer, pin, 6);
    ASSERT_EQ(codes.size(), 6u);
    // Codes must rise but need not be consecutive: a skipped source frame is accepted, a repeated
    // or older one is not.
    for (size_t i = 1; i < codes.size(); ++i)
        EXPECT_GT(codes[i], codes[i - 1]);

    const Handle other = OpenVideo(pages);
    Handle event = 0;
    ASSERT_EQ(pages.CreateEvent(false, &event), STATUS_SUCCESS);
    // A request with parameters is one block: the KSPROPERTY header with the parameters right
    // behind it. Here they are the event to signal and the notifications wanted.
    const control::NotifyRegisterParameters subscribe{event, control::kInputPageNotifications};
    std::vector<uint8_t> property(sizeof(KSPROPERTY) + sizeof subscribe);
    // Registering is a GET although it changes the driver's state, because the subscription comes
    // back as the property's value.
    const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_REGISTER,
                            KSPROPERTY_TYPE_GET};
    std::memcpy(property.data(), &header, sizeof header);
    std::memcpy(property.data() + sizeof header, &subscribe, sizeof subscribe);
    uint64_t subscription = 0;
    ULONG returned = 0;
    ASSERT_EQ(pages.Property(other, property.data(), property.size(), &subscription,
                             sizeof subscription, &returned),
              STATUS_SUCCESS);
    // The subscription is a 64-bit value, hence 8 bytes.
    ASSERT_EQ(returned, 8u);
    // Clears a signal raised up to here, so that the wait further down needs a later one.
    pages.ResetEvent(event);

    // The pages' client changes a control and reads it back.
    ULONG scan = 0;
    ASSERT_EQ(pages.Get(other, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN,
                        &scan, sizeof scan, &returned),
              STATUS_SUCCESS);
    // Taking the opposite of the value just read makes the read-back prove the change, whatever
    // the board started with.
    const ULONG flipped = scan == 0 ? 1 : 0;
    ASSERT_EQ(pages.Set(other, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN,
                        &flipped, sizeof flipped),
              STATUS_SUCCESS);
    ASSERT_EQ(pages.Get(other, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN,
                        &scan, sizeof scan, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(scan, flipped);
    // The source goes away: the pages hear of it through their subscription.
    fn().ConnectSource(0, nullptr);
    // The event was created by this client and passed by its own handle, so this also covers the
    // way from the driver's signal back over the socket.
    EXPECT_EQ(pages.WaitEvent(event, 2 * kSecond), STATUS_SUCCESS);
    uint64_t bits = 0;
    // The query names the subscription in the same manner, header first and the 64-bit value after
    // it. The test asks only that some bit is set, not which one.
    std::vector<uint8_t> query(sizeof(KSPROPERTY) + sizeof subscription);
    const KSPROPERTY statusHeader{PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_STATUS,
                                  KSPROPERTY_TYPE_GET};
    std::memcpy(query.data(), &statusHeader, sizeof statusHeader);
    std::memcpy(query.data() + sizeof statusHeader, &subscription, sizeof subscription);
    ASSERT_EQ(pages.Property(other, query.data(), query.size(), &bits, sizeof bits, &returned),
              STATUS_SUCCESS);
    EXPECT_NE(bits, 0u);
    // The capture goes on, now with the driver's status pictures.
    for (int i = 0; i < 4; ++i) {
        // These frames carry no source code, so TakeFrames would not count them; the buffers are
        // taken directly.
        CompletedBuffer done;
        ASSERT_EQ(capturer.WaitBuffer(pin, 5 * kSecond, &done), STATUS_SUCCESS);
        EXPECT_EQ(capturer.Requeue(pin, done, nullptr), STATUS_SUCCESS);
    }

    // Neither client can use the other's handles.
    EXPECT_EQ(pages.Close(pin), STATUS_INVALID_HANDLE);
    // A filter's handle offered as an event. With a timeout of 0 the answer comes from looking up
    // the handle and not from waiting.
    EXPECT_EQ(pages.WaitEvent(Handle{filter}, 0), STATUS_INVALID_HANDLE);
    // The attempt by the other client to close this pin must have left it usable for its owner.
    EXPECT_EQ(capturer.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(capturer.Close(pin), STATUS_SUCCESS);
}

// A client that dies mid-capture gives back everything; the other one's frames keep coming.
TEST_F(DeviceHostTest, AClientKilledMidCaptureLeavesNothing) {
    {
        // What the driver keeps after two pins at once (its caches), before counting.
        const Client warmUp(Caller::User, Connect());
        // Each pin gets a filter opened for it, the same arrangement as the survivor and the
        // doomed client below, so the driver's caches reach their size before the count.
        ULONG size = 0;
        const Handle first = RunCapture(warmUp, OpenVideo(warmUp), 2, &size);
        const Handle second = RunCapture(warmUp, OpenVideo(warmUp), 2, &size);
        for (Handle pin : {first, second}) {
            CompletedBuffer done;
            ASSERT_EQ(warmUp.WaitBuffer(pin, 5 * kSecond, &done), STATUS_SUCCESS);
        }
    }
    // The client's objects are released by the host after the connection ends, so the count has to
    // wait until no client is left.
    host_.WaitForClients(0);
    // The baseline holds no client at all. For the last comparison to match, the doomed client's
    // blocks must be gone and the survivor's closed.
    const uint64_t before = plat::pool::LiveBlocks();
    const Client survivor(Caller::User, Connect());
    const Handle filter = OpenVideo(survivor);
    ULONG size = 0;
    const Handle pin = RunCapture(survivor, filter, 4, &size);
    ASSERT_EQ(TakeFrames(survivor, pin, 2).size(), 2u);

    auto doomed = Connect(Caller::User, false);
    {
        // This client shares the transport with `doomed`, which stays at hand so that the test can
        // cut the connection from below.
        const Client client(Caller::User, doomed);
        const Handle preview = OpenVideo(client);
        Handle event = 0;
        ASSERT_EQ(client.CreateEvent(true, &event), STATUS_SUCCESS);
        ULONG previewSize = 0;
        const Handle second = RunCapture(client, preview, 3, &previewSize);
        ASSERT_NE(second, 0u);
        CompletedBuffer done;
        // One completed buffer is taken and not given back, so the connection ends with a buffer
        // in the client's hands, a running pin, an open filter and an event.
        ASSERT_EQ(client.WaitBuffer(second, 5 * kSecond, &done), STATUS_SUCCESS);
        // Cut while the Client still exists: it has had no chance to stop the pin or close its
        // handles.
        doomed->Drop();
    }
    // The Client's own reference went with the block above; this lets go of the test's.
    doomed.reset();
    // One client, the survivor, may remain. Counting earlier could still include what the host is
    // releasing.
    host_.WaitForClients(1);
    EXPECT_EQ(TakeFrames(survivor, pin, 6).size(), 6u);
    EXPECT_EQ(survivor.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(survivor.Close(pin), STATUS_SUCCESS);
    // The survivor is still connected when the blocks are counted, so its pin and filter have to
    // be closed by hand.
    EXPECT_EQ(survivor.Close(filter), STATUS_SUCCESS);
    EXPECT_EQ(plat::pool::LiveBlocks(), before) << plat::pool::LeakReport();
}

// The same register read goes through connections with different rights. What the client asks for
// is only a wish; the host decides, and the driver answers by what was granted.
TEST_F(DeviceHostTest, RightsComeFromTheConnection) {
    const control::U32Parameter offset{8};
    std::vector<uint8_t> property(sizeof(KSPROPERTY) + sizeof offset);
    const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_REGISTER,
                            KSPROPERTY_TYPE_GET};
    std::memcpy(property.data(), &header, sizeof header);
    std::memcpy(property.data() + sizeof header, &offset, sizeof offset);
    // Opens a filter through the client under test for each read, because a handle belongs to the
    // connection that opened it, and closes it again before returning the read's status.
    auto readRegister = [&](const Client& client, ULONG* value) {
        const Handle filter = OpenVideo(client);
        ULONG returned = 0;
        const NTSTATUS status = client.Property(filter, property.data(), property.size(), value,
                                                sizeof *value, &returned);
        client.Close(filter);
        return status;
    };
    ULONG value = 0;
    // The test runs as root: an administrator when it asks to be one, else a user.
    const Client admin(Caller::Administrator, Connect(Caller::Administrator));
    // Also holds when the tests run without root: the request for administrator rights is then
    // answered with a user's.
    ASSERT_EQ(admin.GetCaller(), getuid() == 0 ? Caller::Administrator : Caller::User);
    if (getuid() == 0) {
        EXPECT_EQ(readRegister(admin, &value), STATUS_SUCCESS);
        EXPECT_EQ(value, 0x10112u);
    }
    const Client user(Caller::User, Connect(Caller::User));
    EXPECT_EQ(readRegister(user, &value), STATUS_ACCESS_DENIED);

    // A host that does not take root for an administrator grants a user however it is asked.
    DeviceHost strict(HostOptions{false, std::nullopt, nullptr});
    std::string error;
    const Client asked(Caller::Administrator,
                       strict.ConnectHere(Caller::Administrator, true, &error));
    // The Client was constructed as an administrator, yet it reports the rights that the host
    // granted.
    EXPECT_EQ(asked.GetCaller(), Caller::User);
    EXPECT_EQ(readRegister(asked, &value), STATUS_ACCESS_DENIED);
    strict.Stop();
}

// Over loopback TCP only with the token from a file of the user's own, and never as an
// administrator.
TEST_F(DeviceHostTest, TcpClientsNeedTheTokenAndAreUsers) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the Xs.
    char directory[] = "/tmp/qnlumend-tcp-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string tokenFile = std::string(directory) + "/token";
    const std::string wrongFile = std::string(directory) + "/wrong";
    const std::string openFile = std::string(directory) + "/open";
    // An assertion in here leaves only the lambda, not the test; the failure is still recorded.
    auto write = [](const std::string& path, const char* text, mode_t mode) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
        // The mode is set explicitly because the one fopen gives a new file depends on the umask.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    // The wrong token differs from the right one in its last character only, so a comparison that
    // stopped early would accept it. The open file holds the right token but with mode 0644, which
    // lets group and others read it.
    write(tokenFile, "0123456789abcdef0123456789abcdef\n", 0600);
    write(wrongFile, "0123456789abcdef0123456789abcdeX\n", 0600);
    write(openFile, "0123456789abcdef0123456789abcdef\n", 0644);

    std::string error;
    DeviceHost refusing(HostOptions{});
    EXPECT_FALSE(refusing.ListenTcp(0, openFile, &error));  // others could read the token
    // Port 0 lets the system pick a free one, so parallel runs do not collide; TcpPort tells which
    // it was.
    ASSERT_TRUE(host_.ListenTcp(0, tokenFile, &error)) << error;
    ASSERT_NE(host_.TcpPort(), 0);

    EXPECT_EQ(RemoteTransport::ConnectTcp(host_.TcpPort(), wrongFile, &error), nullptr);
    // This file's token is the right one, so the refusal can only come from its permissions.
    EXPECT_EQ(RemoteTransport::ConnectTcp(host_.TcpPort(), openFile, &error), nullptr);
    auto transport = RemoteTransport::ConnectTcp(host_.TcpPort(), tokenFile, &error);
    ASSERT_NE(transport, nullptr) << error;
    // Asks for administrator rights to show that TCP does not grant them, even when the test runs
    // as root.
    const Client client(Caller::Administrator, transport);
    EXPECT_EQ(client.GetCaller(), Caller::User);
    const Handle filter = OpenVideo(client);
    ULONG count = 0;
    EXPECT_EQ(client.PinFactoryCount(filter, &count), STATUS_SUCCESS);
    EXPECT_GT(count, 0u);
    ULONG size = 0;
    // No buffers are queued by the helper: over TCP that is refused, as the next check shows. The
    // shared memory travels as a file descriptor, which a Unix socket can pass and TCP cannot.
    const Handle pin = RunCapture(client, filter, 0, &size);
    EXPECT_EQ(client.QueueBuffer(pin, BufferKind::ScatteredPages, size, 128, nullptr),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(client.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    // rmdir removes only an empty directory, so the files go first.
    for (const std::string& f : {tokenFile, wrongFile, openFile})
        unlink(f.c_str());
    rmdir(directory);
}

// The host maps only memory whose size cannot shrink under it; the client's shared buffers are
// such memory.
TEST(MappableMemoryTest, OnlySealedMemoryOfTheSize) {
    // Returns a memory file of `bytes` bytes with the given seals. MFD_ALLOW_SEALING is needed, as
    // without it adding seals fails, and the size is set before sealing because F_SEAL_GROW would
    // forbid it afterwards.
    auto memory = [](size_t bytes, unsigned seals) {
        const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
        if (seals != 0) {
            EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
        }
        return fd;
    };
    struct Case {
        const char* what;
        int fd;
        size_t bytes;
        bool expected;
    };
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // 10000 bytes take three pages of 4096, so the shared memory is expected to serve a mapping of
    // 12288 bytes.
    const auto shared = plat::ks::client::Buffer::Shared(BufferKind::ScatteredPages, 10000);
    // The shrink seal is what counts: touching a mapping past the end of a file that was cut short
    // raises SIGBUS in the process that mapped it. A grow seal does not prevent that, and a pipe
    // has no such memory to map.
    const Case cases[] = {
        {"sealed", memory(8192, F_SEAL_SHRINK), 8192, true},
        {"not sealed", memory(8192, 0), 8192, false},
        {"sealed against growing only", memory(8192, F_SEAL_GROW), 8192, false},
        {"shorter than the buffer", memory(4096, F_SEAL_SHRINK), 8192, false},
        {"a pipe", pipeEnds[0], 4096, false},
        {"a shared buffer", shared->SharedMemory(), 12288, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wire::MappableMemory(c.fd, c.bytes), c.expected) << c.what;
    for (const Case& c : cases) {
        // The shared buffer owns its descriptor and closes it itself; closing it here as well
        // could hit an unrelated descriptor that got the same number.
        if (c.fd != shared->SharedMemory())
            close(c.fd);
    }
    // The read end was in the table and is closed with the cases; the write end was not.
    close(pipeEnds[1]);
}

// Checks the decision alone, without a connection, so it can use user and group ids that the test
// does not have.
TEST(AllowedCallerTest, RootOrTheAdministratorGroup) {
    struct Case {
        uid_t uid;
        gid_t gid;
        bool rootIsAdministrator;
        std::optional<gid_t> group;
        Caller expected;
    };
    // Root counts only when the option says so, and a group only when one is set. User 4321 with
    // group 77 becomes an administrator when the option names 77; with group 78 it stays a user.
    const Case cases[] = {
        {0, 0, true, std::nullopt, Caller::Administrator},
        {0, 0, false, std::nullopt, Caller::User},
        {4321, 77, true, std::nullopt, Caller::User},
        {4321, 77, true, gid_t{77}, Caller::Administrator},  // by the primary group
        {4321, 78, true, gid_t{77}, Caller::User},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AllowedCaller(c.uid, c.gid, HostOptions{c.rootIsAdministrator, c.group, nullptr}),
                  c.expected)
            << c.uid << " " << c.gid;
    }
}

// Bytes that break the protocol close only the connection that sent them.
TEST_F(DeviceHostTest, BadMessagesCloseOnlyThatClient) {
    const Client good(Caller::User, Connect());
    const Handle filter = OpenVideo(good);
    // Taken with the good client's filter open, so that any difference at the end comes from the
    // connections that broke the protocol.
    const uint64_t before = plat::pool::LiveBlocks();

    // `length` counts the body alone, without the header: the hello below says 8 for its two
    // 32-bit words.
    auto header = [](uint32_t length, uint32_t kind, uint64_t id) {
        std::vector<uint8_t> b(sizeof(wire::Header));
        const wire::Header h{length, kind, id};
        std::memcpy(b.data(), &h, sizeof h);
        return b;
    };
    auto hello = [&](uint64_t id) {
        std::vector<uint8_t> b = header(8, 1, id);
        const uint32_t body[2] = {wire::kVersion, 0};
        b.insert(b.end(), reinterpret_cast<const uint8_t*>(body),
                 reinterpret_cast<const uint8_t*>(body) + sizeof body);
        return b;
    };
    // Takes the first part by value and appends to that copy, so `open` and the other pieces can
    // be used again.
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Well formed in itself, its 8 bytes of body matching the length, so the missing hello is the
    // only thing wrong with it.
    const std::vector<uint8_t> open = join(header(8, 3, 2), std::vector<uint8_t>(8, 0));
    const Case cases[] = {
        {"no hello first", open},
        {"an oversized length", join(hello(1), header(wire::kMaxMessageBytes + 1, 6, 2))},
        {"a truncated message", join(hello(1), std::vector<uint8_t>(7, 0))},
        {"an id that does not rise", join(hello(5), join(header(0, 9, 5), {}))},
        {"an unknown kind", join(hello(1), header(0, 99, 2))},
        {"a reply from the client", join(hello(1), header(0, 9 | wire::kReplyBit, 2))},
        {"a body of the wrong size",
         join(hello(1), join(header(9, 5, 2), std::vector<uint8_t>(9)))},
        {"a second hello", join(hello(1), hello(2))},
    };
    // Each case starts with a sound hello, except the one about its absence, and breaks one rule
    // after it. The oversized length is one byte over the limit and has no body behind it, so the
    // header alone must be enough to refuse it. Seven bytes are too few for a header. The ids 5
    // and 5 are equal, which already counts as not rising.
    for (const Case& c : cases) {
        // Raw bytes are written on one end of a socket pair, since a Client would only send sound
        // messages. The host takes over the other end with Serve, so the test closes only its own.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        host_.Serve(pair[0], false);
        ASSERT_EQ(write(pair[1], c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        shutdown(pair[1], SHUT_WR);  // a truncated message stays truncated
        // The host answers what was sound (the hello) and then closes.
        std::vector<uint8_t> drained(4096);
        // Reads until the host closes its end; a host that kept the connection open would leave
        // the test waiting here.
        while (read(pair[1], drained.data(), drained.size()) > 0) {
        }
        close(pair[1]);
        // Only the good client may be left before the next case begins.
        host_.WaitForClients(1);
        EXPECT_EQ(host_.Clients(), 1u) << c.what;
    }
    // The good client carries on.
    ULONG count = 0;
    EXPECT_EQ(good.PinFactoryCount(filter, &count), STATUS_SUCCESS);
    EXPECT_GT(count, 0u);
    // The same figure as before the eight cases: what the host or driver set up for the broken
    // connections is gone.
    EXPECT_EQ(plat::pool::LiveBlocks(), before);
}

// Limits per client: buffers queued at once, and data that does not fit a message.
TEST_F(DeviceHostTest, LimitsAreEnforcedPerClient) {
    const Client client(Caller::User, Connect());
    const Handle filter = OpenVideo(client);
    ULONG size = 0;
    // Runs without any buffers, so the count below starts from nothing.
    const Handle pin = RunCapture(client, filter, 0, &size);
    // In pause no frames flow, so queued buffers pile up instead of being filled and handed back.
    ASSERT_EQ(client.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    uint32_t queued = 0;
    // The bound allows one attempt past the limit N. Normally N attempts succeed and the next one
    // fails, leaving `queued` at N; if nothing were refused, the loop would end at N + 1 and the
    // check would fail.
    while (NT_SUCCESS(status) && queued <= wire::kMaxQueuedBuffers) {
        status =
            client.QueueBuffer(pin, BufferKind::ZeroLength, 0, sizeof(KSSTREAM_HEADER), nullptr);
        queued += NT_SUCCESS(status) ? 1 : 0;
    }
    EXPECT_EQ(queued, wire::kMaxQueuedBuffers);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    // Another client is not held to this one's count.
    const Client other(Caller::User, Connect());
    const Handle otherFilter = OpenVideo(other);
    ULONG count = 0;
    EXPECT_EQ(other.PinFactoryCount(otherFilter, &count), STATUS_SUCCESS);

    // The data alone is as large as a whole message may be, so nothing is left for the rest of the
    // message.
    std::vector<uint8_t> big(wire::kMaxMessageBytes);
    ULONG returned = 0;
    const KSPROPERTY p{PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_DEVICE_INFO,
                       KSPROPERTY_TYPE_GET};
    EXPECT_EQ(client.Property(filter, &p, sizeof p, big.data(), big.size(), &returned),
              STATUS_INVALID_PARAMETER);
    // Still works after both refusals: reaching a limit fails the one request and does not end the
    // connection.
    EXPECT_EQ(client.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// Many clients connect, run a pin, stop it and go, some without closing anything; the pool
// comes back to where it was and nothing hangs.
TEST_F(DeviceHostTest, ConnectStartStopChurn) {
    {
        // The model is changed under its lock. This test counts completed buffers and does not
        // look at their pixels, so that work can be left out.
        std::lock_guard lock(system_->board().model().Lock());
        fn().Video().SetPixelWork(false);
    }
    uint64_t before = 0;
    // Three ways of leaving take turns: rounds 2, 5, 8 and 11 drop the connection, rounds 0, 4, 6
    // and 10 stop and close the pin, and rounds 1, 3, 7 and 9 stop it and leave the closing to the
    // host.
    for (int round = 0; round < 12; ++round) {
        // Taken at the start of round 1, when round 0 has filled the caches and its client is
        // gone.
        if (round == 1)
            before = plat::pool::LiveBlocks();  // with the driver's caches warmed by round 0
        {
            // Hand-off is turned off in exactly the rounds that drop the connection below; the two
            // conditions must stay in step.
            auto transport = Connect(Caller::User, round % 3 != 2);
            const Client client(Caller::User, transport);
            const Handle filter = OpenVideo(client);
            ULONG size = 0;
            const Handle pin = RunCapture(client, filter, 2, &size);
            CompletedBuffer done;
            EXPECT_EQ(client.WaitBuffer(pin, 5 * kSecond, &done), STATUS_SUCCESS) << round;
            if (round % 3 == 2) {
                transport->Drop();  // gone without a word
            } else {
                EXPECT_EQ(client.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
                if (round % 2 == 0) {
                    EXPECT_EQ(client.Close(pin), STATUS_SUCCESS);
                }
            }
        }
        // Keeps the rounds apart: without the wait the host could still be releasing one client
        // while the next connects, and the baseline would include its blocks.
        host_.WaitForClients(0);
    }
    // Eleven rounds lie between the two counts, so even one block lost in a round would show.
    EXPECT_EQ(plat::pool::LiveBlocks(), before);
}

}  // namespace
}  // namespace qnlumend::test
