// Raising interrupts from the board model, and the connection knobs of tests.
#pragma once

#include <cstdint>

namespace plat::irq {

// Signals the line of a vector: every routine connected to it runs once. Signals that arrive
// while a routine runs cause one more run; signals before it starts are merged into one.
void RaiseLine(uint32_t vector);
// Sends one message of a message-signalled device.
void SendMessage(uint32_t vector, uint32_t messageId);

// Fault point consulted for every signal: an armed point drops it.
inline constexpr const char* kFaultDeliver = "interrupt.deliver";

struct ConnectPolicy {
    bool lineBased = true;           // IoConnectInterruptEx accepts CONNECT_LINE_BASED
    bool messageBased = true;        // ... and CONNECT_MESSAGE_BASED
    bool connectExAvailable = true;  // MmGetSystemRoutineAddress finds IoConnectInterruptEx
};
void SetConnectPolicy(const ConnectPolicy& policy);

// Live connections and deliveries, for tests.
int ConnectedCount();
uint64_t DeliveredCount(uint32_t vector);
uint64_t DroppedCount();

}  // namespace plat::irq
