/*
 * Offers clients one set of calls for finding and opening filters, querying and creating pins,
 * streaming buffers, and using clocks and events. A Client that holds a Transport forwards its
 * calls there; without one it calls the runtime's entry functions, or the kernel event routines,
 * directly. The typed queries build a property request and funnel through Client::Property, and
 * pin creation ends in CreatePinFromRequest. A Buffer goes out through Submit, is kept alive by
 * shared ownership while queued, and comes back from WaitBuffer in a CompletedBuffer that Requeue
 * can send again.
 */
#include "platform/ks/client/client.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/access.h"
#include "platform/kernel/event_object.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/src/bus_space.h"
#include "platform/ks/client/transport.h"
#include "platform/ks/src/client_entry.h"
#include "platform/ks/standard_sets.h"

namespace plat::ks::client {
namespace {

namespace entry = plat::ks::rt::entry;

// Anything other than Administrator maps to the ordinary user, so a caller kind added later gets
// no administrator rights by default.
KSCALLER ToKs(Caller caller) {
    return caller == Caller::Administrator ? KSCALLER_ADMINISTRATOR : KSCALLER_USER;
}

KSPROPERTY MakeProperty(const GUID& set, ULONG id, ULONG flags) {
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

// The request is a GET even for the intersection query, whose input ranges follow the KSP_PIN in
// the property bytes, not in the data buffer.
KSP_PIN MakePinProperty(ULONG id, ULONG pinId) {
    KSP_PIN p{};
    p.Property = MakeProperty(KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET);
    p.PinId = pinId;
    return p;
}

// Source of the cookies that identify directly submitted frames. It is shared by all clients in
// the process and starts at 1; a failed submission still uses up its number, so ids can have gaps.
std::atomic<uint64_t> g_nextBufferId{1};

}  // namespace

std::vector<InterfaceEntry> EnumerateInterfaces(const GUID& category) {
    std::vector<InterfaceEntry> out;
    for (const auto& i : entry::Interfaces(category)) {
        InterfaceEntry e;
        e.link = i.link;
        e.referenceString = i.reference;
        e.friendlyName = i.friendlyName;
        e.category = i.category;
        // An interface whose stored data is absent or does not parse is still listed;
        // hasCachedData tells the caller whether cachedData may be used.
        e.hasCachedData =
            ParseCachedFilterData(i.filterData.data(), i.filterData.size(), &e.cachedData);
        out.push_back(std::move(e));
    }
    return out;
}

// Cuts a KSMULTIPLE_ITEM list into one byte vector per data range. When a check fails the result
// is empty, never the ranges gathered so far. Structures are copied out with memcpy because the
// byte list need not be aligned for them.
std::vector<std::vector<uint8_t>> SplitRanges(const uint8_t* list, size_t length) {
    std::vector<std::vector<uint8_t>> ranges;
    KSMULTIPLE_ITEM header;
    if (list == nullptr || length < sizeof(header))
        return {};
    std::memcpy(&header, list, sizeof(header));
    // header.Size counts the header itself and may be smaller than length; bytes beyond it are
    // ignored.
    if (header.Size > length || header.Size < sizeof(header))
        return {};
    size_t at = sizeof(header);
    for (ULONG i = 0; i < header.Count; ++i) {
        // Ranges start on 8-byte boundaries counted from the list header. A first range of 68
        // bytes at offset 8 ends at 76, so the next one starts at 80. FormatSize does not include
        // this padding.
        at = (at + 7) & ~size_t{7};
        KSDATARANGE range;
        if (header.Size - at < sizeof(range))
            return {};
        std::memcpy(&range, list + at, sizeof(range));
        if (range.FormatSize < sizeof(range) || range.FormatSize > header.Size - at)
            return {};
        ranges.emplace_back(list + at, list + at + range.FormatSize);
        at += range.FormatSize;
    }
    return ranges;
}

// ---- buffers ----

Buffer::Buffer(BufferKind kind, ULONG size)
    : kind_(kind), size_(kind == BufferKind::ZeroLength ? 0 : size) {
    // A buffer of size zero owns no memory. Allocation failures below are not thrown or returned:
    // size_ keeps its value while data_ is left unset, and Submit turns that combination into
    // STATUS_INSUFFICIENT_RESOURCES.
    if (size_ == 0)
        return;
    // aligned_alloc wants a size that is a multiple of the alignment. With 4096-byte pages, 5000
    // bytes become 8192. Widening to size_t first keeps the addition from wrapping at 32 bits.
    const size_t rounded = (size_t{size_} + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    memory_ = std::aligned_alloc(PAGE_SIZE, rounded);
    if (memory_ == nullptr)
        return;
    // Clears the whole allocation, including the tail past size_, so that no old heap contents
    // show up in a frame.
    std::memset(memory_, 0, rounded);
    if (kind == BufferKind::Contiguous) {
        uint64_t bus = 0;
        // A result of 0 means failure. data_ is assigned only after this step, so a buffer without
        // its bus mapping never looks usable, while memory_ is still freed by the destructor.
        busMapping_ = plat::detail::busspace::MapContiguous(memory_, rounded, true, &bus);
        if (busMapping_ == 0)
            return;  // no run of free bus pages: the buffer stays without memory
    }
    data_ = static_cast<uint8_t*>(memory_);
}

// Makes a buffer backed by a memory file descriptor. It starts as a zero-length Buffer so that the
// constructor allocates nothing, then takes its real kind and size. The result is never null; a
// failure shows as a non-zero size without data. The kind is only recorded here: no bus mapping is
// made for Contiguous.
std::shared_ptr<Buffer> Buffer::Shared(BufferKind kind, ULONG size) {
    auto buffer = std::make_shared<Buffer>(BufferKind::ZeroLength, 0);
    buffer->kind_ = kind;
    buffer->size_ = kind == BufferKind::ZeroLength ? 0 : size;
    if (buffer->size_ == 0)
        return buffer;
    const size_t rounded = (size_t{size} + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    // MFD_ALLOW_SEALING is required, since a memory file created without it refuses the seals
    // added below.
    const int fd = memfd_create("qn-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return buffer;
    // Sealed at its size, so that whoever maps it can trust the size to stay.
    void* p = MAP_FAILED;
    // The order matters: once F_SEAL_GROW is set, ftruncate could no longer give the file its
    // size. F_SEAL_SEAL then fixes the set of seals. Writing stays possible because no write seal
    // is among them. The new pages read as zeros, so no memset is needed.
    if (ftruncate(fd, static_cast<off_t>(rounded)) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return buffer;
    }
    // Descriptor, mapped length and address are stored together, only after all steps worked; from
    // here the destructor owns both the descriptor and the mapping.
    buffer->memfd_ = fd;
    buffer->mapped_ = rounded;
    buffer->data_ = static_cast<uint8_t*>(p);
    return buffer;
}

// The bus mapping goes first, so that it never refers to memory already freed. data_ is only an
// alias: heap buffers are released through memory_, shared ones through munmap and close. For
// shared and zero-length buffers the final free gets null, which does nothing.
Buffer::~Buffer() {
    if (busMapping_ != 0)
        plat::detail::busspace::Unmap(busMapping_);
    if (memfd_ >= 0) {
        if (data_ != nullptr)
            munmap(data_, mapped_);
        close(memfd_);
    }
    std::free(memory_);
}

// Needs both enough bytes and a leading size field that claims a full KS_FRAME_INFO; a header with
// room for the structure but a smaller stated size does not count.
bool CompletedBuffer::HasFrameInfo() const {
    if (extendedHeader.size() < sizeof(KS_FRAME_INFO))
        return false;
    ULONG size;
    std::memcpy(&size, extendedHeader.data(), sizeof(size));
    return size >= sizeof(KS_FRAME_INFO);
}

// Looks only at the number of bytes and gives an all-zero structure when there are too few. Ask
// HasFrameInfo first to tell missing information from real zeros.
KS_FRAME_INFO CompletedBuffer::FrameInfo() const {
    KS_FRAME_INFO info{};
    if (extendedHeader.size() >= sizeof(info))
        std::memcpy(&info, extendedHeader.data(), sizeof(info));
    return info;
}

// Returns a view, not a copy: it is valid only while the buffer lives, and its contents can change
// once the buffer is queued again. Use Bytes to keep the data.
std::span<const uint8_t> CompletedBuffer::Filled() const {
    if (buffer == nullptr || buffer->Data() == nullptr)
        return {};
    // DataUsed is limited to the buffer's size: a header claiming 5000 bytes in a 4096-byte buffer
    // gives a span of 4096.
    const ULONG used = header.DataUsed < buffer->Size() ? header.DataUsed : buffer->Size();
    return {buffer->Data(), used};
}

std::vector<uint8_t> CompletedBuffer::Bytes() const {
    const std::span<const uint8_t> filled = Filled();
    return std::vector<uint8_t>(filled.begin(), filled.end());
}

// ---- client ----

Client::Client(Caller caller, std::shared_ptr<Transport> transport)
    : caller_(transport != nullptr ? transport->Identity(caller) : caller),
      transport_(std::move(transport)) {}

std::vector<InterfaceEntry> Client::Interfaces(const GUID& category) const {
    return transport_ ? transport_->Interfaces(category) : EnumerateInterfaces(category);
}

NTSTATUS Client::OpenFilter(std::u16string_view link, Handle* filter) const {
    if (transport_)
        return transport_->OpenFilter(link, caller_, filter);
    return entry::OpenFilter(link, ToKs(caller_), filter);
}

NTSTATUS Client::Close(Handle handle) const {
    if (transport_)
        return transport_->Close(handle);
    return entry::Close(handle);
}

// The common path for property requests, with the caller's identity attached. bytesReturned may be
// null; the local variable then takes the count, so the callee gets a valid pointer either way.
NTSTATUS Client::Property(Handle target, const void* property, size_t propertyLength, void* data,
                          size_t dataLength, ULONG* bytesReturned) const {
    ULONG ignored = 0;
    if (transport_) {
        return transport_->Property(target, caller_, property, propertyLength, data, dataLength,
                                    bytesReturned != nullptr ? bytesReturned : &ignored);
    }
    return entry::Property(target, ToKs(caller_), property, propertyLength, data, dataLength,
                           bytesReturned != nullptr ? bytesReturned : &ignored);
}

NTSTATUS Client::Get(Handle target, const GUID& set, ULONG id, void* data, size_t length,
                     ULONG* bytesReturned) const {
    const KSPROPERTY p = MakeProperty(set, id, KSPROPERTY_TYPE_GET);
    return Property(target, &p, sizeof(p), data, length, bytesReturned);
}

NTSTATUS Client::Set(Handle target, const GUID& set, ULONG id, const void* data,
                     size_t length) const {
    const KSPROPERTY p = MakeProperty(set, id, KSPROPERTY_TYPE_SET);
    // The cast is needed because Property has one data pointer for both directions.
    return Property(target, &p, sizeof(p), const_cast<void*>(data), length, nullptr);
}

// `kind` carries the get or set flag of the request; the topology flag is added here to mark it as
// addressed to the node in NodeId, so callers need not pass it.
NTSTATUS Client::NodeRequest(Handle filter, ULONG node, const GUID& set, ULONG id, ULONG kind,
                             void* data, size_t length, ULONG* bytesReturned) const {
    KSP_NODE p{};
    p.Property = MakeProperty(set, id, kind | KSPROPERTY_TYPE_TOPOLOGY);
    p.NodeId = node;
    return Property(filter, &p, sizeof(p), data, length, bytesReturned);
}

NTSTATUS Client::PinFactoryCount(Handle filter, ULONG* count) const {
    return Get(filter, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, count, sizeof(*count), nullptr);
}

// Asks twice: a call without a buffer learns the size, and a second one fetches the list. `ranges`
// is written only when both succeed. A list that SplitRanges rejects still gives STATUS_SUCCESS,
// with no ranges.
NTSTATUS Client::DataRanges(Handle filter, ULONG pinId,
                            std::vector<std::vector<uint8_t>>* ranges) const {
    const KSP_PIN p = MakePinProperty(KSPROPERTY_PIN_DATARANGES, pinId);
    ULONG size = 0;
    NTSTATUS status = Property(filter, &p, sizeof(p), nullptr, 0, &size);
    // STATUS_BUFFER_OVERFLOW is the expected answer to the size query. Plain success would leave
    // no size to go on, so it is turned into a failure instead of being passed on as if ranges had
    // been read.
    if (status != STATUS_BUFFER_OVERFLOW)
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    std::vector<uint8_t> list(size);
    status = Property(filter, &p, sizeof(p), list.data(), list.size(), &size);
    if (!NT_SUCCESS(status))
        return status;
    *ranges = SplitRanges(list.data(), size);
    return STATUS_SUCCESS;
}

// Collects the description in a local copy and moves it to *info at the end, so a failure leaves
// the caller's structure unchanged. Data flow, communication, instance counts, mediums and data
// ranges are required; category and name are optional.
NTSTATUS Client::PinFactory(Handle filter, ULONG pinId, PinFactoryInfo* info) const {
    PinFactoryInfo out;
    auto getValue = [&](ULONG id, void* value, size_t length) {
        const KSP_PIN p = MakePinProperty(id, pinId);
        return Property(filter, &p, sizeof(p), value, length, nullptr);
    };
    ULONG flow = 0, communication = 0;
    NTSTATUS status = getValue(KSPROPERTY_PIN_DATAFLOW, &flow, sizeof(flow));
    if (NT_SUCCESS(status))
        status = getValue(KSPROPERTY_PIN_COMMUNICATION, &communication, sizeof(communication));
    if (NT_SUCCESS(status))
        status = getValue(KSPROPERTY_PIN_CINSTANCES, &out.instances, sizeof(out.instances));
    if (NT_SUCCESS(status)) {
        status =
            getValue(KSPROPERTY_PIN_NECESSARYINSTANCES, &out.necessaryInstances, sizeof(ULONG));
    }
    if (!NT_SUCCESS(status))
        return status;
    out.dataFlow = static_cast<KSPIN_DATAFLOW>(flow);
    out.communication = static_cast<KSPIN_COMMUNICATION>(communication);
    // A pin need not have a category; that case is reported as GUID_NULL. No status from this
    // query fails the call.
    if (getValue(KSPROPERTY_PIN_CATEGORY, &out.category, sizeof(GUID)) == STATUS_NOT_FOUND) {
        out.category = GUID_NULL;
    }
    char16_t name[64] = {};
    // One character less than the array is offered, so the zeroed last unit always terminates the
    // text. At most 63 characters are kept, and a failed query does not fail the call.
    if (NT_SUCCESS(getValue(KSPROPERTY_PIN_NAME, name, sizeof(name) - sizeof(char16_t))))
        out.name = name;
    const KSP_PIN mediums = MakePinProperty(KSPROPERTY_PIN_MEDIUMS, pinId);
    // Mediums are read in one call with room for 64, without a size query. The vector starts
    // zeroed, so an answer that writes nothing reads as a count of 0.
    std::vector<uint8_t> list(sizeof(KSMULTIPLE_ITEM) + 64 * sizeof(KSPIN_MEDIUM));
    ULONG size = 0;
    status = Property(filter, &mediums, sizeof(mediums), list.data(), list.size(), &size);
    if (!NT_SUCCESS(status))
        return status;
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, list.data(), sizeof(header));
    // Bounded by the stated count and by the bytes returned. With an 8-byte header and 24-byte
    // mediums, a count of 3 but only 56 bytes gives two mediums: 8 + 48 fits, 8 + 72 does not.
    for (ULONG i = 0; i < header.Count && sizeof(header) + (i + 1) * sizeof(KSPIN_MEDIUM) <= size;
         ++i) {
        KSPIN_MEDIUM m;
        std::memcpy(&m, list.data() + sizeof(header) + i * sizeof(m), sizeof(m));
        out.mediums.push_back(m);
    }
    status = DataRanges(filter, pinId, &out.dataRanges);
    if (!NT_SUCCESS(status))
        return status;
    *info = std::move(out);
    return STATUS_SUCCESS;
}

// Sends KSP_PIN, a KSMULTIPLE_ITEM and the ranges as one property request, then fetches the
// resulting format with the same size-then-data pair of calls as DataRanges. `format` changes only
// on success.
NTSTATUS Client::Intersect(Handle filter, ULONG pinId,
                           const std::vector<std::vector<uint8_t>>& ranges,
                           std::vector<uint8_t>* format) const {
    std::vector<uint8_t> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM));
    for (const auto& r : ranges) {
        // Pads with zeros to the next 8-byte boundary, the layout SplitRanges reads. Offsets count
        // from the start of the request, which agrees with counting from the list header as long
        // as sizeof(KSP_PIN) is a multiple of 8.
        request.resize((request.size() + 7) & ~size_t{7});
        request.insert(request.end(), r.begin(), r.end());
    }
    const KSP_PIN p = MakePinProperty(KSPROPERTY_PIN_DATAINTERSECTION, pinId);
    // Filled in after the ranges because the total is known only now. It covers the list header
    // and padding but not KSP_PIN: with a 32-byte KSP_PIN, two 68-byte ranges start at 40 and 112,
    // the request is 180 bytes long and Size is 148.
    const KSMULTIPLE_ITEM header{static_cast<ULONG>(request.size() - sizeof(KSP_PIN)),
                                 static_cast<ULONG>(ranges.size())};
    std::memcpy(request.data(), &p, sizeof(p));
    std::memcpy(request.data() + sizeof(p), &header, sizeof(header));
    ULONG size = 0;
    NTSTATUS status = Property(filter, request.data(), request.size(), nullptr, 0, &size);
    if (status != STATUS_BUFFER_OVERFLOW)
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    std::vector<uint8_t> result(size);
    status = Property(filter, request.data(), request.size(), result.data(), result.size(), &size);
    if (!NT_SUCCESS(status))
        return status;
    // The second answer decides the final length, which may differ from the first one.
    result.resize(size);
    *format = std::move(result);
    return STATUS_SUCCESS;
}

// Builds the connect request as KSPIN_CONNECT directly followed by the format bytes. A null medium
// selects the standard one with any instance.
NTSTATUS Client::CreatePin(Handle filter, ULONG pinId, const void* format, size_t formatLength,
                           Handle* pin, const KSPIN_MEDIUM* medium) const {
    std::vector<uint8_t> request(sizeof(KSPIN_CONNECT) + formatLength);
    KSPIN_CONNECT connect{};
    connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    connect.Medium = medium != nullptr
                         ? *medium
                         : KSPIN_MEDIUM{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    connect.PinId = pinId;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    std::memcpy(request.data(), &connect, sizeof(connect));
    // Allows a null format with length 0, which must not be handed to memcpy.
    if (formatLength > 0)
        std::memcpy(request.data() + sizeof(connect), format, formatLength);
    return CreatePinFromRequest(filter, request.data(), request.size(), pin);
}

// Takes the request as raw bytes and passes them on unchecked, so a caller can also send one that
// CreatePin would not build.
NTSTATUS Client::CreatePinFromRequest(Handle filter, const void* request, size_t length,
                                      Handle* pin) const {
    if (transport_)
        return transport_->CreatePin(filter, caller_, request, length, pin);
    return entry::CreatePin(filter, ToKs(caller_), request, length, pin);
}

NTSTATUS Client::SetState(Handle pin, KSSTATE state) const {
    // Copied into a ULONG so that the property value has the expected width whatever type
    // underlies the enumeration.
    const ULONG value = state;
    return Set(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &value, sizeof(value));
}

// `state` is written only on success.
NTSTATUS Client::GetState(Handle pin, KSSTATE* state) const {
    ULONG value = 0;
    NTSTATUS status = Get(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &value,
                          sizeof(value), nullptr);
    if (NT_SUCCESS(status))
        *state = static_cast<KSSTATE>(value);
    return status;
}

NTSTATUS Client::SetFormat(Handle pin, const void* format, size_t formatLength) const {
    return Set(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, format, formatLength);
}

// The same two-step query as DataRanges. `framing` is resized before the second call, so it holds
// zeros or partial data if that call fails; check the status before using it.
NTSTATUS Client::Framing(Handle pin, std::vector<uint8_t>* framing) const {
    ULONG size = 0;
    NTSTATUS status = Get(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX,
                          nullptr, 0, &size);
    if (status != STATUS_BUFFER_OVERFLOW)
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    framing->assign(size, 0);
    return Get(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX,
               framing->data(), framing->size(), &size);
}

// Queues a buffer on a pin; `buffer` must not be null. On the direct path the cookie stored in *id
// comes back as CompletedBuffer::id, which lets the caller match completions to submissions. `id`
// may be null.
NTSTATUS Client::Submit(Handle pin, std::shared_ptr<Buffer> buffer, ULONG headerSize,
                        uint64_t* id) const {
    // Catches buffers whose allocation failed; a zero-length buffer legitimately has no data and
    // passes.
    if (buffer->Size() > 0 && buffer->Data() == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (transport_)
        return transport_->Submit(pin, std::move(buffer), headerSize, id);
    rt::FrameSubmission s;
    s.cookie = g_nextBufferId.fetch_add(1);
    s.data = buffer->Data();
    s.extent = buffer->Size();
    s.headerSize = headerSize;
    // Ownership travels with the submission, so the memory outlives the caller's own reference.
    // The move comes last because it empties `buffer`, which the lines above still read.
    s.owner = std::move(buffer);
    NTSTATUS status = entry::SubmitFrame(pin, s);
    if (NT_SUCCESS(status) && id != nullptr)
        *id = s.cookie;
    return status;
}

NTSTATUS Client::QueueBuffer(Handle pin, BufferKind kind, ULONG size, ULONG headerSize,
                             uint64_t* id) const {
    // A transport supplies its own kind of buffer. Allocation failures are not checked here but
    // surface in Submit.
    auto buffer =
        transport_ ? transport_->NewBuffer(kind, size) : std::make_shared<Buffer>(kind, size);
    return Submit(pin, std::move(buffer), headerSize, id);
}

// Sends the same memory again without copying, so spans taken from `completed` may see new data.
// WaitBuffer drops zero-length buffers, hence the fresh one when there is none. Reusing
// header.Size keeps the same room for an extended header.
NTSTATUS Client::Requeue(Handle pin, const CompletedBuffer& completed, uint64_t* id) const {
    auto buffer = completed.buffer != nullptr ? completed.buffer
                  : transport_                ? transport_->NewBuffer(BufferKind::ZeroLength, 0)
                                              : std::make_shared<Buffer>(BufferKind::ZeroLength, 0);
    return Submit(pin, buffer, completed.header.Size, id);
}

// The return value tells how the wait went, while completed->status holds the result of the frame
// itself; a frame that failed is still delivered with STATUS_SUCCESS.
NTSTATUS Client::WaitBuffer(Handle pin, LONGLONG timeout, CompletedBuffer* completed) const {
    if (transport_)
        return transport_->WaitBuffer(pin, timeout, completed);
    rt::CompletedFrame frame;
    NTSTATUS status = entry::WaitFrame(pin, timeout, &frame);
    // Compared exactly, not with NT_SUCCESS, which also accepts STATUS_TIMEOUT; the code below
    // needs a frame that was really delivered.
    if (status != STATUS_SUCCESS)
        return status;
    CompletedBuffer out;
    out.id = frame.cookie;
    out.status = frame.status;
    // The frame's header bytes hold a KSSTREAM_HEADER first and the extended header after it, so
    // there must be at least sizeof(KSSTREAM_HEADER) of them.
    std::memcpy(&out.header, frame.header.data(), sizeof(out.header));
    out.extendedHeader.assign(frame.header.begin() + sizeof(KSSTREAM_HEADER), frame.header.end());
    // The cast relies on Submit having stored a Buffer as the owner; frames put in with another
    // owner type must not be collected here.
    out.buffer = std::static_pointer_cast<Buffer>(frame.owner);
    if (out.buffer != nullptr && out.buffer->Size() == 0)
        out.buffer.reset();
    *completed = std::move(out);
    return STATUS_SUCCESS;
}

NTSTATUS Client::CreateClock(Handle* clock) const {
    if (transport_)
        return transport_->CreateClock(clock);
    return entry::CreateClock(clock);
}

NTSTATUS Client::SetClockState(Handle clock, KSSTATE state) const {
    if (transport_)
        return transport_->SetClockState(clock, state);
    return entry::SetClockState(clock, state);
}

NTSTATUS Client::ClockTime(Handle clock, LONGLONG* time) const {
    if (transport_)
        return transport_->ClockTime(clock, time);
    return entry::ClockTime(clock, time);
}

NTSTATUS Client::SetPinClock(Handle pin, Handle clock) const {
    const ULONGLONG value = clock;
    return Set(pin, KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, &value, sizeof(value));
}

// The event starts unsignalled. An auto-reset event releases one waiter and clears itself; the
// other kind stays signalled until ResetEvent. *event is 0 on failure.
NTSTATUS Client::CreateEvent(bool autoReset, Handle* event) const {
    if (transport_)
        return transport_->CreateEvent(autoReset, event);
    HANDLE handle = nullptr;
    NTSTATUS status = ZwCreateEvent(&handle, SYNCHRONIZE, nullptr,
                                    autoReset ? SynchronizationEvent : NotificationEvent, FALSE);
    *event = NT_SUCCESS(status) ? reinterpret_cast<Handle>(handle) : 0;
    return status;
}

namespace {

// Runs `use` with the event behind the handle, referenced for the call.
template <typename Use>
NTSTATUS WithEvent(Handle handle, Use use) {
    // The type argument refuses handles to other kinds of object. The reference keeps the event
    // alive during `use`, even if another thread closes the handle during a long wait.
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), SYNCHRONIZE,
                                                *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    status = use(static_cast<PKEVENT>(object));
    ObDereferenceObject(object);
    return status;
}

}  // namespace

// `timeout` is in 100 ns units: 50000 waits up to 5 ms, 0 only polls, and a negative value waits
// without limit.
NTSTATUS Client::WaitEvent(Handle event, LONGLONG timeout) const {
    if (transport_)
        return transport_->WaitEvent(event, timeout);
    return WithEvent(event, [timeout](PKEVENT e) {
        // Negated because the kernel reads negative due times as relative; for a negative timeout
        // the value is not used.
        LARGE_INTEGER due = MakeLargeInteger(-timeout);
        const NTSTATUS status =
            KeWaitForSingleObject(e, UserRequest, UserMode, FALSE, timeout < 0 ? nullptr : &due);
        return status == STATUS_WAIT_0 ? STATUS_SUCCESS : status;
    });
}

NTSTATUS Client::ResetEvent(Handle event) const {
    if (transport_)
        return transport_->ResetEvent(event);
    return WithEvent(event, [](PKEVENT e) {
        KeResetEvent(e);
        return STATUS_SUCCESS;
    });
}

NTSTATUS Client::CloseEvent(Handle event) const {
    if (transport_)
        return transport_->CloseEvent(event);
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(event), SYNCHRONIZE,
                                                *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
        return status;  // not an event: not this call's to close
    // The reference served only to check the type, so it is dropped before the handle itself is
    // closed.
    ObDereferenceObject(object);
    return ZwClose(reinterpret_cast<HANDLE>(event));
}

}  // namespace plat::ks::client
