// Pin creation, states and formats.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/ks/ks_fixture.h"

namespace qn::test::ks {
namespace {

// Follows a pin from the create request to its close. Most tests use the client's typed calls, but
// the checks on creation need requests that are wrong in one place, so CreateRequest and
// StandardConnect build them as bytes. The driver's log shows whether a request got as far as the
// driver and in what order the states were passed.
class PinTest : public KsTest {
  protected:
    // A create request: the connect record and the format, as bytes.
    static std::vector<uint8_t> CreateRequest(const KSPIN_CONNECT& connect, const void* format,
                                              size_t length) {
        // The length is the caller's and not taken from the format's own FormatSize, so a case can
        // make the two disagree or cut the format short.
        std::vector<uint8_t> bytes(sizeof(connect) + length);
        std::memcpy(bytes.data(), &connect, sizeof(connect));
        std::memcpy(bytes.data() + sizeof(connect), format, length);
        return bytes;
    }
    // A connect record the video pin accepts: standard streaming interface, standard medium and,
    // from the zeroed structure, no pin to connect to. Each case then changes a single field.
    static KSPIN_CONNECT StandardConnect(ULONG pinId = 0) {
        KSPIN_CONNECT c{};
        c.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
        c.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
        c.PinId = pinId;
        return c;
    }
};

TEST_F(PinTest, CreateRequestsAreCheckedBeforeTheDriverSeesThem) {
    const Handle filter = OpenVideoFilter(user_);
    const KS_DATAFORMAT_VIDEOINFOHEADER good = Yuy2();
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        NTSTATUS expected;
    };
    KSPIN_CONNECT otherMedium = StandardConnect();
    // The set is the right one, but the video pin has id 7 in it, so only the id makes this fail.
    otherMedium.Medium = {kTestMediumSet, 8, 0};
    KSPIN_CONNECT otherInterface = StandardConnect();
    otherInterface.Interface.Id = 1;
    KSPIN_CONNECT connected = StandardConnect();
    // Any connection to another pin is refused, so the value does not have to be a real handle.
    connected.PinToHandle = reinterpret_cast<HANDLE>(0x1234);
    KS_DATAFORMAT_VIDEOINFOHEADER oversized = good;
    // Claims one byte more than the request carries behind the connect record.
    oversized.DataFormat.FormatSize = sizeof(good) + 1;
    KS_DATAFORMAT_VIDEOINFOHEADER undersized = good;
    // 63, one byte too few for the KSDATAFORMAT header itself.
    undersized.DataFormat.FormatSize = sizeof(KSDATAFORMAT) - 1;
    KS_DATAFORMAT_VIDEOINFOHEADER attributes = good;
    attributes.DataFormat.Flags = KSDATAFORMAT_ATTRIBUTES;
    KS_DATAFORMAT_VIDEOINFOHEADER nv12 = good;
    nv12.DataFormat.SubFormat = KsFourccSubtype(KsFourcc('N', 'V', '1', '2'));
    // Subtype and sizes are in order and only the width of 642 fits no range, which is left to the
    // driver to find out.
    KS_DATAFORMAT_VIDEOINFOHEADER oddSize = Yuy2(642, 480);
    KS_DATAFORMAT_VIDEOINFOHEADER shortImage = good;
    // 614399 bytes, where a 640 by 480 picture at 16 bits per pixel needs 614400.
    shortImage.VideoInfoHeader.bmiHeader.biSizeImage -= 1;
    // In the first case the format is cut to 63 bytes, one less than its header. The status tells
    // the kinds of refusal apart: invalid parameter for malformed requests, no match for
    // well-formed ones the pin cannot serve, and not supported for features that are left out.
    const std::vector<Case> cases = {
        {"request shorter than connect and format", CreateRequest(StandardConnect(), &good, 63),
         STATUS_INVALID_PARAMETER},
        {"no such pin factory", CreateRequest(StandardConnect(1), &good, sizeof(good)),
         STATUS_INVALID_PARAMETER},
        {"medium the pin does not have", CreateRequest(otherMedium, &good, sizeof(good)),
         STATUS_NO_MATCH},
        {"interface the pin does not have", CreateRequest(otherInterface, &good, sizeof(good)),
         STATUS_NO_MATCH},
        {"connection to another pin", CreateRequest(connected, &good, sizeof(good)),
         STATUS_NOT_SUPPORTED},
        {"format size beyond the request",
         CreateRequest(StandardConnect(), &oversized, sizeof(oversized)), STATUS_INVALID_PARAMETER},
        {"format size below its header",
         CreateRequest(StandardConnect(), &undersized, sizeof(undersized)),
         STATUS_INVALID_PARAMETER},
        {"format with attributes",
         CreateRequest(StandardConnect(), &attributes, sizeof(attributes)), STATUS_NOT_SUPPORTED},
        {"subtype of no range", CreateRequest(StandardConnect(), &nv12, sizeof(nv12)),
         STATUS_NO_MATCH},
        {"size of no range (refused by the driver)",
         CreateRequest(StandardConnect(), &oddSize, sizeof(oddSize)), STATUS_NO_MATCH},
        {"image smaller than the picture (refused by the driver)",
         CreateRequest(StandardConnect(), &shortImage, sizeof(shortImage)),
         STATUS_INVALID_PARAMETER},
    };
    plat::ks::client::PinFactoryInfo info;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle pin = 0;
        EXPECT_EQ(user_.CreatePinFromRequest(filter, c.request.data(), c.request.size(), &pin),
                  c.expected);
        EXPECT_EQ(pin, 0u);
        ASSERT_EQ(user_.PinFactory(filter, 0, &info), STATUS_SUCCESS);
        // The pin allows one instance, so a refused request that still counted would make every
        // later creation fail as busy.
        EXPECT_EQ(info.instances.CurrentCount, 0u);
    }
    // Holds for the two cases refused by the driver as well: they are turned down before its
    // create callback logs anything.
    EXPECT_TRUE(Log().EventsStartingWith("pin create").empty());
    // The pin's own medium is accepted.
    Handle pin = 0;
    KSPIN_MEDIUM medium{kTestMediumSet, 7, 0};
    EXPECT_EQ(user_.CreatePin(filter, 0, &good, sizeof(good), &pin, &medium), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinTest, InstancesAreLimitedPerFilterAndFreedByClosing) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle other = OpenVideoFilter(user_);
    const KS_DATAFORMAT_VIDEOINFOHEADER format = Yuy2();
    Handle first = 0, second = 0, elsewhere = 0;
    ASSERT_EQ(user_.CreatePin(filter, 0, &format, sizeof(format), &first), STATUS_SUCCESS);
    // The one possible instance on this filter is taken by the first pin.
    EXPECT_EQ(user_.CreatePin(filter, 0, &format, sizeof(format), &second), STATUS_DEVICE_BUSY);
    // The count is kept for each open filter, so the second filter still has its own instance to
    // give.
    EXPECT_EQ(user_.CreatePin(other, 0, &format, sizeof(format), &elsewhere), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(first), STATUS_SUCCESS);
    EXPECT_EQ(user_.CreatePin(filter, 0, &format, sizeof(format), &second), STATUS_SUCCESS);
    // The pins come before the filters they were created on.
    for (Handle h : {second, elsewhere, filter, other})
        EXPECT_EQ(user_.Close(h), STATUS_SUCCESS);
}

