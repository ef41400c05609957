// The bus address space: page table, scattered placement, device-side access and the fault log.
#include "platform/kernel/src/bus_space.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel/host/dma.h"

namespace plat::detail::busspace {
namespace {

// Bus pages handed out: 16 MiB to 3 GiB below 4 GiB (clear of the register ranges near the top),
// 4 GiB to 256 GiB above.
constexpr uint64_t kLowFirst = 0x01000;
constexpr uint64_t kLowEnd = 0xC0000;
constexpr uint64_t kHighFirst = 0x100000;
constexpr uint64_t kHighEnd = 0x4000000;
// Pages recently unmapped are not handed out again for a while, so that a late device access
// to a released buffer is reported rather than landing in a new one.
constexpr size_t kQuarantinePages = size_t{1} << 16;
// Bounds the random search for frames. A mapping can therefore fail in a crowded window even
// though some frames are still free.
constexpr int kPlacementAttempts = 4096;
constexpr size_t kFaultsKept = 1024;

// One bus page and the part of it a device may touch. A 100-byte buffer starting at page offset
// 0xFF0 gives two pages, valid in [0xFF0, 0x1000) and [0, 0x54).
struct Page {
    uintptr_t
        hostPage;  // host address of the page's byte 0 (never dereferenced outside valid bytes)
    uint16_t validBegin;
    uint16_t validEnd;  // exclusive, at most PAGE_SIZE
    // When false the frame stays taken, but device accesses to it fault as if it were unmapped.
    bool answering = true;
};

// Frames are kept in host page order: frames[i] serves the i-th host page the buffer touches.
// FramesInsideContiguous indexes by that order.
struct Mapping {
    std::vector<uint64_t> frames;
    uintptr_t host = 0;
    size_t bytes = 0;
    bool contiguous = false;
};

struct Space {
    // Readers: device accesses. Writers: mapping and unmapping.
    std::shared_mutex lock;
    std::unordered_map<uint64_t, Page> pages;  // by frame number
    std::unordered_map<MappingId, Mapping> mappings;
    // Holds the same frames as `quarantined`: the queue gives their age, the set a fast lookup.
    // Both must change together.
    std::deque<uint64_t> quarantine;
    std::unordered_set<uint64_t> quarantined;
    MappingId nextId = 1;
    uint64_t rng = 0x9E3779B97F4A7C15ull;  // fixed seed: the same layout in every run
};

// Never freed, so the space stays usable while other static objects are being destroyed.
Space& S() {
    static auto* s = new Space;
    return *s;
}

struct FaultLog {
    std::mutex lock;
    std::vector<plat::dma::Fault> kept;
    size_t count = 0;
};

FaultLog& Log() {
    static auto* log = new FaultLog;
    return *log;
}

std::atomic<bool> g_above4G{false};

// Advances the shared generator state, so the caller must hold the space's lock exclusively.
uint64_t NextRandom(Space& s) {
    // splitmix64
    uint64_t z = (s.rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool FrameFree(const Space& s, uint64_t frame) {
    return s.pages.count(frame) == 0 && s.quarantined.count(frame) == 0;
}

// Gives the frame range [first, end) to place in. A caller that asks for below4G gets the low
// window whatever g_above4G says.
void Window(bool below4G, uint64_t* first, uint64_t* end) {
    const bool high = !below4G && g_above4G.load(std::memory_order_relaxed);
    *first = high ? kHighFirst : kLowFirst;
    *end = high ? kHighEnd : kLowEnd;
}

// Skips 0 when the counter wraps, because the mapping calls return 0 for failure.
MappingId NewId(Space& s) {
    MappingId id = s.nextId++;
    if (s.nextId == 0)
        s.nextId = 1;
    return id;
}

// Takes the frames out of service and queues them, then releases the oldest ones beyond the limit.
// The caller holds the lock exclusively and erases the mapping afterwards, as `m` refers into it.
void RemovePages(Space& s, const Mapping& m) {
    for (uint64_t frame : m.frames) {
        s.pages.erase(frame);
        s.quarantine.push_back(frame);
        s.quarantined.insert(frame);
    }
    while (s.quarantine.size() > kQuarantinePages) {
        s.quarantined.erase(s.quarantine.front());
        s.quarantine.pop_front();
    }
}

// Finds the page for each piece of [busAddress, busAddress + bytes) and checks that every byte
// is mapped; calls piece(page, offset, length, done) for each piece when all are.
template <typename Piece>
bool ForEachPiece(uint64_t busAddress, size_t bytes, bool write, Piece piece) {
    if (bytes == 0)
        return true;
    // Also refuses a range that ends exactly at the top of the 64-bit space, since its sum is 0.
    if (busAddress + bytes < busAddress) {
        RecordFault(busAddress, bytes, write, "range wraps around the bus address space");
        return false;
    }
    Space& s = S();
    // Held until the last piece is done: the kept Page pointers stay valid, and once Unmap has
    // returned no copy through that mapping is still running.
    std::shared_lock lock(s.lock);
    const char* problem = nullptr;
    // The pages of a short access (most are a page or less) are looked up once.
    constexpr size_t kKept = 8;
    const Page* kept[kKept];
    size_t pages = 0;
    // The first pass only checks, so an access that fails anywhere copies nothing. An access of
    // 0x300 bytes at page offset 0xF00 splits into 0x100 bytes at 0xF00 and 0x200 bytes at offset
    // 0 of the next frame.
    for (uint64_t at = busAddress, end = busAddress + bytes; at < end; ++pages) {
        const uint64_t offset = at & (PAGE_SIZE - 1);
        const uint64_t length = std::min<uint64_t>(end - at, PAGE_SIZE - offset);
        auto it = s.pages.find(at >> PAGE_SHIFT);
        if (it == s.pages.end() || !it->second.answering) {
            problem = "outside a live mapping";
            break;
        }
        if (offset < it->second.validBegin || offset + length > it->second.validEnd) {
            problem = "outside the mapped bytes of its page";
            break;
        }
        if (pages < kKept)
            kept[pages] = &it->second;
        at += length;
    }
    if (problem == nullptr) {
        size_t done = 0;
        size_t page = 0;
        for (uint64_t at = busAddress, end = busAddress + bytes; at < end; ++page) {
            const uint64_t offset = at & (PAGE_SIZE - 1);
            const uint64_t length = std::min<uint64_t>(end - at, PAGE_SIZE - offset);
            // From the ninth page on the lookup is repeated. It cannot miss, because the first
            // pass found the page under the same lock.
            piece(page < kKept ? *kept[page] : s.pages.find(at >> PAGE_SHIFT)->second, offset,
                  length, done);
            at += length;
            done += length;
        }
        return true;
    }
    // Released first so that the space lock and the fault log's lock are never held together here.
    lock.unlock();
    RecordFault(busAddress, bytes, write, problem);
    return false;
}

}  // namespace

// Gives each host page the buffer touches its own random frame. `frames` needs room for all of
// them: 0x20 bytes at page offset 0xFF0 touch two pages, (0x1010 + 0xFFF) >> 12 = 2.
MappingId MapScattered(const void* host, size_t bytes, bool below4G, PFN_NUMBER* frames) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(host);
    const uintptr_t end = begin + bytes;
    const uintptr_t firstPage = begin & ~uintptr_t{PAGE_SIZE - 1};
    const size_t count = (end - firstPage + PAGE_SIZE - 1) >> PAGE_SHIFT;
    uint64_t first, last;
    Window(below4G, &first, &last);
    Space& s = S();
    std::unique_lock lock(s.lock);
    Mapping m;
    m.host = begin;
    m.bytes = bytes;
    m.frames.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint64_t frame = 0;
        for (int attempt = 0; attempt < kPlacementAttempts && frame == 0; ++attempt) {
            const uint64_t candidate = first + NextRandom(s) % (last - first);
            // The next page of the buffer never gets the frame right after the previous one, so a
            // transfer that runs past a page cannot reach it by luck.
            const bool follows = !m.frames.empty() && candidate == m.frames.back() + 1;
            if (!follows && FrameFree(s, candidate))
                frame = candidate;
        }
        // 0 can mean "none found" because both windows start above it. The frames placed so far
        // skip the quarantine: the exclusive lock has kept device accesses away from them. The
        // caller's array may already hold some of their numbers.
        if (frame == 0) {
            for (uint64_t f : m.frames)
                s.pages.erase(f);
            return 0;
        }
        const uintptr_t page = firstPage + i * PAGE_SIZE;
        // Differs from 0 only on the first page, just as validEnd is below PAGE_SIZE only on the
        // last.
        const uintptr_t validBegin = std::max(begin, page) - page;
        const uintptr_t validEnd = std::min<uintptr_t>(end, page + PAGE_SIZE) - page;
        s.pages[frame] =
            Page{page, static_cast<uint16_t>(validBegin), static_cast<uint16_t>(validEnd)};
        m.frames.push_back(frame);
        frames[i] = frame;
    }
    const MappingId id = NewId(s);
    s.mappings.emplace(id, std::move(m));
    return id;
}

// Needs a page-aligned host block of whole pages: the count rounds down and each page is marked
// valid in full.
MappingId MapContiguous(void* host, size_t bytes, bool below4G, uint64_t* busAddress) {
    const auto begin = reinterpret_cast<uintptr_t>(host);
    const size_t count = bytes >> PAGE_SHIFT;
    uint64_t first, last;
    Window(below4G, &first, &last);
    // Also keeps the modulus below from reaching zero or underflowing.
    if (count == 0 || count > last - first)
        return 0;
    Space& s = S();
    std::unique_lock lock(s.lock);
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        // The + 1 admits the last run that fits: 3 pages in a window of 10 frames have 8 possible
        // starts.
        const uint64_t start = first + NextRandom(s) % (last - first - count + 1);
        bool free = true;
        for (size_t i = 0; i < count && free; ++i)
            free = FrameFree(s, start + i);
        if (!free)
            continue;
        Mapping m;
        m.host = begin;
        m.bytes = bytes;
        m.contiguous = true;
        for (size_t i = 0; i < count; ++i) {
            s.pages[start + i] = Page{begin + i * PAGE_SIZE, 0, static_cast<uint16_t>(PAGE_SIZE)};
            m.frames.push_back(start + i);
        }
        const MappingId id = NewId(s);
        s.mappings.emplace(id, std::move(m));
        *busAddress = start << PAGE_SHIFT;
        return id;
    }
    return 0;
}

