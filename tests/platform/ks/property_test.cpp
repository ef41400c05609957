// Property requests as bytes: checked against the automation tables before any handler runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "tests/platform/ks/ks_fixture.h"

namespace qn::test::ks {
namespace {

// Tests that need odd property bytes go through Send; well-formed ones mostly use the client's Get
// and Set. The expected numbers come from the test driver's tables and handlers in
// test_minidriver.cpp, so a change there has to be followed here.
class PropertyTest : public KsTest {
  protected:
    // Sends the property bytes with a data buffer of `dataLength` bytes.
    NTSTATUS Send(Handle target, const std::vector<uint8_t>& property, ULONG dataLength,
                  ULONG* returned = nullptr, std::vector<uint8_t>* data = nullptr) {
        // The 0xEE fill marks bytes nobody has written, so a test can tell how far a reply reached
        // into the buffer.
        std::vector<uint8_t> buffer(dataLength, 0xEE);
        ULONG ignored = 0;
        // A length of zero goes out with a null pointer, which makes the request a question about
        // the size needed.
        NTSTATUS status = user_.Property(target, property.data(), property.size(),
                                         dataLength > 0 ? buffer.data() : nullptr, dataLength,
                                         returned != nullptr ? returned : &ignored);
        // Copied whatever the status was, because the tests of refused requests look for stray
        // writes.
        if (data != nullptr)
            *data = buffer;
        return status;
    }
};

// Lays a property header into a byte vector of any length. A longer vector is padded with zeros
// and a shorter one cuts the header off: the header takes 24 bytes (16 for the GUID, 4 each for id
// and flags), so a length of 23 loses the last byte of the flags.
std::vector<uint8_t> Request(const GUID& set, ULONG id, ULONG flags,
                             size_t length = sizeof(KSPROPERTY)) {
    std::vector<uint8_t> bytes(length, 0);
    KSPROPERTY p{set, id, flags};
    std::memcpy(bytes.data(), &p, std::min(length, sizeof(p)));
    return bytes;
}

// Builds a node request: the same header with the topology flag added, then the node id at its
// place in KSP_NODE. The bytes behind the id stay zero.
std::vector<uint8_t> NodeRequest(ULONG node, ULONG flags) {
    std::vector<uint8_t> bytes =
        Request(kTestNodeSet, kNodePropId, flags | KSPROPERTY_TYPE_TOPOLOGY, sizeof(KSP_NODE));
    std::memcpy(bytes.data() + offsetof(KSP_NODE, NodeId), &node, sizeof(node));
    return bytes;
}

// One row of the table below. expectedReturned is nonzero just where the failure also tells the
// caller how many bytes to bring.
struct BadRequest {
    const char* what;
    std::vector<uint8_t> property;
    ULONG dataLength;
    NTSTATUS expected;
    ULONG expectedReturned;
};

TEST_F(PropertyTest, MalformedRequestsFailWithTheStandardStatusAndNeverReachAHandler) {
    const Handle filter = OpenVideoFilter(user_);
    const GUID unknownSet = GuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF");
    // The rows lean on the driver's tables. kPropScaled asks for a header plus a ULONG, 28 bytes,
    // and gets the bare 24. Node 2 is one past the filter's nodes 0 and 1. kPropValue needs 4 data
    // bytes: with no buffer the answer is an overflow, with 3 it is too small, and both report 4.
    const std::vector<BadRequest> cases = {
        {"shorter than a property header",
         Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_GET, 23), 4,
         STATUS_INVALID_BUFFER_SIZE, 0},
        {"unknown set", Request(unknownSet, 0, KSPROPERTY_TYPE_GET), 4, STATUS_PROPSET_NOT_FOUND,
         0},
        {"unknown id", Request(kTestPropertySet, 99, KSPROPERTY_TYPE_GET), 4, STATUS_NOT_FOUND, 0},
        {"no request kind", Request(kTestPropertySet, kPropValue, 0), 4, STATUS_INVALID_PARAMETER,
         0},
        {"get and set at once",
         Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET), 4,
         STATUS_INVALID_PARAMETER, 0},
        {"unknown flag", Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_GET | 0x4000), 4,
         STATUS_INVALID_PARAMETER, 0},
        {"get of a set-only item", Request(kTestPropertySet, kPropAdminValue, KSPROPERTY_TYPE_GET),
         4, STATUS_INVALID_DEVICE_REQUEST, 0},
        {"set of a get-only item", Request(kTestPropertySet, kPropCaller, KSPROPERTY_TYPE_SET), 4,
         STATUS_INVALID_DEVICE_REQUEST, 0},
        {"property below its minimum", Request(kTestPropertySet, kPropScaled, KSPROPERTY_TYPE_GET),
         4, STATUS_INVALID_BUFFER_SIZE, 0},
        {"no data buffer: the size", Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_GET), 0,
         STATUS_BUFFER_OVERFLOW, sizeof(ULONG)},
        {"data below its minimum", Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_SET), 3,
         STATUS_BUFFER_TOO_SMALL, sizeof(ULONG)},
        {"node beyond the filter's nodes", NodeRequest(2, KSPROPERTY_TYPE_GET), 4,
         STATUS_INVALID_DEVICE_REQUEST, 0},
        {"node request without its node id",
         Request(kTestNodeSet, kNodePropId, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY,
                 sizeof(KSPROPERTY) + 4),
         4, STATUS_INVALID_BUFFER_SIZE, 0},
        {"filter set addressed to a node",
         [] {
             // A request that would succeed for node 0, so the swapped set is the one thing left
             // to refuse.
             auto r = NodeRequest(0, KSPROPERTY_TYPE_GET);
             // The set GUID is the first member of the header, so copying over the start of the
             // bytes replaces it and leaves id, flags and node id alone.
             std::memcpy(r.data(), &kTestPropertySet, sizeof(GUID));
             return r;
         }(),
         4, STATUS_PROPSET_NOT_FOUND, 0},
        {"data larger than any request", Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_GET),
         16 * 1024 * 1024 + 1, STATUS_INVALID_PARAMETER, 0},
    };
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value no row expects, so the check below fails if the call leaves the count
        // unwritten.
        ULONG returned = 0xDEAD;
        std::vector<uint8_t> data;
        EXPECT_EQ(Send(filter, c.property, c.dataLength, &returned, &data), c.expected);
        EXPECT_EQ(returned, c.expectedReturned);
        // The count adds up over the loop, so the first row that reaches a handler also fails the
        // rows after it.
        EXPECT_EQ(Log().handlerCalls, 0);
        // In the row without a data buffer the vector is empty and all_of holds trivially.
        EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xEE; }))
            << "a refused request wrote to the caller's buffer";
    }
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PropertyTest, RequestsToUnknownOrClosedHandlesAreRefused) {
    const Handle filter = OpenVideoFilter(user_);
    const auto request = Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_GET);
    // One above the only handle this test has opened, so it stands for a value that was never
    // handed out.
    EXPECT_EQ(Send(filter + 1, request, 4), STATUS_INVALID_HANDLE);
    EXPECT_EQ(Send(0, request, 4), STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
    EXPECT_EQ(Send(filter, request, 4), STATUS_INVALID_HANDLE);
    // Closing twice has to fail as well, not just using the handle after it was closed.
    EXPECT_EQ(user_.Close(filter), STATUS_INVALID_HANDLE);
    EXPECT_EQ(Log().handlerCalls, 0);
}

