// A started test minidriver on a PCI function, with a client for each identity.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/host/bus.h"
#include "platform/ks/client/client.h"
#include "platform/ks/host/pnp.h"
#include "tests/platform/ks/test_minidriver.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test::ks {

using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

// Configuration space of the test function: vendor 0x1CD7, device 0x0112.
class FakeConfigSpace : public plat::pci::ConfigSpace {
public:
    uint32_t Read(uint32_t offset, unsigned width) override {
        uint32_t value = 0;
        std::memcpy(&value, bytes_ + (offset & 0xFFC), 4);
        value >>= 8 * (offset & 3);
        return width == 4 ? value : value & ((1u << (8 * width)) - 1);
    }
    void Write(uint32_t, unsigned, uint32_t) override {}

private:
    uint8_t bytes_[4096] = {0xD7, 0x1C, 0x12, 0x01};
};

inline constexpr char16_t kVideoLink[] =
    u"\\\\?\\PCI#VEN_1CD7&DEV_0112&SUBSYS_00000000&REV_01#4&1a2b3c&0&0018#"
    u"{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\Video";

class KsTest : public qn::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        Log().Reset();
        plat::pci::FunctionDesc desc;
        desc.bus = 3;
        desc.config = &config_;
        desc.interrupt.vector = 0x71;
        desc.memory.push_back({0xF7000000, 0x10000});
        desc.instancePath = "PCI\\VEN_1CD7&DEV_0112&SUBSYS_00000000&REV_01\\4&1a2b3c&0&0018";
        pdo_ = plat::pci::AddFunction(desc);
        ASSERT_NE(pdo_, nullptr);
        ASSERT_EQ(plat::ks::host::LoadDriver(TestDriverEntry, u"QnKsTest", &driver_), STATUS_SUCCESS);
        ASSERT_EQ(plat::ks::host::AddDevice(driver_, pdo_, &device_), STATUS_SUCCESS);
        lists_ = plat::pci::BuildResourceLists(pdo_);
        ASSERT_EQ(plat::ks::host::StartDevice(device_, lists_.Translated(), lists_.Raw()), STATUS_SUCCESS);
    }

    void TearDown() override {
        if (device_ != 0) {
            EXPECT_EQ(plat::ks::host::RemoveDevice(device_), STATUS_SUCCESS);
        }
        if (driver_ != 0) {
            EXPECT_EQ(plat::ks::host::UnloadDriver(driver_), STATUS_SUCCESS);
        }
        if (pdo_ != nullptr) plat::pci::RemoveFunction(pdo_);
        KernelTest::TearDown();
    }

    KSDEVICE* Device() { return plat::ks::host::DeviceOf(device_); }

    Handle OpenVideoFilter(const Client& client) {
        Handle filter = 0;
        EXPECT_EQ(client.OpenFilter(kVideoLink, &filter), STATUS_SUCCESS);
        return filter;
    }

    static KS_DATAFORMAT_VIDEOINFOHEADER Yuy2(LONG width = 640, LONG height = 480) {
        return MakeVideoFormat(KsFourccSubtype(KsFourcc('Y', 'U', 'Y', '2')), KsFourcc('Y', 'U', 'Y', '2'), 16,
                               width, height);
    }

    Handle CreateCapturePin(const Client& client, Handle filter) {
        const KS_DATAFORMAT_VIDEOINFOHEADER format = Yuy2();
        Handle pin = 0;
        EXPECT_EQ(client.CreatePin(filter, 0, &format, sizeof(format), &pin), STATUS_SUCCESS);
        return pin;
    }

    Client user_{Caller::User};
    Client admin_{Caller::Administrator};
    FakeConfigSpace config_;
    PDEVICE_OBJECT pdo_ = nullptr;
    plat::ks::host::DriverId driver_ = 0;
    plat::ks::host::DeviceId device_ = 0;
    plat::pci::ResourceLists lists_;
};

}  // namespace qn::test::ks