// An unknown id, such as 0 or one already unmapped, is ignored.
void Unmap(MappingId id) {
    Space& s = S();
    std::unique_lock lock(s.lock);
    auto it = s.mappings.find(id);
    if (it == s.mappings.end())
        return;
    RemovePages(s, it->second);
    s.mappings.erase(it);
}

// Every frame of a live mapping has an entry in `pages`, so the indexing below never creates one.
void SetAnswering(MappingId id, bool answering) {
    Space& s = S();
    std::unique_lock lock(s.lock);
    auto it = s.mappings.find(id);
    if (it == s.mappings.end())
        return;
    for (uint64_t frame : it->second.frames)
        s.pages[frame].answering = answering;
}

// Matches only the first byte of a contiguous mapping, not an address inside it; the outputs are
// left alone when nothing matches.
bool ContiguousMappingAt(uint64_t busAddress, void** host, size_t* bytes, MappingId* id) {
    Space& s = S();
    std::shared_lock lock(s.lock);
    for (const auto& [mappingId, m] : s.mappings) {
        if (m.contiguous && !m.frames.empty() && m.frames.front() << PAGE_SHIFT == busAddress) {
            *host = reinterpret_cast<void*>(m.host);
            *bytes = m.bytes;
            *id = mappingId;
            return true;
        }
    }
    return false;
}

