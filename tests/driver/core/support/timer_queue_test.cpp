// The timer queue's heap and alarm on a clock the test moves by hand: fixed tie cases, a
// reference heap on random sequences, and alarms for times that have already passed.
#include "driver/core/support/timer_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/core/support/manual_timer_queue.h"
#include "tests/support/kernel_fixture.h"

namespace {

class TimerQueueTest : public qn::test::KernelTest {};

// ---- fixed cases of the tie rules ----

struct Step {
    char op;  // 'S' schedule, 'C' cancel, 'F' fire
    char name;
    LONGLONG time;
};

struct TieCase {
    const char* what;
    std::vector<Step> steps;
    std::string fired;  // names in the order they were signalled
};

TEST_F(TimerQueueTest, TiesFollowTheHeapRules) {
    const TieCase cases[] = {
        {"a new entry does not pass an equal parent; the last one moves up on a pop",
         {{'S', 'A', 5}, {'S', 'B', 5}, {'S', 'C', 5}, {'F', 0, 5}},
         "ACB"},
        {"sifting down takes the right child when both are due together",
         {{'S', 'A', 1}, {'S', 'L', 5}, {'S', 'R', 5}, {'S', 'D', 9}, {'C', 'A', 0}, {'F', 0, 9}},
         "RLD"},
        {"sifting down stops at a child that is not strictly earlier",
         {{'S', 'A', 1}, {'S', 'B', 5}, {'S', 'C', 5}, {'S', 'D', 5}, {'C', 'A', 0}, {'F', 0, 5}},
         "DCB"},
        {"a strictly earlier entry rises to the top; equal ones keep the heap's order",
         {{'S', 'A', 5}, {'S', 'B', 5}, {'S', 'C', 4}, {'F', 0, 5}},
         "CAB"},
    };
    for (const TieCase& c : cases) {
        SCOPED_TRACE(c.what);
        ManualQueue q;
        ASSERT_EQ(q.Create(8), STATUS_SUCCESS);
        std::map<char, TimerEntry*> entries;
        for (const Step& s : c.steps) {
            if (s.op == 'S') {
                entries[s.name] = q.AllocateEntry(nullptr);
                ASSERT_TRUE(q.Schedule(s.time, entries[s.name]));
            } else if (s.op == 'C') {
                ASSERT_TRUE(q.Cancel(entries[s.name]));
            } else {
                q.Fire(s.time);
            }
        }
        std::string fired;
        for (TimerEntry* e : q.signalled) {
            for (const auto& [name, entry] : entries)
                fired += entry == e ? std::string(1, name) : "";
        }
        EXPECT_EQ(fired, c.fired);
    }
}

// ---- reference model ----

// The heap as a plain array of entry numbers, with the same tie rules, and the queue's alarm
// behaviour: whenever the earliest entry changes, the alarm follows it, and what is due by the
// clock's time is signalled at once.
class ReferenceQueue {
  public:
    explicit ReferenceQueue(size_t capacity) : capacity_(capacity) {}

    LONGLONG now = 0;
    LONGLONG alarm = TimerQueue::kNoAlarm;
    std::vector<int> signalled;