TEST_F(PinTest, StateChangesStepThroughEveryIntermediateState) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle pin = CreateCapturePin(user_, filter);
    EXPECT_EQ(user_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(user_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    // The states are 0 stop, 1 acquire, 2 pause and 3 run. Going from stop to run therefore makes
    // three driver calls, and the way back makes the same three in reverse.
    EXPECT_EQ(Log().EventsStartingWith("state"),
              (std::vector<std::string>{"state 0->1", "state 1->2", "state 2->3", "state 3->2",
                                        "state 2->1", "state 1->0"}));
    // One past KSSTATE_RUN. It is sent as a raw property value, so the check tested is the one
    // behind the property.
    const ULONG bad = 4;
    EXPECT_EQ(
        user_.Set(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &bad, sizeof(bad)),
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinTest, AFailingStepLeavesThePinInTheLastStateReached) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle pin = CreateCapturePin(user_, filter);
    // On the way to run, the step 0->1 succeeds and 1->2 fails, so 2->3 is not tried and the pin
    // stays in acquire.
    Log().failStateTo = KSSTATE_PAUSE;
    EXPECT_EQ(user_.SetState(pin, KSSTATE_RUN), STATUS_INSUFFICIENT_RESOURCES);
    // Set to a state the pin is not in, so the value compared below must come from the call.
    KSSTATE state = KSSTATE_RUN;
    EXPECT_EQ(user_.GetState(pin, &state), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_ACQUIRE);
    // Matches no state, so steps succeed again. The next request goes on from acquire without a
    // stop in between.
    Log().failStateTo = -1;
    EXPECT_EQ(user_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    // Closing a running pin steps it down to stop before its close dispatch.
    EXPECT_EQ(user_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    const auto events = Log().Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{"state 3->2", "state 2->1", "state 1->0", "pin close"}));
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinTest, FormatChangesGoThroughTheDriverAndKeepTheOldFormatOnRefusal) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle pin = CreateCapturePin(user_, filter);
    const KS_DATAFORMAT_VIDEOINFOHEADER small = Yuy2(320, 240);
    EXPECT_EQ(user_.SetFormat(pin, &small, sizeof(small)), STATUS_SUCCESS);
    // A width of 300 is one the driver does not offer, so the change is refused.
    const KS_DATAFORMAT_VIDEOINFOHEADER odd = Yuy2(300, 240);
    EXPECT_EQ(user_.SetFormat(pin, &odd, sizeof(odd)), STATUS_NO_MATCH);
    KS_DATAFORMAT_VIDEOINFOHEADER current{};
    ULONG returned = 0;
    EXPECT_EQ(user_.Get(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, &current,
                        sizeof(current), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(current));
    // The width of the accepted change, neither the 640 the pin was created with nor the refused
    // 300.
    EXPECT_EQ(current.VideoInfoHeader.bmiHeader.biWidth, 320);
    // One event for two requests: the driver logs the accepted change only.
    EXPECT_EQ(Log().EventsStartingWith("format change").size(), 1u);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinTest, FramingIsThePinsOwnEditedCopy) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle pin = CreateCapturePin(user_, filter);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(user_.Framing(pin, &bytes), STATUS_SUCCESS);
    // The framing structure ends in an array of items. With one item its size equals
    // KSALLOCATOR_FRAMING_EX as declared, so the copy below stays within the bytes.
    ASSERT_EQ(bytes.size(), KsFramingExSize(1));
    KSALLOCATOR_FRAMING_EX framing;
    std::memcpy(&framing, bytes.data(), sizeof(framing));
    EXPECT_EQ(framing.FramingItem[0].Frames, 4u);
    // 614400 bytes, one picture of the 640 by 480 format this pin was created with.
    EXPECT_EQ(framing.FramingItem[0].PhysicalRange.MinFrameSize, 640u * 480 * 2);
    EXPECT_EQ(framing.FramingItem[0].MemoryType, KSMEMORY_TYPE_KERNEL_NONPAGED);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test::ks
