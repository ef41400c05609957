// The interface handler on a real filter: every operation is exactly one request of its item,
// results follow the driver's status, and outputs are written only for a whole reply.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui/support/page_fixture.h"
#include "ui/handler/status_mapping.h"

namespace qn::test {
namespace {

using ext::ICaptureExtension;

// The tests share one pattern: Open puts handler_ on a board's filter, a call is made through it,
// and transport_->sent, the running log of requests, shows what reached the driver. The checks
// compare the log's size before and after a call, or read its last entry, so a call slipped in
// between a measurement and its check changes what is tested.
class HandlerTest : public PageTest {};

// One row of the operation table. A get and a set of the same item are two rows with equal id and
// different kind, as with SetScan and GetScan on 32.
struct Operation {
    const char* name;
    // The table's lambdas capture the test's local buffers by reference, so a row may only be
    // called while those locals are alive.
    std::function<ext::HRESULT(ICaptureExtension&)> call;
    ULONG id;
    ULONG kind;
};

TEST_F(HandlerTest, EachOperationIsOneRequestOfItsItem) {
    Open("kauri");
    control::DeviceInfo info{};
    control::DimensionLimits limits{};
    control::InputSpecificStatus specific{};
    control::VideoSignalStatus video{};
    control::AudioSignalStatus audio{};
    control::StreamStatus stream{};
    VideoProcessingSettings processing{};
    OsdSettings osd{};
    control::TimingRecord timings[8] = {};
    control::CustomTiming custom[4] = {};
    control::CustomResolution resolutions[4] = {};
    uint8_t bytes[520] = {};
    // 260 characters of two bytes are 520 bytes, which is the count the InstanceId row passes.
    char16_t text[260] = {};
    uint32_t u = 0, u2 = 0, codes[16] = {};
    // Register's output, which the Unregister row then passes back, so those two rows must stay in
    // this order.
    uint64_t handle = 0;
    int32_t tenths = 0;
    uint8_t phase = 0;
    ext::Flag flag = 0;
    constexpr ULONG G = KSPROPERTY_TYPE_GET;
    constexpr ULONG S = KSPROPERTY_TYPE_SET;
    // Counts go in by pointer, so a literal needs an address. All calls of n share the one static
    // variable and overwrite it, which works because a row uses n at most once, and n runs when
    // the row is called, not when the table is built.
    auto n = [](uint32_t value) {
        static uint32_t count;
        count = value;
        return &count;
    };
    // Several rows share a buffer, for instance bytes for PcieInfo, GetEdid and InfoFrame. That
    // does no harm because the loop checks the request that was sent and never the contents of the
    // outputs.
    const Operation operations[] = {
        {"DeviceInfo", [&](ICaptureExtension& e) { return e.GetDeviceInfo(&info); }, 0, G},
        {"PcieInfo", [&](ICaptureExtension& e) { return e.GetPcieInfo(bytes, n(17)); }, 1, G},
        {"Limits", [&](ICaptureExtension& e) { return e.GetDimensionLimits(&limits); }, 2, G},
        {"Reserved3", [&](ICaptureExtension& e) { return e.GetReserved3(&u); }, 3, G},
        {"InstanceId", [&](ICaptureExtension& e) { return e.GetDeviceInstanceId(text, n(520)); }, 4,
         G},
        {"Register", [&](ICaptureExtension& e) { return e.RegisterNotification(0, 0x7F, &handle); },
         15, G},
        {"Unregister", [&](ICaptureExtension& e) { return e.UnregisterNotification(handle); }, 16,
         S},
        {"NotifyStatus", [&](ICaptureExtension& e) { return e.GetNotificationStatus(1, &handle); },
         17, G},
        {"VideoCount", [&](ICaptureExtension& e) { return e.GetVideoInputCount(&u); }, 28, G},
        {"VideoInputs", [&](ICaptureExtension& e) { return e.GetVideoInputs(codes, n(16)); }, 29,
         G},
        {"AudioCount", [&](ICaptureExtension& e) { return e.GetAudioInputCount(&u); }, 30, G},
        {"AudioInputs", [&](ICaptureExtension& e) { return e.GetAudioInputs(codes, n(16)); }, 31,
         G},
        {"SetScan", [&](ICaptureExtension& e) { return e.SetInputSourceScan(0); }, 32, S},
        {"GetScan", [&](ICaptureExtension& e) { return e.GetInputSourceScan(&flag); }, 32, G},
        {"Scanning", [&](ICaptureExtension& e) { return e.GetInputSourceScanning(&flag); }, 33, G},
        {"SetLink", [&](ICaptureExtension& e) { return e.SetAvInputSourceLink(1); }, 34, S},
        {"GetLink", [&](ICaptureExtension& e) { return e.GetAvInputSourceLink(&flag); }, 34, G},
        {"SetVideo", [&](ICaptureExtension& e) { return e.SetVideoInputSource(256); }, 35, S},
        {"GetVideo", [&](ICaptureExtension& e) { return e.GetVideoInputSource(&u); }, 35, G},
        {"SetAudio", [&](ICaptureExtension& e) { return e.SetAudioInputSource(256); }, 36, S},
        {"GetAudio", [&](ICaptureExtension& e) { return e.GetAudioInputSource(&u); }, 36, G},
        {"SetEdid", [&](ICaptureExtension& e) { return e.SetEdid(nullptr, 0); }, 37, S},
        {"GetEdid", [&](ICaptureExtension& e) { return e.GetEdid(bytes, n(256)); }, 37, G},
        {"Specific", [&](ICaptureExtension& e) { return e.GetInputSpecificStatus(&specific); }, 38,
         G},
        {"VideoStatus", [&](ICaptureExtension& e) { return e.GetVideoSignalStatus(&video); }, 39,
         G},
        {"AudioStatus", [&](ICaptureExtension& e) { return e.GetAudioSignalStatus(&audio); }, 40,
         G},
        {"InfoFrameMask", [&](ICaptureExtension& e) { return e.GetInfoFrameMask(&u); }, 41, G},
        {"InfoFrame", [&](ICaptureExtension& e) { return e.GetInfoFrame(2, bytes); }, 42, G},
        {"SetAspect", [&](ICaptureExtension& e) { return e.SetVideoInputAspect(16, 9); }, 43, S},
        {"GetAspect", [&](ICaptureExtension& e) { return e.GetVideoInputAspect(&u, &u2); }, 43, G},
        {"SetColour", [&](ICaptureExtension& e) { return e.SetVideoInputColorFormat(0); }, 44, S},
        {"GetColour", [&](ICaptureExtension& e) { return e.GetVideoInputColorFormat(&u); }, 44, G},
        {"SetQuant", [&](ICaptureExtension& e) { return e.SetVideoInputQuantization(0); }, 45, S},
        {"GetQuant", [&](ICaptureExtension& e) { return e.GetVideoInputQuantization(&u); }, 45, G},
        {"CaptureStatus", [&](ICaptureExtension& e) { return e.GetCaptureStreamStatus(&stream); },
         46, G},
        {"SetCapPreset",
         [&](ICaptureExtension& e) { return e.SetCaptureProcessingPreset(&processing); }, 47, S},
        {"GetCapPreset",
         [&](ICaptureExtension& e) { return e.GetCaptureProcessingPreset(&processing); }, 47, G},
        {"SetCapProc", [&](ICaptureExtension& e) { return e.SetCaptureProcessing(&processing); },
         48, S},
        {"GetCapProc", [&](ICaptureExtension& e) { return e.GetCaptureProcessing(&processing); },
         48, G},
        {"SetCapOsdPreset", [&](ICaptureExtension& e) { return e.SetCaptureOsdPreset(&osd); }, 49,
         S},
        {"GetCapOsdPreset", [&](ICaptureExtension& e) { return e.GetCaptureOsdPreset(&osd); }, 49,
         G},
        {"SetCapOsd", [&](ICaptureExtension& e) { return e.SetCaptureOsd(&osd); }, 50, S},
        {"GetCapOsd", [&](ICaptureExtension& e) { return e.GetCaptureOsd(&osd); }, 50, G},
        {"PreviewStatus", [&](ICaptureExtension& e) { return e.GetPreviewStreamStatus(&stream); },
         52, G},
        {"SetPrevPreset",
         [&](ICaptureExtension& e) { return e.SetPreviewProcessingPreset(&processing); }, 53, S},
        {"GetPrevPreset",
         [&](ICaptureExtension& e) { return e.GetPreviewProcessingPreset(&processing); }, 53, G},
        {"SetPrevProc", [&](ICaptureExtension& e) { return e.SetPreviewProcessing(&processing); },
         54, S},
        {"GetPrevProc", [&](ICaptureExtension& e) { return e.GetPreviewProcessing(&processing); },
         54, G},
        {"SetPrevOsdPreset", [&](ICaptureExtension& e) { return e.SetPreviewOsdPreset(&osd); }, 55,
         S},
        {"GetPrevOsdPreset", [&](ICaptureExtension& e) { return e.GetPreviewOsdPreset(&osd); }, 55,
         G},
        {"SetPrevOsd", [&](ICaptureExtension& e) { return e.SetPreviewOsd(&osd); }, 56, S},
        {"GetPrevOsd", [&](ICaptureExtension& e) { return e.GetPreviewOsd(&osd); }, 56, G},
        {"Temperature", [&](ICaptureExtension& e) { return e.GetCoreTemperature(&tenths); }, 58, G},
        {"SetHAlign", [&](ICaptureExtension& e) { return e.SetAutoHAlign(1); }, 63, S},
        {"GetHAlign", [&](ICaptureExtension& e) { return e.GetAutoHAlign(&flag); }, 63, G},
        {"SetPhase", [&](ICaptureExtension& e) { return e.SetSamplingPhase(255); }, 64, S},
        {"GetPhase", [&](ICaptureExtension& e) { return e.GetSamplingPhase(&phase); }, 64, G},
        {"SetAutoPhase", [&](ICaptureExtension& e) { return e.SetAutoSamplingPhaseAdjust(1); }, 65,
         S},
        {"GetAutoPhase", [&](ICaptureExtension& e) { return e.GetAutoSamplingPhaseAdjust(&flag); },
         65, G},
        {"SelectTiming", [&](ICaptureExtension& e) { return e.SelectTiming(&timings[0]); }, 66, S},
        {"Preferred", [&](ICaptureExtension& e) { return e.GetPreferredTimings(timings, n(8)); },
         67, G},
        {"ApplyCustom", [&](ICaptureExtension& e) { return e.ApplyCustomTiming(&custom[0]); }, 68,
         S},
        {"CustomCount", [&](ICaptureExtension& e) { return e.GetCustomTimingCount(&u); }, 69, G},
        {"GetCustom", [&](ICaptureExtension& e) { return e.GetCustomTimings(custom, n(4)); }, 70,
         G},
        {"SetCustom", [&](ICaptureExtension& e) { return e.SetCustomTimings(custom, 0); }, 70, S},
        {"ResCount", [&](ICaptureExtension& e) { return e.GetCustomResolutionCount(&u); }, 71, G},
        {"GetRes", [&](ICaptureExtension& e) { return e.GetCustomResolutions(resolutions, n(4)); },
         72, G},
        {"SetRes", [&](ICaptureExtension& e) { return e.SetCustomResolutions(resolutions, 0); }, 72,
         S},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        const size_t before = transport_->sent.size();
        // The result is dropped on purpose: a row passes even if the driver refuses the values, as
        // long as one request went out. Results are checked in the next test.
        op.call(*handler_);
        // This has to be an ASSERT. Had nothing been sent, back() below would be the previous
        // row's request, or undefined on an empty log.
        ASSERT_EQ(transport_->sent.size(), before + 1);
        const TestTransport::Sent& sent = transport_->sent.back();
        EXPECT_EQ(sent.set, PROPSETID_CAPTURE_DEVICE);
        EXPECT_EQ(sent.id, op.id);
        // The id alone can't tell a set from a get of the same item, so a setter that sent a get
        // would only be caught here.
        EXPECT_EQ(sent.kind, op.kind);
    }
    // The unused slot sends nothing and says so.
    const size_t before = transport_->sent.size();
    EXPECT_EQ(handler_->Unused69(), ext::E_NOTIMPL);
    // The count is taken again after the loop, so this covers only the unused slot's call.
    EXPECT_EQ(transport_->sent.size(), before);
}

TEST_F(HandlerTest, ResultsAndOutputsFollowTheDriver) {
    Open("kauri");
    // What the driver answers arrives whole.
    control::DeviceInfo info{};
    ASSERT_EQ(handler_->GetDeviceInfo(&info), ext::S_OK);
    EXPECT_EQ(uint32_t{info.driverVersion}, control::kDriverVersion);  // a copy: the field is packed
    uint32_t count = 0;
    ASSERT_EQ(handler_->GetVideoInputCount(&count), ext::S_OK);
    // At least one input is needed for the check of codes[0] below to mean anything.
    ASSERT_GE(count, 1u);
    uint32_t codes[8] = {};
    // The capacity is in elements, not bytes: 8 for codes[8]. On success the handler overwrites it
    // with the number of codes returned.
    uint32_t capacity = 8;
    ASSERT_EQ(handler_->GetVideoInputs(codes, &capacity), ext::S_OK);
    EXPECT_EQ(capacity, count);  // the number returned, not the capacity
    EXPECT_EQ(codes[0], 256u);

    // A stale notification handle is the driver's "invalid handle"; a buffer too small its
    // size error; the output stays untouched.
    uint64_t bits = 12345;
    // Nothing was registered in this test, so no handle can match. The 12345 set beforehand would
    // reveal a write made on the failure path.
    EXPECT_EQ(handler_->GetNotificationStatus(987654, &bits), ext::E_HANDLE);
    EXPECT_EQ(bits, 12345u);
    uint8_t edid[8] = {};
    // Eight bytes can't hold even one 128-byte EDID block, so the read must fail. The count must
    // then still be 8, neither zeroed nor replaced by the size needed.
    uint32_t edidBytes = sizeof edid;
    EXPECT_TRUE(ext::Failed(handler_->GetEdid(edid, &edidBytes)));
    EXPECT_EQ(edidBytes, sizeof edid);
    // A failure of the transport is a failure of the operation.
    transport_->failing.insert(KSPROPERTY_CAPTURE_CORE_TEMPERATURE);
    int32_t tenths = 777;
    // 21 is the Win32 "not ready" error, giving 0x80070000 | 0x15 = 0x80070015, the same value the
    // mapping table below expects for STATUS_DEVICE_NOT_READY.
    EXPECT_EQ(handler_->GetCoreTemperature(&tenths), ext::HresultFromWin32(21));
    EXPECT_EQ(tenths, 777);
    // Null outputs are refused before anything is sent.
    const size_t sent = transport_->sent.size();
    EXPECT_EQ(handler_->GetDeviceInfo(nullptr), ext::E_POINTER);
    // The capacity pointer is valid here, so it is the null array alone that must cause the
    // refusal.
    EXPECT_EQ(handler_->GetVideoInputs(nullptr, &capacity), ext::E_POINTER);
    EXPECT_EQ(transport_->sent.size(), sent);

    // QueryInterface answers the interface's id and IUnknown only.
    void* object = nullptr;
    // A successful query hands out a reference of its own, which the Release below gives back.
    // Without it the handler's count would stay one too high.
    EXPECT_EQ(handler_->QueryInterface(ext::IID_ICaptureExtension, &object), ext::S_OK);
    // A caller casts the void pointer straight to the interface, so it must be the address of the
    // ICaptureExtension part and not merely of the handler object.
    EXPECT_EQ(object, static_cast<ICaptureExtension*>(handler_));
    handler_->Release();
    EXPECT_EQ(handler_->QueryInterface(PROPSETID_CAPTURE_HDMI, &object), ext::E_NOINTERFACE);
    // The variable still held the pointer from the successful query, so null here proves that a
    // refused query clears its output.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(handler_->QueryInterface(ext::IID_ICaptureExtension, nullptr), ext::E_POINTER);
}

// A filter that answers with fewer bytes than the record.
class ShortReplies : public ui::FilterTransport {
  public:
    // Reports one byte for any buffer longer than one byte and none otherwise, yet returns
    // success. The status therefore gives no hint, and only a handler that compares the returned
    // length with the size it expects will notice.
    NTSTATUS Property(const void*, size_t, void* data, size_t dataLength,
                      ULONG* returned) override {
        // The byte written is a marker: if it turns up in a caller's output, the handler passed a
        // partial reply on.
        if (data != nullptr && dataLength > 0)
            static_cast<uint8_t*>(data)[0] = 0x55;
        *returned = dataLength > 1 ? 1 : 0;
        return STATUS_SUCCESS;
    }
};

TEST(HandlerReplies, AShortReplyIsNoRecord) {
    ShortReplies transport;
    // The handler works on the transport passed to it, so the transport is declared first and
    // outlives it.
    ui::CaptureExtensionHandler* handler = ui::CaptureExtensionHandler::Create(transport);
    int32_t tenths = 777;
    EXPECT_EQ(handler->GetCoreTemperature(&tenths), ext::E_UNEXPECTED);
    // 777 is 0x0309. Had the reply gone straight into the caller's variable, its low byte would
    // have become 0x55 on a little-endian machine, leaving 0x0355, or 853.
    EXPECT_EQ(tenths, 777);
    control::VideoSignalStatus status{};
    EXPECT_TRUE(ext::Failed(handler->GetVideoSignalStatus(&status)));
    // The record was zeroed above, so a state of 0 means the call left that field alone.
    EXPECT_EQ(int32_t{status.state}, 0);
    // An array reply that is not a whole number of elements.
    uint32_t codes[2] = {7, 7};
    uint32_t count = 2;
    // One byte is not a whole four-byte code. Rounding down would give a successful empty list, so
    // the handler must report an error and leave the count at 2.
    EXPECT_EQ(handler->GetVideoInputs(codes, &count), ext::E_UNEXPECTED);
    EXPECT_EQ(count, 2u);
    // Create returns the handler with one reference. Reaching zero here shows that the failed
    // calls kept none.
    EXPECT_EQ(handler->Release(), 0u);
}

TEST(StatusMapping, DriverStatusesAsResults) {
    struct Case {
        NTSTATUS status;
        // Unsigned, because values such as 0x80070057 don't fit a signed 32-bit field without
        // narrowing. The loop casts the result to match.
        uint32_t result;
    };
    // Most failures become 0x80070000 plus a Win32 code: STATUS_INVALID_PARAMETER gives error 87,
    // hence 0x80070057. STATUS_BUFFER_OVERFLOW is only a warning in NT terms but must still come
    // out as a failure. STATUS_NO_MATCH, 0xC0000272, keeps its own value with bit 0x10000000
    // added, giving 0xD0000272.
    const Case cases[] = {
        {STATUS_SUCCESS, 0},
        {STATUS_TIMEOUT, 0},  // informational: a success
        {STATUS_INVALID_PARAMETER, 0x80070057},
        {STATUS_ACCESS_DENIED, 0x80070005},
        {STATUS_INVALID_HANDLE, 0x80070006},
        {STATUS_BUFFER_TOO_SMALL, 0x8007007A},
        {STATUS_BUFFER_OVERFLOW, 0x800700EA},
        {STATUS_PROPSET_NOT_FOUND, 0x80070492},
        {STATUS_NOT_FOUND, 0x80070490},
        {STATUS_INVALID_DEVICE_REQUEST, 0x80070001},
        {STATUS_DEVICE_NOT_READY, 0x80070015},
        {STATUS_NO_MATCH, 0xD0000272},  // no Win32 error: the NT form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(ui::HresultFromStatus(c.status)), c.result)
            << std::hex << static_cast<uint32_t>(c.status);
    }
}

// The support queries follow the sets the filter carries, and a page's binding returns its
// query's result.
class TimingCheckedPage : public ui::PropertyPage {
  public:
    // Built as the timing page so that its Bind makes the timing query, the one this board answers
    // with an error. The empty overrides leave the result of Bind as the only thing to observe.
    TimingCheckedPage() : PropertyPage(ui::kTimingPage) {}
    void OnInitDialog() override {}
    void OnTimer(unsigned) override {}
};

TEST_F(HandlerTest, SupportQueriesFollowTheFiltersSets) {
    Open("kauri");
    EXPECT_EQ(handler_->QueryHdmiSupport(), ext::S_OK);
    EXPECT_EQ(handler_->QueryVideoSupport(), ext::S_OK);
    EXPECT_EQ(handler_->QueryOsdSupport(), ext::S_OK);
    // This board has no analog input.
    const ext::HRESULT timing = handler_->QueryTimingSupport();
    // 1170 is 0x492, the code the mapping table pairs with STATUS_PROPSET_NOT_FOUND: the filter
    // lacks the whole set, not just one item of it.
    EXPECT_EQ(timing, ext::HresultFromWin32(1170));
    // A reference into the log, so it is read before Bind below, which may add an entry.
    const TestTransport::Sent& sent = transport_->sent.back();
    EXPECT_EQ(sent.set, PROPSETID_CAPTURE_TIMING);
    // Support is asked of the driver as a question about the set, not by trying to read one of its
    // items.
    EXPECT_EQ(sent.kind, KSPROPERTY_TYPE_SETSUPPORT);
    TimingCheckedPage page;
    EXPECT_EQ(page.Bind(handler_), timing);
    // With no handler there is nothing to query, and the page reports the interface as missing.
    EXPECT_EQ(page.Bind(nullptr), ext::E_NOINTERFACE);
}

TEST_F(HandlerTest, TheAudioFilterCarriesNoVideoSet) {
    // The same board as in the test above, where all three of these queries succeed, so the
    // difference comes from the filter and not from the board.
    Open("kauri", /*audioFilter=*/true);
    EXPECT_TRUE(ext::Failed(handler_->QueryVideoSupport()));
    EXPECT_TRUE(ext::Failed(handler_->QueryOsdSupport()));
    // The HDMI set is carried by both filters. Its success also shows that the two failures above
    // are not just a filter that refuses everything.
    EXPECT_EQ(handler_->QueryHdmiSupport(), ext::S_OK);
}

}  // namespace
}  // namespace qn::test
