// A started test minidriver on a PCI function, with a client for each identity.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/ks/client/client.h"
#include "platform/ks/host/pnp.h"
#include "tests/platform/ks/test_minidriver.h"
#include "tests/platform/ks/test_system.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test::ks {

using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

// The client link of the video filter: the PCI device instance with # in place of backslashes,
// then the KSCATEGORY_CAPTURE GUID, then the reference string "Video" that selects the filter
// factory.
inline constexpr char16_t kVideoLink[] =
    u"\\\\?\\PCI#VEN_1CD7&DEV_0112&SUBSYS_00000000&REV_01#4&1a2b3c&0&0018#"
    u"{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\Video";

// Each test gets its own started device and ends with it removed, so tests share no driver state
// except the log, which SetUp clears.
class KsTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Cleared before the start, so that "add" and "start" are the first events a test sees.
        Log().Reset();
        ASSERT_EQ(system_.Start(), STATUS_SUCCESS);
        device_ = system_.device;
    }

    void TearDown() override {
        system_.device = device_;  // a test that removed the device set it to 0
        EXPECT_EQ(system_.Remove(), STATUS_SUCCESS);
        KernelTest::TearDown();
    }

    // Looks the device up by the current id, so a test must take the pointer before it sets
    // device_ to 0.
    KSDEVICE* Device() { return plat::ks::host::DeviceOf(device_); }

    // A failed open is recorded but does not end the test; the caller then gets 0.
    Handle OpenVideoFilter(const Client& client) {
        Handle filter = 0;
        EXPECT_EQ(client.OpenFilter(kVideoLink, &filter), STATUS_SUCCESS);
        return filter;
    }

    // At 16 bits per pixel the default picture takes 640 * 480 * 2 = 614400 bytes.
    static KS_DATAFORMAT_VIDEOINFOHEADER Yuy2(LONG width = 640, LONG height = 480) {
        return MakeVideoFormat(KsFourccSubtype(KsFourcc('Y', 'U', 'Y', '2')),
                               KsFourcc('Y', 'U', 'Y', '2'), 16, width, height);
    }

    Handle CreateCapturePin(const Client& client, Handle filter) {
        const KS_DATAFORMAT_VIDEOINFOHEADER format = Yuy2();
        Handle pin = 0;
        EXPECT_EQ(client.CreatePin(filter, 0, &format, sizeof(format), &pin), STATUS_SUCCESS);
        return pin;
    }

    Client user_{Caller::User};
    Client admin_{Caller::Administrator};
    TestSystem system_;
    plat::ks::host::DeviceId device_ = 0;
    // These two refer into system_ and so must be declared after it, because members are
    // initialised in order of declaration.
    plat::pci::ResourceLists& lists_ = system_.lists;
    PDEVICE_OBJECT& pdo_ = system_.pdo;
};

}  // namespace qn::test::ks
