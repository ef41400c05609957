// A system with a channel's video and audio capture filters open, for an ordinary user and for
// an administrator, and property requests of the control protocol built as an application
// builds them: the 24-byte header, the parameters behind it, and a data buffer.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ks/client/client.h"
#include "shared/control/property_catalogue.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {

using Bytes = std::vector<uint8_t>;
using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

template <typename T>
Bytes BytesOf(const T& value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
template <typename T>
T ValueOf(const Bytes& bytes) {
    T value{};
    std::memcpy(&value, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
    return value;
}

struct Reply {
    NTSTATUS status = STATUS_PENDING;
    ULONG returned = 0;
    Bytes data;
};

class ControlTest : public DeviceTest {
  protected:
    // Starts `board` and opens its first channel's video and audio filters for both callers.
    void Open(std::string_view board);
    void OpenFilters();
    void CloseFilters();
    // Stops and starts the device again (filters closed over it, then opened again).
    void Restart();
    void TearDown() override {
        CloseFilters();
        DeviceTest::TearDown();
    }

    // A request of `kind` to `filter` with `parameters` behind the header and a data buffer of
    // `data` (its size is the buffer's length; a get fills it).
    static Reply Send(const Client& client, Handle filter, const GUID& set, ULONG id, ULONG kind,
                      const Bytes& parameters, Bytes data);
    Reply Get(ULONG id, size_t length, const Bytes& parameters = {},
              const GUID& set = PROPSETID_CAPTURE_DEVICE) {
        return Send(user_, video_, set, id, KSPROPERTY_TYPE_GET, parameters, Bytes(length));
    }
    Reply Set(ULONG id, const Bytes& data, const Bytes& parameters = {},
              const GUID& set = PROPSETID_CAPTURE_DEVICE) {
        return Send(user_, video_, set, id, KSPROPERTY_TYPE_SET, parameters, data);
    }
    Reply AdminGet(ULONG id, size_t length, const Bytes& parameters = {}) {
        return Send(admin_, adminVideo_, PROPSETID_CAPTURE_DEVICE, id, KSPROPERTY_TYPE_GET,
                    parameters, Bytes(length));
    }
    Reply AdminSet(ULONG id, const Bytes& data, const Bytes& parameters = {}) {
        return Send(admin_, adminVideo_, PROPSETID_CAPTURE_DEVICE, id, KSPROPERTY_TYPE_SET,
                    parameters, data);
    }

    // A 1080p60 source on the first channel's HDMI input, once the capture engine has completed
    // three frames of it (null, with a failure recorded, when it does not).
    std::shared_ptr<qn::sim::HdmiSource> PlugCapturingSource();

    // The channel's settings as the driver holds them, as bytes.
    Bytes SettingsBytes();

    Client user_{Caller::User};
    Client admin_{Caller::Administrator};
    Handle video_ = 0;
    Handle audio_ = 0;
    Handle adminVideo_ = 0;
};

}  // namespace qn::test