// The whole range must lie within one contiguous mapping. A range of 0x1000 bytes starting 0x1800
// into the block has firstIndex 1 and count 2, so it yields the mapping's second and third frames.
bool FramesInsideContiguous(const void* host, size_t bytes, PFN_NUMBER* frames) {
    const auto begin = reinterpret_cast<uintptr_t>(host);
    Space& s = S();
    std::shared_lock lock(s.lock);
    for (const auto& [mappingId, m] : s.mappings) {
        if (!m.contiguous || begin < m.host || begin + bytes > m.host + m.bytes)
            continue;
        const size_t firstIndex = (begin - m.host) >> PAGE_SHIFT;
        const size_t count = ((begin & (PAGE_SIZE - 1)) + bytes + PAGE_SIZE - 1) >> PAGE_SHIFT;
        for (size_t i = 0; i < count; ++i)
            frames[i] = m.frames[firstIndex + i];
        return true;
    }
    return false;
}

bool PlaceAbove4G() {
    return g_above4G.load(std::memory_order_relaxed);
}

void RecordFault(uint64_t busAddress, size_t bytes, bool write, std::string reason) {
    FaultLog& log = Log();
    std::lock_guard lock(log.lock);
    // Counts every fault, while only the first kFaultsKept are stored.
    ++log.count;
    if (log.kept.size() < kFaultsKept)
        log.kept.push_back({busAddress, bytes, write, std::move(reason)});
}

}  // namespace plat::detail::busspace

namespace plat::dma {

namespace bs = plat::detail::busspace;

// Copies from `data` into the mapped host memory. Accesses share the lock, so two overlapping ones
// are not serialized against each other.
bool DeviceWrite(uint64_t busAddress, const void* data, size_t bytes) {
    const auto* source = static_cast<const uint8_t*>(data);
    return bs::ForEachPiece(
        busAddress, bytes, true,
        [&](const bs::Page& page, uint64_t offset, uint64_t length, size_t done) {
            std::memcpy(reinterpret_cast<void*>(page.hostPage + offset), source + done, length);
        });
}

// On a fault `data` is left untouched, since nothing is copied before the whole range is checked.
bool DeviceRead(uint64_t busAddress, void* data, size_t bytes) {
    auto* target = static_cast<uint8_t*>(data);
    return bs::ForEachPiece(
        busAddress, bytes, false,
        [&](const bs::Page& page, uint64_t offset, uint64_t length, size_t done) {
            std::memcpy(target + done, reinterpret_cast<const void*>(page.hostPage + offset),
                        length);
        });
}

// Returns a copy taken under the lock; it can hold fewer entries than FaultCount reports.
std::vector<Fault> Faults() {
    auto& log = bs::Log();
    std::lock_guard lock(log.lock);
    return log.kept;
}

size_t FaultCount() {
    auto& log = bs::Log();
    std::lock_guard lock(log.lock);
    return log.count;
}

void ClearFaults() {
    auto& log = bs::Log();
    std::lock_guard lock(log.lock);
    log.kept.clear();
    log.count = 0;
}

// Affects later mappings only; existing ones keep their frames.
void SetAbove4G(bool above) {
    bs::g_above4G.store(above, std::memory_order_relaxed);
}

size_t LiveMappings() {
    auto& s = bs::S();
    std::shared_lock lock(s.lock);
    return s.mappings.size();
}

}  // namespace plat::dma
