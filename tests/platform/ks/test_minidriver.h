// A small minidriver for the runtime's tests: one video-capture filter with one capture pin whose
// fake DMA engine fills the application's buffers through their mappings, a filter without
// kernel-streaming pins, a custom property set and two nodes. It records what the runtime asks
// of it so that tests can check order and arguments.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/media_video.h"

namespace qn::test::ks {

// The driver's own property set on the filter.
inline constexpr GUID kTestPropertySet = GuidFromText("5EB1A7C0-1D2E-4F60-8A9B-0C1D2E3F4A5B");
enum : ULONG {
    kPropValue = 0,       // ULONG, get and set; basic support reports 0..100 in steps of 5
    kPropAdminValue = 1,  // ULONG, set only, administrators only
    kPropScaled = 2,      // get: the value times the ULONG parameter behind the header
    kPropCaller = 3,      // get: the KSCALLER of the request
    kPropSignal = 4,      // set: signals the client's event whose handle is the 8-byte data
};
// The set of the filter's two nodes.
inline constexpr GUID kTestNodeSet = GuidFromText("5EB1A7C1-1D2E-4F60-8A9B-0C1D2E3F4A5B");
enum : ULONG {
    kNodePropId = 0,  // get: the node id the request was addressed to
};
inline constexpr GUID kTestNodeType = GuidFromText("5EB1A7C2-1D2E-4F60-8A9B-0C1D2E3F4A5B");
inline constexpr GUID kTestMediumSet = GuidFromText("5EB1A7C3-1D2E-4F60-8A9B-0C1D2E3F4A5B");

// Reference strings of the two factories.
inline constexpr char16_t kVideoReference[] = u"Video";
inline constexpr char16_t kNoPinsReference[] = u"Crossbar";
inline constexpr char16_t kFriendlyName[] = u"Test Capture";

// The capture pin's formats: YUY2 at 640x480 and 320x240, RGB32 at 640x480, 25 frames/s.
inline constexpr LONGLONG kFrameInterval = 400000;
inline constexpr ULONG kRangeCount = 3;
inline constexpr ULONG kPatternSeed = 0x5A;

// The byte the fake engine writes at `offset` of frame `frame`.
inline uint8_t PatternByte(uint64_t frame, size_t offset) {
    return static_cast<uint8_t>(kPatternSeed + frame * 7 + offset * 13 + (offset >> 12));
}

// A KS_DATAFORMAT_VIDEOINFOHEADER for one of the pin's formats.
KS_DATAFORMAT_VIDEOINFOHEADER MakeVideoFormat(const GUID& subtype, ULONG compression, USHORT bits,
                                              LONG width, LONG height);
// A caller's range that accepts any video-info format.
KS_DATARANGE_VIDEO MakeCallerRange(const GUID& subtype);

// What the driver saw, and knobs the tests turn. Reset() before each test.
struct MinidriverLog {
    std::mutex lock;
    std::vector<std::string> events;  // "add", "start", "state 0->1", "pin sleep 4", ...
    std::atomic<int> handlerCalls{0};
    std::atomic<ULONG> lastCaller{0xFFFFFFFF};
    std::atomic<ULONG> configVendorId{0};  // read through the device stack at start
    std::atomic<ULONG> framesFilled{0};
    std::atomic<ULONG> framesMissed{0};  // due with no buffer queued
    std::atomic<ULONG> largestMapping{0};
    std::atomic<bool> mappingCrossedPage{false};
    std::atomic<ULONG> mappingGaps{0};  // mappings that do not start where the previous one ended
    std::atomic<ULONGLONG> firstBusAddress{0};  // of the last frame filled

    // Knobs.
    std::atomic<ULONG> maxMappingBytes{0x10000};
    std::atomic<int> failStateTo{-1};  // the pin refuses this target state

    void Reset();
    void Add(std::string event);
    std::vector<std::string> Events();
    // Events whose text starts with the prefix.
    std::vector<std::string> EventsStartingWith(const std::string& prefix);
};
MinidriverLog& Log();

NTSTATUS TestDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// Rewrites the width of the first data range under the device lock, as a driver does when its
// input changes.
void RewriteFirstRangeWidth(KSDEVICE* device, LONG width);

}  // namespace qn::test::ks