    int Position(int id) const {
        auto it = std::find(heap_.begin(), heap_.end(), id);
        return it == heap_.end() ? -1 : static_cast<int>(it - heap_.begin());
    }
    // The position of every entry number below `count` (-1 when not queued).
    std::vector<LONG> Positions(size_t count) const {
        std::vector<LONG> positions(count, -1);
        for (size_t i = 0; i < heap_.size(); ++i)
            positions[static_cast<size_t>(heap_[i])] = static_cast<LONG>(i);
        return positions;
    }
    bool Schedule(int id, LONGLONG time) {
        if (Position(id) >= 0 || heap_.size() == capacity_ || time < 0)
            return false;
        due_[id] = time;
        heap_.push_back(id);
        size_t i = heap_.size() - 1;
        while (i > 0 && due_[heap_[i]] < due_[heap_[(i - 1) / 2]]) {
            std::swap(heap_[i], heap_[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
        if (i == 0)
            Arm();
        return true;
    }
    bool Cancel(int id) {
        const int position = Position(id);
        if (position < 0)
            return false;
        RemoveAt(static_cast<size_t>(position));
        if (position == 0)
            Arm();
        return true;
    }
    void Fire(LONGLONG time) {
        SignalDue(time);
        Arm();
    }

  private:
    void RemoveAt(size_t i) {
        heap_[i] = heap_.back();
        heap_.pop_back();
        if (i == heap_.size())
            return;
        if (i > 0 && due_[heap_[i]] < due_[heap_[(i - 1) / 2]]) {
            while (i > 0 && due_[heap_[i]] < due_[heap_[(i - 1) / 2]]) {
                std::swap(heap_[i], heap_[(i - 1) / 2]);
                i = (i - 1) / 2;
            }
            return;
        }
        for (;;) {
            const size_t l = 2 * i + 1, r = l + 1;
            if (l >= heap_.size())
                return;
            const size_t c = r < heap_.size() && due_[heap_[r]] <= due_[heap_[l]] ? r : l;
            if (!(due_[heap_[c]] < due_[heap_[i]]))
                return;
            std::swap(heap_[c], heap_[i]);
            i = c;
        }
    }
    void SignalDue(LONGLONG time) {
        while (!heap_.empty() && due_[heap_[0]] <= time) {
            signalled.push_back(heap_[0]);
            RemoveAt(0);
        }
    }
    void Arm() {
        for (;;) {
            alarm = heap_.empty() ? TimerQueue::kNoAlarm : due_[heap_[0]];
            if (heap_.empty() || now < alarm)
                return;
            SignalDue(now);
        }
    }

    size_t capacity_;
    std::vector<int> heap_;
    std::map<int, LONGLONG> due_;
};

TEST_F(TimerQueueTest, MatchesTheReferenceHeapOnRandomSequences) {
    constexpr ULONG kCapacity = 24;
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        ManualQueue q;
        ASSERT_EQ(q.Create(kCapacity), STATUS_SUCCESS);
        ReferenceQueue model(kCapacity);
        std::vector<TimerEntry*> entries;
        for (ULONG i = 0; i < kCapacity + 4; ++i)
            entries.push_back(q.AllocateEntry(nullptr));  // the last four get null
        for (ULONG i = kCapacity; i < entries.size(); ++i)
            ASSERT_EQ(entries[i], nullptr);
        entries.resize(kCapacity);
        auto idOf = [&](TimerEntry* e) {
            return static_cast<int>(std::find(entries.begin(), entries.end(), e) - entries.begin());
        };

        size_t seen = 0;
        for (int step = 0; step < 3000; ++step) {
            const int id = static_cast<int>(random() % kCapacity);
            const uint32_t op = random() % 10;
            if (op < 5) {
                // Few distinct times, so ties are common; some are already in the past.
                const LONGLONG time = std::max<LONGLONG>(0, q.now - 2 + random() % 12);
                ASSERT_EQ(q.Schedule(time, entries[id]), model.Schedule(id, time));
            } else if (op < 8) {
                ASSERT_EQ(q.Cancel(entries[id]), model.Cancel(id));
            } else if (op < 9) {
                q.now = model.now = q.now + random() % 4;
                q.Fire(q.now);
                model.Fire(model.now);
            } else {
                // A fresh entry in place of an old one, queued or not.
                q.FreeEntry(entries[id]);
                model.Cancel(id);
                entries[id] = q.AllocateEntry(nullptr);
                ASSERT_NE(entries[id], nullptr);
            }
            // What this step signalled (entries replaced later must not be looked up again).
            std::vector<int> signalled;
            for (size_t i = seen; i < q.signalled.size(); ++i)
                signalled.push_back(idOf(q.signalled[i]));
            ASSERT_EQ(signalled,
                      std::vector<int>(model.signalled.begin() + seen, model.signalled.end()))
                << "step " << step;
            seen = q.signalled.size();
            std::vector<LONG> positions;
            for (TimerEntry* e : entries)
                positions.push_back(e->HeapIndex);
            ASSERT_EQ(positions, model.Positions(kCapacity)) << "step " << step;
            if (!q.alarms.empty()) {
                ASSERT_EQ(q.alarms.back(), model.alarm) << "step " << step;
            }
        }
        EXPECT_GT(q.signalled.size(), 500u);
    }
}

// ---- alarms ----

TEST_F(TimerQueueTest, AlarmFollowsTheEarliestEntry) {
    ManualQueue q;
    ASSERT_EQ(q.Create(4), STATUS_SUCCESS);
    TimerEntry* a = q.AllocateEntry(nullptr);
    TimerEntry* b = q.AllocateEntry(nullptr);
    ASSERT_TRUE(q.Schedule(20, a));
    ASSERT_TRUE(q.Schedule(30, b));  // not the earliest: no new alarm
    EXPECT_FALSE(q.Schedule(25, a)) << "an entry already queued is refused";
    EXPECT_EQ(q.alarms, (std::vector<LONGLONG>{20}));
    ASSERT_TRUE(q.Cancel(a));
    EXPECT_FALSE(q.Cancel(a));
    ASSERT_TRUE(q.Cancel(b));
    EXPECT_EQ(q.alarms, (std::vector<LONGLONG>{20, 30, TimerQueue::kNoAlarm}));
    EXPECT_TRUE(q.signalled.empty());
    EXPECT_FALSE(q.Schedule(-5, a));
}

TEST_F(TimerQueueTest, AlarmInThePastFiresAtOnce) {
    ManualQueue q;
    ASSERT_EQ(q.Create(4), STATUS_SUCCESS);
    q.now = 100;
    TimerEntry* late = q.AllocateEntry(nullptr);
    TimerEntry* next = q.AllocateEntry(nullptr);
    ASSERT_TRUE(q.Schedule(150, next));
    // Due before the clock's time: a comparator would never match it, so the queue fires it.
    ASSERT_TRUE(q.Schedule(90, late));
    EXPECT_EQ(q.signalled, (std::vector<TimerEntry*>{late}));
    EXPECT_EQ(q.alarms, (std::vector<LONGLONG>{150, 90, 150}));
    EXPECT_EQ(late->HeapIndex, -1);

    // The clock moved past the alarm before it was written: the same applies when Fire re-arms.
    ASSERT_TRUE(q.Schedule(160, late));
    q.now = 170;
    q.Fire(155);
    EXPECT_EQ(q.signalled, (std::vector<TimerEntry*>{late, next, late}));
    EXPECT_EQ(q.alarms.back(), TimerQueue::kNoAlarm);
}

TEST_F(TimerQueueTest, CapacityLimitsEntriesAndResetFreesEverything) {
    ManualQueue q;
    EXPECT_EQ(q.Create(0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(q.AllocateEntry(nullptr), nullptr);
    EXPECT_FALSE(q.Schedule(1, nullptr));
    ASSERT_EQ(q.Create(2), STATUS_SUCCESS);
    EXPECT_EQ(q.Create(2), STATUS_INVALID_PARAMETER);
    TimerEntry* a = q.AllocateEntry(nullptr);
    TimerEntry* b = q.AllocateEntry(nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(q.AllocateEntry(nullptr), nullptr);
    q.FreeEntry(b);
    b = q.AllocateEntry(nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(q.Schedule(5, a));
    ASSERT_TRUE(q.Schedule(6, b));
    q.Reset();
    EXPECT_EQ(q.alarms.back(), TimerQueue::kNoAlarm);
    EXPECT_FALSE(q.IsCreated());
    // Usable again after a new Create; the fixture checks that nothing was left behind.
    ASSERT_EQ(q.Create(1), STATUS_SUCCESS);
    EXPECT_NE(q.AllocateEntry(nullptr), nullptr);
}

}  // namespace
