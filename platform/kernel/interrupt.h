// Connecting interrupt service routines. Routines run at DEVICE_LEVEL on the platform's interrupt
// threads, holding the interrupt's spin lock.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/spinlock.h"

// Declares how a driver ties a service routine to an interrupt and unties it again. The caller
// sets Version to choose a member of the parameter union, and the connect call hands back an
// interrupt object or a message table through the pointer in that member. The result then goes to
// the disconnect call, and an interrupt object also to the calls that share data with the service
// routine. A message request can end as a line connection, so Version must be read again before
// the result is used.
struct KINTERRUPT;
using PKINTERRUPT = KINTERRUPT*;

using PKSERVICE_ROUTINE = BOOLEAN (*)(PKINTERRUPT interrupt, PVOID serviceContext);
using PKMESSAGE_SERVICE_ROUTINE = BOOLEAN (*)(PKINTERRUPT interrupt, PVOID serviceContext,
                                              ULONG messageId);
using PKSYNCHRONIZE_ROUTINE = BOOLEAN (*)(PVOID synchronizeContext);

// The values match bit 0 of an interrupt descriptor's Flags: CM_RESOURCE_INTERRUPT_LATCHED is 1,
// as Latched is.
enum KINTERRUPT_MODE { LevelSensitive = 0, Latched = 1 };
enum KINTERRUPT_POLARITY { InterruptPolarityUnknown = 0, InterruptActiveHigh = 1 };

inline constexpr ULONG CONNECT_FULLY_SPECIFIED = 0x1;
inline constexpr ULONG CONNECT_LINE_BASED = 0x2;
inline constexpr ULONG CONNECT_MESSAGE_BASED = 0x3;

struct IO_INTERRUPT_MESSAGE_INFO_ENTRY {
    PHYSICAL_ADDRESS MessageAddress;
    KAFFINITY TargetProcessorSet;
    PKINTERRUPT InterruptObject;
    ULONG MessageData;
    ULONG Vector;
    KIRQL Irql;
    KINTERRUPT_MODE Mode;
    KINTERRUPT_POLARITY Polarity;
};

// sizeof covers one message entry only, so copying this struct by value loses the entries after
// MessageInfo[0].
struct IO_INTERRUPT_MESSAGE_INFO {
    KIRQL UnifiedIrql;
    ULONG MessageCount;
    IO_INTERRUPT_MESSAGE_INFO_ENTRY MessageInfo[1];  // MessageCount entries
};
using PIO_INTERRUPT_MESSAGE_INFO = IO_INTERRUPT_MESSAGE_INFO*;

struct IO_CONNECT_INTERRUPT_PARAMETERS {
    ULONG Version;  // CONNECT_*; updated on return to what was connected or could be
    union {
        struct {
            PDEVICE_OBJECT PhysicalDeviceObject;
            PKINTERRUPT* InterruptObject;
            PKSERVICE_ROUTINE ServiceRoutine;
            PVOID ServiceContext;
            PKSPIN_LOCK SpinLock;
            KIRQL SynchronizeIrql;
            BOOLEAN FloatingSave;
            BOOLEAN ShareVector;
            ULONG Vector;
            KIRQL Irql;
            KINTERRUPT_MODE InterruptMode;
            KAFFINITY ProcessorEnableMask;
            USHORT Group;
        } FullySpecified;
        // Carries no vector, level or mode, unlike FullySpecified: the device object alone
        // identifies the interrupt.
        struct {
            PDEVICE_OBJECT PhysicalDeviceObject;
            PKINTERRUPT* InterruptObject;
            PKSERVICE_ROUTINE ServiceRoutine;
            PVOID ServiceContext;
            PKSPIN_LOCK SpinLock;
            KIRQL SynchronizeIrql;
            BOOLEAN FloatingSave;
        } LineBased;
        struct {
            PDEVICE_OBJECT PhysicalDeviceObject;
            // Three views of one pointer, the place where the result is stored. A message
            // connection yields a table and a fallback to a line yields an interrupt object, so
            // read it through the member that fits the Version found on return.
            union {
                PVOID* Generic;
                PIO_INTERRUPT_MESSAGE_INFO* InterruptMessageTable;
                PKINTERRUPT* InterruptObject;
            } ConnectionContext;
            PKMESSAGE_SERVICE_ROUTINE MessageServiceRoutine;
            PVOID ServiceContext;
            PKSPIN_LOCK SpinLock;
            KIRQL SynchronizeIrql;
            BOOLEAN FloatingSave;
            // Takes over when the request falls back to a line, hence the signature without a
            // message number.
            PKSERVICE_ROUTINE FallBackServiceRoutine;
        } MessageBased;
    };
};
using PIO_CONNECT_INTERRUPT_PARAMETERS = IO_CONNECT_INTERRUPT_PARAMETERS*;

// Version must be the value reported by the connect call, not the one requested. A message request
// (3) that fell back to a line comes back as 2, and is disconnected with 2 and InterruptObject.
struct IO_DISCONNECT_INTERRUPT_PARAMETERS {
    ULONG Version;
    union {
        PVOID Generic;
        PKINTERRUPT InterruptObject;
        PIO_INTERRUPT_MESSAGE_INFO InterruptMessageTable;
    } ConnectionContext;
};
using PIO_DISCONNECT_INTERRUPT_PARAMETERS = IO_DISCONNECT_INTERRUPT_PARAMETERS*;

// A message-based request on a device without message-signalled interrupts falls back to a line
// and reports CONNECT_LINE_BASED. A kind of connection the system does not offer fails with
// STATUS_INVALID_PARAMETER and reports CONNECT_FULLY_SPECIFIED.
NTSTATUS IoConnectInterruptEx(PIO_CONNECT_INTERRUPT_PARAMETERS parameters);
void IoDisconnectInterruptEx(PIO_DISCONNECT_INTERRUPT_PARAMETERS parameters);

// Takes the same values as FullySpecified, but as arguments and without the physical device object
// and the group.
NTSTATUS IoConnectInterrupt(PKINTERRUPT* interruptObject, PKSERVICE_ROUTINE serviceRoutine,
                            PVOID serviceContext, PKSPIN_LOCK spinLock, ULONG vector, KIRQL irql,
                            KIRQL synchronizeIrql, KINTERRUPT_MODE interruptMode,
                            BOOLEAN shareVector, KAFFINITY processorEnableMask,
                            BOOLEAN floatingSave);
void IoDisconnectInterrupt(PKINTERRUPT interruptObject);

// Runs the routine at the interrupt's level under its spin lock, never beside its ISR.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine,
                               PVOID synchronizeContext);
// Returns the previous IRQL, which must be given to KeReleaseInterruptSpinLock. The service
// routine already runs under this lock, so taking it there would deadlock.
KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT interrupt);
void KeReleaseInterruptSpinLock(PKINTERRUPT interrupt, KIRQL oldIrql);
