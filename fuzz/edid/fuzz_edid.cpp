// EDIDs through the driver's EDID code on a simulated Nutmeg board (an HDMI input with a
// loop-through output): a stored "EDIDData" of any length and an "EDIDMode" of any value in the
// service key, and a monitor on the loop-through output whose EDID memory holds the input's bytes
// and which is plugged and unplugged. The device starts with them, follows the hot plugs and is
// removed; it must leave nothing behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/fuzz_registry_dir.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"
#include "sim/chips/ddc_sink.h"
#include "tools/system/system.h"

namespace {

using qn::fuzz::Input;

constexpr const char16_t* kServicePath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector";

void SetValue(HANDLE key, PCWSTR name, ULONG type, std::vector<uint8_t> data) {
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ZwSetValueKey(key, &valueName, 0, type, data.empty() ? nullptr : data.data(),
                  static_cast<ULONG>(data.size()));
}

void DeleteValue(HANDLE key, PCWSTR name) {
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ZwDeleteValueKey(key, &valueName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qn::fuzz::StartWithScratchRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    HANDLE service = nullptr;
    if (plat::registry::CreateKeyPath(kServicePath, KEY_ALL_ACCESS, &service) != STATUS_SUCCESS)
        std::abort();
    const uint8_t mode = in.Byte();
    if (mode < 200) {
        const ULONG value = mode < 100 ? mode % 8 : in.U32();
        SetValue(service, u"EDIDMode", REG_DWORD,
                 {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
    }
    const uint8_t storedLength = in.Byte();
    if (storedLength < 240)
        SetValue(service, u"EDIDData", REG_BINARY,
                 in.Bytes(storedLength + (storedLength & 1) * 60));
    const bool connected = (in.Byte() & 1) != 0;
    const std::vector<uint8_t> monitor = in.Bytes(in.Byte() + 1);

    qn::system::SystemOptions options;
    options.start = false;
    options.board.loopThroughConnected = connected;
    std::unique_ptr<qn::system::System> system = qn::system::System::Create("nutmeg", options);
    if (system == nullptr)
        std::abort();
    qn::sim::DdcSink* sink = system->function().LoopThrough();
    {
        std::lock_guard lock(system->board().model().Lock());
        if (sink != nullptr)
            sink->SetEdid(monitor);
    }
    system->Start();
    plat::clock::SleepFor(300 * plat::clock::kMillisecond);
    // Hot plugs, each followed by a while for the service thread.
    for (int plugs = in.Byte() % 4; plugs > 0 && sink != nullptr; --plugs) {
        {
            std::lock_guard lock(system->board().model().Lock());
            sink->SetConnected(!sink->Connected());
            if (in.Byte() & 1)
                sink->SetEdid(in.Bytes(in.Byte() + 1));
        }
        plat::clock::SleepFor((50 + in.Byte()) * plat::clock::kMillisecond);
    }
    const std::string left = system->Teardown();
    if (!left.empty()) {
        std::fprintf(stderr, "the driver left behind:\n%s", left.c_str());
        std::abort();
    }
    system.reset();
    DeleteValue(service, u"EDIDMode");
    DeleteValue(service, u"EDIDData");
    ZwClose(service);
    return 0;
}