TEST_F(PropertyTest, GetAndSetReachTheirHandlersWithParametersAndCopyBackWhatTheyReturn) {
    const Handle filter = OpenVideoFilter(user_);
    ULONG value = 40;
    EXPECT_EQ(user_.Set(filter, kTestPropertySet, kPropValue, &value, sizeof(value)),
              STATUS_SUCCESS);
    // One above the limit of 100 that SetValue checks. The refusal comes from the handler itself,
    // so the call is still counted, and the stored 40 must survive it.
    value = 101;
    EXPECT_EQ(user_.Set(filter, kTestPropertySet, kPropValue, &value, sizeof(value)),
              STATUS_INVALID_PARAMETER);
    // A larger buffer than needed: only the returned bytes change.
    std::vector<uint8_t> data(12, 0xEE);
    ULONG returned = 0;
    EXPECT_EQ(user_.Get(filter, kTestPropertySet, kPropValue, data.data(), data.size(), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(ULONG));
    std::memcpy(&value, data.data(), sizeof(value));
    EXPECT_EQ(value, 40u);
    // Byte 4 is the first one behind the returned ULONG; it must still hold the fill.
    EXPECT_EQ(data[4], 0xEE);
    // Parameters behind the header reach the handler.
    struct {
        // The factor follows the 24-byte header without padding, which is where GetScaled reads it
        // (request + 1).
        KSPROPERTY property;
        ULONG factor;
    } scaled{{kTestPropertySet, kPropScaled, KSPROPERTY_TYPE_GET}, 3};
    EXPECT_EQ(user_.Property(filter, &scaled, sizeof(scaled), &value, sizeof(value), &returned),
              STATUS_SUCCESS);
    // The stored 40 times the factor 3. It also shows that the refused 101 was not kept.
    EXPECT_EQ(value, 120u);
    // Two sets, one get and one scaled get. The set of 101 counts too, because handlers count
    // before they check.
    EXPECT_EQ(Log().handlerCalls, 4);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PropertyTest, TheCallersIdentityReachesHandlers) {
    const Handle filter = OpenVideoFilter(user_);
    ULONG caller = 99;
    EXPECT_EQ(user_.Get(filter, kTestPropertySet, kPropCaller, &caller, sizeof(caller), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(caller, KSCALLER_USER);
    // The administrator's client uses the handle the user opened. The answer must follow whoever
    // sends the request, not whoever opened the filter.
    EXPECT_EQ(admin_.Get(filter, kTestPropertySet, kPropCaller, &caller, sizeof(caller), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(caller, KSCALLER_ADMINISTRATOR);
    const ULONG value = 7;
    // The tables offer this set to anyone; the denial is made in SetAdminValue from the caller's
    // identity.
    EXPECT_EQ(user_.Set(filter, kTestPropertySet, kPropAdminValue, &value, sizeof(value)),
              STATUS_ACCESS_DENIED);
    EXPECT_EQ(admin_.Set(filter, kTestPropertySet, kPropAdminValue, &value, sizeof(value)),
              STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PropertyTest, ADriverSignalsTheEventWhoseHandleAClientSent) {
    const Handle filter = OpenVideoFilter(user_);
    Handle event = 0;
    ASSERT_EQ(user_.CreateEvent(false, &event), STATUS_SUCCESS);
    // The event starts out unsignalled, so the later successful wait can be credited to the
    // driver.
    EXPECT_EQ(user_.WaitEvent(event, plat::clock::kMillisecond), STATUS_TIMEOUT);
    // The handle travels as plain property data of 64 bits, the minimum size the table sets for
    // kPropSignal.
    const ULONGLONG value = event;
    EXPECT_EQ(user_.Set(filter, kTestPropertySet, kPropSignal, &value, sizeof(value)),
              STATUS_SUCCESS);
    // A time-out of zero is enough, since the handler sets the event before the Set call returns.
    EXPECT_EQ(user_.WaitEvent(event, 0), STATUS_SUCCESS);
    // A handle that is not an event's, and one that is not open, are refused by the driver.
    const ULONGLONG notAnEvent = filter;
    // The filter handle is open but belongs to another object type, so this checks the type test
    // and not just the lookup.
    EXPECT_EQ(user_.Set(filter, kTestPropertySet, kPropSignal, &notAnEvent, sizeof(notAnEvent)),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.CloseEvent(event), STATUS_SUCCESS);
    // The value now names a closed handle; the same bytes that worked above must fail.
    EXPECT_EQ(user_.Set(filter, kTestPropertySet, kPropSignal, &value, sizeof(value)),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.WaitEvent(event, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PropertyTest, BasicSupportIsAnsweredFromTheTablesInLevelsThatFitTheBuffer) {
    const Handle filter = OpenVideoFilter(user_);
    const auto request = Request(kTestPropertySet, kPropValue, KSPROPERTY_TYPE_BASICSUPPORT);
    // The full answer is three packed structures: the description, one members header and one
    // stepping entry. With the standard layouts that is 40 + 16 + 16 = 72 bytes.
    const ULONG full = sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) +
                       sizeof(KSPROPERTY_STEPPING_LONG);
    ULONG returned = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(Send(filter, request, 3, &returned), STATUS_BUFFER_TOO_SMALL);

    // Four bytes hold just the access flags, the smallest level; three bytes, as above, hold none.
    ASSERT_EQ(Send(filter, request, 4, &returned, &data), STATUS_SUCCESS);
    EXPECT_EQ(returned, 4u);
    ULONG access;
    std::memcpy(&access, data.data(), sizeof(access));
    EXPECT_EQ(access, KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);

    // One byte short of the full answer falls back to the description alone, whose DescriptionSize
    // still tells how much a complete reply takes.
    ASSERT_EQ(Send(filter, request, full - 1, &returned, &data), STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(KSPROPERTY_DESCRIPTION));
    KSPROPERTY_DESCRIPTION description;
    std::memcpy(&description, data.data(), sizeof(description));
    EXPECT_EQ(description.DescriptionSize, full);
    EXPECT_EQ(description.PropTypeSet.Id, VT_UI4);
    EXPECT_EQ(description.MembersListCount, 1u);

    ASSERT_EQ(Send(filter, request, full, &returned, &data), STATUS_SUCCESS);
    EXPECT_EQ(returned, full);
    KSPROPERTY_MEMBERSHEADER header;
    KSPROPERTY_STEPPING_LONG step;
    // The members header and the stepping entry follow the description without gaps, so they are
    // copied out by offset.
    std::memcpy(&header, data.data() + sizeof(description), sizeof(header));
    std::memcpy(&step, data.data() + sizeof(description) + sizeof(header), sizeof(step));
    EXPECT_EQ(header.MembersFlags, KSPROPERTY_MEMBER_STEPPEDRANGES);
    EXPECT_EQ(header.MembersCount, 1u);
    // The step of 5 and the maximum of 100 are the ones in the driver's kValueSteps.
    EXPECT_EQ(step.SteppingDelta, 5u);
    EXPECT_EQ(step.Bounds.SignedMaximum, 100);

    // Items without values report only what they support.
    ASSERT_EQ(Send(filter, Request(kTestPropertySet, kPropAdminValue, KSPROPERTY_TYPE_BASICSUPPORT),
                   4, &returned, &data),
              STATUS_SUCCESS);
    std::memcpy(&access, data.data(), sizeof(access));
    // kPropAdminValue has no get handler in its table row, so the get bit must be missing.
    EXPECT_EQ(access, KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_SET);
    // All answers so far were built from the tables, even for kPropValue, which has both a get and
    // a set handler.
    EXPECT_EQ(Log().handlerCalls, 0);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PropertyTest, SetSupportListsTheSetsOfAFilterAndConfirmsOne) {
    const Handle filter = OpenVideoFilter(user_);
    ULONG returned = 0;
    // Asking with no buffer yields the byte size of the list, which the second call then brings.
    EXPECT_EQ(Send(filter, Request(GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT), 0, &returned),
              STATUS_BUFFER_OVERFLOW);
    // Fatal, because the list is sized below by dividing by the size of a GUID.
    ASSERT_EQ(returned % sizeof(GUID), 0u);
    std::vector<uint8_t> data;
    // The length is passed by value before the call writes the count, so using the same variable
    // for both is sound.
    ASSERT_EQ(
        Send(filter, Request(GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT), returned, &returned, &data),
        STATUS_SUCCESS);
    std::vector<GUID> sets(returned / sizeof(GUID));
    std::memcpy(sets.data(), data.data(), returned);
    // The driver's own tables do not name the pin set, so its presence shows that the list also
    // holds sets added for the filter by the framework.
    EXPECT_NE(std::find(sets.begin(), sets.end(), KSPROPSETID_Pin), sets.end());
    EXPECT_NE(std::find(sets.begin(), sets.end(), kTestPropertySet), sets.end());
    EXPECT_EQ(std::find(sets.begin(), sets.end(), KSPROPSETID_Connection), sets.end());
    // With a real set instead of GUID_NULL the status alone is the answer, so no buffer is needed.
    EXPECT_EQ(Send(filter, Request(kTestPropertySet, 0, KSPROPERTY_TYPE_SETSUPPORT), 0),
              STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PropertyTest, NodeRequestsReachTheNodesHandlerWithTheNodeId) {
    const Handle filter = OpenVideoFilter(user_);
    // Both nodes share one automation table, so the id in the reply is what tells them apart. The
    // 99 matches neither.
    for (ULONG node : {0u, 1u}) {
        ULONG answer = 99;
        EXPECT_EQ(user_.NodeRequest(filter, node, kTestNodeSet, kNodePropId, KSPROPERTY_TYPE_GET,
                                    &answer, sizeof(answer), nullptr),
                  STATUS_SUCCESS);
        EXPECT_EQ(answer, node);
    }
    // The node's set is not the filter's.
    ULONG answer = 0;
    // Without the topology flag the set is looked up in the filter's table, which does not hold
    // it.
    EXPECT_EQ(user_.Get(filter, kTestNodeSet, kNodePropId, &answer, sizeof(answer), nullptr),
              STATUS_PROPSET_NOT_FOUND);
    const Handle pin = CreateCapturePin(user_, filter);
    // The node exists on the filter, but the request goes to the pin, where node requests are
    // refused.
    EXPECT_EQ(user_.NodeRequest(pin, 0, kTestNodeSet, kNodePropId, KSPROPERTY_TYPE_GET, &answer,
                                sizeof(answer), nullptr),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test::ks
