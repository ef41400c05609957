// The device object: one per PCI function the driver is loaded for. It owns every hardware
// resource of the function (register window, interrupt, DMA adapter and buffers), the channel
// notifiers, the command mailbox and the service thread, and it is the register accessor that
// all board-layer code works through.
//
// It is also the host of the board's input objects (one per channel, from board initialisation to
// shut-down): their notifications, timers, settings and buses go through it.
//
// Lifecycle: Add constructs it (Stopped); Start brings the board up (Running) or tears down what
// it built and stays Stopped; Stop tears everything down; Sleep (D0 to D3) shuts the board down
// (Suspended) and Wake brings it back. Every release checks that its resource exists, so the one
// Stop path also cleans up after a start that failed anywhere.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/board/bus/one_wire_bus.h"
#include "driver/board/bus/serial_bus16.h"
#include "driver/board/flash/firmware_info.h"
#include "driver/board/flash/spi_flash.h"
#include "driver/board/housekeeping/fan_control.h"
#include "driver/board/housekeeping/pcie_link.h"
#include "driver/board/models/board_info.h"
#include "driver/board/video/transfer_program.h"
#include "driver/control/control_host.h"
#include "driver/core/device/capture_channel_set.h"
#include "driver/core/device/device_hooks.h"
#include "driver/core/device/device_service_work.h"
#include "driver/core/device/device_services.h"
#include "driver/core/device/device_transfer_paths.h"
#include "driver/core/device/device_upload_paths.h"
#include "driver/core/service/channel_notifier.h"
#include "driver/core/service/device_command_mailbox.h"
#include "driver/core/service/device_service_thread.h"
#include "driver/core/service/hardware_clock_queue.h"
#include "driver/core/support/common_buffer.h"
#include "driver/core/support/dma_buffer.h"
#include "driver/core/support/range_allocator.h"
#include "driver/core/support/software_timer_queue.h"
#include "driver/core/support/unit_pool.h"
#include "driver/input/status/input_host.h"
#include "driver/input/status/input_object.h"
#include "driver/settings/channel_settings.h"
#include "driver/streaming/pictures/overlay_images.h"
#include "driver/streaming/audio/audio_host.h"
#include "driver/streaming/pictures/status_images.h"
#include "driver/streaming/video/streaming_host.h"
#include "platform/kernel/interrupt.h"
#include "platform/kernel/timer.h"
#include "platform/ks/ks.h"

enum class DeviceState : LONG { Stopped = 0, Running = 1, Suspended = 2 };

// How the interrupt is connected.
enum class InterruptMode : LONG { None, LineBased, MessageBased, FullySpecified, Legacy };

// The service key path the entry point was given (260 characters with the terminator).
inline constexpr ULONG kRegistryPathCharacters = 260;
extern WCHAR DriverRegistryPath[kRegistryPathCharacters];

struct ChannelFilterSet;
struct FilterPublisher;

class CaptureDevice final : public DeviceServices,
                            public InputHost,
                            public StreamingHost,
                            public ControlHost,
                            public AudioHost {
    friend class DeviceTransferPaths;
    friend class DeviceServiceWork;

  public:
    static constexpr ULONG kBoardAnswerReads = 500;
    static constexpr ULONG kReadyAttempts = 3;
    static constexpr ULONG kReadyRetryMilliseconds = 32;
    static constexpr LONGLONG kIdlePollMilliseconds = 100;
    static constexpr LONGLONG kActivePollMilliseconds = 1;
    static constexpr ULONG kHardwareClockEntries = 256;
    static constexpr ULONG kSoftwareTimerEntries = 32;
    static constexpr ULONG kAudioRingBytes = 32 * 6160;
    static constexpr ULONG kScratchFrameBytes = 4147200;
    static constexpr ULONG kDefaultMaxTransferBytes = 0x800000;
    static constexpr ULONG kInputEventCount = 8;  // input events A to H

    explicit CaptureDevice(KSDEVICE* device);
    ~CaptureDevice() override;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // ---- DeviceServices ----
    PKMUTEX GetDeviceMutex() override { return &deviceMutex_; }
    ULONG ReadRegister(ULONG offset) override;
    void WriteRegister(ULONG offset, ULONG value) override;
    void SleepMilliseconds(ULONG milliseconds) override;
    void WaitMicroseconds(ULONG microseconds) override;
    void DelayMicroseconds(ULONG microseconds) override;

    // ---- InputHost (device_inputs.cpp) ----
    void Notify(ULONG channel, ULONG64 bits) override;
    void StoreTimeCode(ULONG channel, const UCHAR (&code)[4]) override;
    SerialBus16* SdiSerialBus() override;
    TimerEntry* AllocateTimer(PVOID owner) override;
    void FreeTimer(TimerEntry* timer) override;
    void ArmTimer(TimerEntry* timer, ULONG milliseconds) override;
    void CancelTimer(TimerEntry* timer) override;
    ULONG FrameDurationChangeThreshold(ULONG channel) override;
    ULONG InputSourceScanPeriod(ULONG channel) override;
    ULONG InputSourceScanKeepDuration(ULONG channel) override;
    InputOverrides VideoInputOverrides(ULONG channel) override;
    LONG StoredAudioVolume(ULONG channel, ULONG index) override;
    void StoreEdid(ULONG channel, const UCHAR* bytes, ULONG length) override;
    void StoreHdcpEnable(ULONG channel, bool enable) override;
    ULONG StoredEdid(ULONG channel, UCHAR* bytes, ULONG capacity) override;
    bool StoredHdcpEnable(ULONG channel) override;
    void StoreSamplingPhase(ULONG channel, ULONG phase) override;
    AnalogInputSettings AnalogSettings(ULONG channel) override;
    ULONG CopyCustomTimings(ULONG channel, ULONG first, CustomTiming* out, ULONG capacity) override;
    ULONG CopyCustomResolutions(ULONG channel, ULONG first, CustomResolution* out,
                                ULONG capacity) override;
    RegisterAccess* Registers() override;
    // The board's I2C master; null on a board without one or while the window is not mapped.
    I2cAccess* I2c() override;

    // ---- ControlHost (device_control.cpp) ----
    DeviceCommandMailbox& CommandMailbox() override { return mailbox_; }
    const BoardInfo& ControlledBoard() const override { return board_; }
    InputObject* ChannelInput(ULONG channel) override { return Input(channel); }
    ULONG RegisterWindowBytes() override;
    const WCHAR* InstancePath() override { return instancePath_; }
    ULONG64 FreeBoardMemoryBytes() override;
    NTSTATUS ReadIdentityEeprom(USHORT address, UCHAR* buffer, ULONG count) override;
    I2cAccess* BoardI2c() override { return I2c(); }
    SerialBus16* BoardSerialBus() override;
    void StoreStopControlValue(ULONG value) override;
    NTSTATUS MapClientBuffer(PMDL mdl, ULONG length, DmaBuffer* buffer) override;
    OverlayImages& OverlayImageList() override { return overlayImages_; }
    NTSTATUS CreateOverlayImage(ULONG width, ULONG height, ULONG64* handle) override;
    AudioHost* AudioCapture() override { return this; }

    // ---- lifecycle (Plug and Play and power paths, one at a time) ----
    // Prepares the channel notifiers.
    NTSTATUS Initialize();
    // Returns every subscriber of the channel notifiers to its pool (before destruction).
    void ReleaseChannels();
    NTSTATUS Start(PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
    void Stop(PIRP irp);
    void SetPower(PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);
    void Sleep();
    void Wake();

    // ---- interrupt path ----
    // Interrupt level: acknowledges and latches the status bits; true when the interrupt was the
    // board's. With `queueDpc` the deferred work is queued to the device DPC.
    BOOLEAN HandleInterrupt(bool queueDpc);
    // DISPATCH_LEVEL: the deferred work of every bit latched since the last run.
    void HandleDpc();
    // DISPATCH_LEVEL, from the poll timer.
    void OnPollTimer();

    // ---- what later parts plug in ----
    void SetInterruptHooks(DeviceInterruptHooks* hooks);
    // Engine 0 or 1; a null callback empties the slot.
    void SetTransferProgressCallback(ULONG engine, TransferProgressCallback callback,
                                     PVOID context);
    // Work that replaces the device's own service work from the next thread start on (null: the
    // device's own).
    void SetServiceWork(ServiceWork* work) { serviceWork_ = work; }

    // ---- queries ----
    KSDEVICE* KsDevice() const { return ks_; }
    // The channels' filter descriptors and factories (null while stopped).
    ChannelFilterSet* ChannelFilters() const { return filters_; }
    // What publishing and updating the channels' filters needs of the device.
    FilterPublisher Publisher();
    ULONG InstanceNumber() const { return instance_; }
    const BoardInfo& Board() const { return board_; }
    DeviceState State() const;
    InterruptMode Interrupts() const;
    bool Polling() const;
    bool ServiceThreadRunning() const { return serviceThread_.IsRunning(); }
    ULONG TransferPathCount() const { return transferPathCount_; }
    const WCHAR* DeviceInstancePath() const { return instancePath_; }
    PKEVENT DeviceStartedEvent() override { return &startedEvent_; }
    PKEVENT I2cCompletionEvent() { return &i2cDoneEvent_; }
    ULONG I2cTransferStatus() const;
    PKEVENT InputEvent(ULONG index) {
        return index < kInputEventCount ? &inputEvents_[index] : nullptr;
    }
    PKEVENT TransferEvent(ULONG engine) { return engine < 2 ? &transferEvents_[engine] : nullptr; }
    PKEVENT EngineDoneEvent(ULONG engine) {
        return engine < 3 ? &engineDoneEvents_[engine] : nullptr;
    }
    PKEVENT AudioRingEvent() { return &audioRingEvent_; }
    PKEVENT UploadDoneEvent() { return &uploadDoneEvent_; }
    PKEVENT PathProgressEvent(ULONG path) {
        return path < 2 ? &pathProgressEvents_[path] : nullptr;
    }
    LONG AudioWriteIndex() const override;
    const UCHAR* AudioRingMemory() const override {
        return static_cast<const UCHAR*>(audioRing_.Address());
    }
    bool WideAudioEngine() const override { return board_.wideAudioEngine; }
    // The status picture an input state selects; null when none is loaded for it.
    const BoardPicture* StatusImage(ULONG inputState) const {
        return statusImages_.Select(inputState);
    }
    // Picture uploads into board memory, one at a time under the upload mutex.
    UploadContext Uploads();
    ChannelSettings& Settings() override { return settings_; }
    I2cBus& I2cMaster() { return i2c_; }
    // The input object of a channel; null outside start and stop (or sleep) and for a channel the
    // board does not have.
    InputObject* Input(ULONG channel) const {
        return channel < kInputObjectSlots ? inputObjects_[channel] : nullptr;
    }
    SerialBus16& SerialBus() { return serial_; }
    ChannelNotifierSet& Notifiers() override { return notifiers_; }
    DeviceCommandMailbox& Mailbox() { return mailbox_; }
    HardwareClockQueue& ClockQueue() override { return clockQueue_; }
    SoftwareTimerQueue& InputTimers() { return inputTimers_; }
    RangeAllocator& BoardMemory() { return boardMemory_; }
    ULONG64 InterruptEntries() const;
    ULONG64 InterruptsHandled() const;
    ULONG64 RegisterReads() const;

    // ---- capture and transfers (device_capture.cpp, device_transfer_paths.cpp) ----
    // A channel's capture engine; null outside board initialisation and shut-down.
    CaptureChannel* CaptureEngine(ULONG channel) override;
    // What the stream engine's transfers run through.
    TransferPathHost& TransferPaths() override { return pathHost_; }
    RegisterAccess& RegisterWindow() override { return *this; }
    USHORT ReadCaption608() override;
    bool ReadCaption708(UCHAR (&packet)[kCaptionPacketMaxBytes], ULONG* length) override;
    bool PictureUploads(UploadContext* uploads, PictureLoadContext* context) override;
    // A transfer waits for lines of the channel: sets the activity bits 0x50 of its control word
    // (written to the channel's register 4) unless bit 0x10 is set already, and notes the time.
    void NoteChannelActivity(ULONG channel);
    // Clears the activity bits of every channel whose bits were last set 1000 ms ago or more.
    void AgeChannelActivity();
    ULONG ChannelControlWord(ULONG channel);
    // A value the control protocol asks to be written to the stop-control register when the
    // board shuts down (-1: none).
    void SetStopControlValue(LONG value);

    // ---- flash and board housekeeping (device_flash.cpp, device_housekeeping.cpp) ----
    // What the control protocol's flash, device information and temperature items call. The
    // flash operations take the flash mutex for their whole access; they fail with
    // STATUS_DEVICE_NOT_READY while the board is not initialised, STATUS_INTERNAL_ERROR when the
    // flash's identification is not recognised, and STATUS_INVALID_ADDRESS (touching nothing)
    // for an offset at or beyond the flash size. A stop or sleep aborts a running operation at
    // its next page or erase unit (STATUS_CANCELLED). PASSIVE_LEVEL.
    NTSTATUS GetFlashInfo(FlashGeometry* geometry) override;
    // The length is clipped to the end of the flash; `done` receives the bytes handled (those
    // before a failure point are not reported as done).
    NTSTATUS ReadFlash(ULONG offset, UCHAR* buffer, ULONG count, ULONG* done) override;
    NTSTATUS ProgramFlash(ULONG offset, const UCHAR* data, ULONG count, ULONG* done) override;
    NTSTATUS EraseFlash(ULONG offset, ULONG length) override;
    // The name from a firmware header valid for this board, else "Factory Default"; true when a
    // valid header gave it. Read from the flash on every call.
    bool ReadFirmwareName(char (&name)[kFirmwareNameCapacity]) override;
    // The serial number from the identity EEPROM.
    NTSTATUS ReadSerialNumber(char (&serial)[kSerialNumberBytes]) override;
    // Tenths of a degree Celsius (-2657 without the window).
    LONG ReadTemperature() override;
    // Applies the fan duty (the FanDuty setting, else the temperature table); the duty applied,
    // 0 on a board without a fan.
    ULONG UpdateFan();
    // The service thread's fan tick: UpdateFan when 10 s have passed since the last update.
    void UpdateFanWhenDue(LONGLONG nowMilliseconds);
    static constexpr LONGLONG kFanUpdateMilliseconds = 10000;
    // Where the function sits on PCI Express, its link, the board's memory (total and what the
    // board-memory allocator has free) and the switch the function sits behind (model 0 when
    // none). STATUS_DEVICE_NOT_READY while the board is not initialised.
    struct PcieInformation {
        PcieLinkInfo link;
        UCHAR boardIndex;
        ULONG totalMemoryBytes;
        ULONG64 freeMemoryBytes;
        USHORT switchModel;
    };
    NTSTATUS ReadPcieInformation(PcieInformation* info);
    // What the last start's switch EEPROM check returned (STATUS_SUCCESS when it did not run).
    NTSTATUS SwitchEepromStatus() const { return switchEepromStatus_; }
    // The largest mapping registered with kernel streaming for the DMA adapter.
    ULONG MaxTransferBytes() const { return maxTransferBytes_; }

    // ---- audio capture engine (device_audio_engine.cpp) ----
    // The engine runs while the count is above zero: the first acquire programs it (and notifies
    // every channel with bit 0x2000), the last release stops it. Any level up to DISPATCH_LEVEL.
    void AcquireCaptureEngine() override;
    void ReleaseCaptureEngine() override;
    // While running: stop and program the engine again (after the board stopped it).
    void RestartCaptureEngine();
    // While running: program the engine again when the first channel's audio format is no
    // longer the one it was started with.
    void FollowAudioInputFormat();
    LONG CaptureEngineUsers() const;
    AudioInputFormat CaptureEngineFormat() override;

  private:
    // The flash mutex of all devices, initialised by the first device constructed.
    static PKMUTEX SharedFlashMutex();

    // Start steps.
    NTSTATUS AcquireResources(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
    NTSTATUS MapRegisters(const CM_PARTIAL_RESOURCE_DESCRIPTOR& memory);
    void UnmapRegisters();
    NTSTATUS WaitForBoard();
    NTSTATUS ConnectInterrupt(const CM_PARTIAL_RESOURCE_DESCRIPTOR& translated,
                              const CM_PARTIAL_RESOURCE_DESCRIPTOR* raw);
    void DisconnectInterrupt();
    NTSTATUS OpenRegistryKeys();
    void CloseRegistryKeys();
    NTSTATUS ReadDeviceInstancePath();
    NTSTATUS InitializeBoard();
    void ShutDownBoard();
    NTSTATUS WaitForBoardReady();
    NTSTATUS SetUpDma();
    void ReleaseDma();
    NTSTATUS StartServiceThread();
    void StopServiceThread();
    void QuiesceInterrupts();

    // Start steps that later parts fill in.
    // Discovers the on-board PCI Express switch and applies the downstream-port fix-up.
    void ApplySwitchFixUp();
    // Verifies and re-programs the PCI Express switch's configuration EEPROM.
    NTSTATUS CheckSwitchEeprom();
    // Sets up the fan's PWM block and applies its duty.
    void SetUpFan();
    // Initialises the flash object over the flash controller (and the identity EEPROM's bus).
    void InitializeFlash();
    // Aborts a running flash operation, waits for it and lets go of the flash and the fan.
    void ReleaseFlash();
    // Reads the maximum DMA transfer size once, before any transfer program is loaded.
    ULONG MaxTransferSize();
    void StartCaptureEngineLocked();
    void StopCaptureEngineLocked();
    // Downloads the receiver microcode over the 16-bit serial bus.
    NTSTATUS LoadReceiverMicrocode();
    // Creates the board class's input objects and applies the stored audio volumes; what was
    // built stays for DestroyInputObjects when it fails. Channel 0's object then takes the
    // interrupt routine's acknowledges.
    NTSTATUS CreateInputObjects();
    // Closes and destroys the input objects. The interrupt routine and the DPCs must be waited
    // out and the service thread ended before.
    void DestroyInputObjects();
    // Initialises each channel's capture engine record over its frame memory and writes the
    // channels' control words.
    NTSTATUS InitializeCaptureEngines();
    // Loads the three status pictures into board memory (device_pictures.cpp); a failure frees
    // all three and gives STATUS_INSUFFICIENT_RESOURCES.
    NTSTATUS LoadStatusImages();
    // Frees the status pictures.
    void FreeStatusImages();
    // Releases the overlay images still listed (their board memory goes back to the allocator).
    void ReleaseOverlayImages() {}
    // Creates the channels' filter factories and device interfaces.
    NTSTATUS CreateChannelFilters();
    // Frees the factories' create items and the run-time data ranges.
    void FreeChannelFilters();
    // Calls the suspend (or resume) operation of every video filter instance.
    void SuspendFilters();
    void ResumeFilters();
    // Stops (or restarts) the audio capture engine while it has users.
    void PauseAudioCapture();
    void ResumeAudioCapture();

    NTSTATUS SubscribeTransferPaths();
    void UnsubscribeTransferPaths();
    NTSTATUS HandFrameMemoryToAllocator();

    // Interrupt path.
    static BOOLEAN ServiceRoutine(PKINTERRUPT interrupt, PVOID context);
    static BOOLEAN MessageServiceRoutine(PKINTERRUPT interrupt, PVOID context, ULONG messageId);
    static BOOLEAN PollSynchronized(PVOID context);
    static void DeviceDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);
    static void PollTimerDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);
    void AcknowledgeBits(ULONG status);
    // A register read again, up to kAllOnesRereads times, while it answers all ones.
    ULONG ReadSettledRegister(ULONG offset);
    static constexpr int kAllOnesRereads = 3;
    void CompleteVideoPass();
    void ArmPollTimer(LONGLONG milliseconds);
    PKINTERRUPT SynchronizingInterrupt() const;
    void SetState(DeviceState state);

    KSDEVICE* ks_;
    ULONG instance_;
    ChannelFilterSet* filters_ = nullptr;
    BoardInfo board_;
    volatile LONG state_ = static_cast<LONG>(DeviceState::Stopped);

    // Register window.
    PVOID window_ = nullptr;
    ULONG windowLength_ = 0;
    volatile LONG64 registerReads_ = 0;

    // Interrupt.
    KSPIN_LOCK interruptLock_{};
    PKINTERRUPT interruptObject_ = nullptr;              // line-based or fully specified
    PIO_INTERRUPT_MESSAGE_INFO messageTable_ = nullptr;  // message-based
    ULONG connectVersion_ = 0;
    bool connectedWithEx_ = false;
    volatile LONG interruptMode_ = static_cast<LONG>(InterruptMode::None);
    bool pollTimerInitialized_ = false;
    KTIMER pollTimer_{};
    KDPC pollDpc_{};
    volatile LONG polling_ = 0;
    volatile LONG pollTimerArmed_ = 0;
    volatile LONG interruptEnabled_ = 0;
    volatile LONG pendingBits_ = 0;
    volatile LONG64 interruptEntries_ = 0;
    volatile LONG64 interruptsHandled_ = 0;
    KSPIN_LOCK dpcLock_{};

    // Values the interrupt routine latches for the DPC.
    volatile LONG i2cStatus_ = 0;
    volatile LONG audioWriteIndex_ = -1;
    AudioInputFormat engineFormat_{};  // what the audio engine was last started with
    volatile LONG transferResults_[2] = {};
    volatile LONG frameStatus_[kChannelSlots] = {};
    volatile LONG64 latchedClock_ = 0;

    DeviceInterruptHooks* volatile hooks_ = nullptr;
    // Channel 0's input object while the interrupt routine may hand it acknowledges.
    InputObject* volatile interruptInput_ = nullptr;
    struct ProgressSlot {
        TransferProgressCallback callback;
        PVOID context;
    };
    ProgressSlot progress_[2] = {};
    KSPIN_LOCK progressLock_{};

    // DMA.
    PDMA_ADAPTER adapter_ = nullptr;
    ULONG mapRegisters_ = 0;
    ULONG maxTransferBytes_ = 0;
    CommonBuffer audioRing_;
    CommonBuffer programBuffers_[2];
    TransferProgram programs_[2];
    DmaBuffer scratch_[2];
    UnitPool transferPaths_;
    ULONG transferPathCount_ = 0;
    KEVENT pathLineEvents_[2] = {};
    NotificationSubscriber* pathSubscribers_[kChannelSlots][2] = {};

    // Buses of the board that the device's interrupt path serves.
    I2cBus i2c_;
    SerialBus16 serial_;

    // Input objects, channel j in slot j.
    InputObject* inputObjects_[kInputObjectSlots] = {};

    // Board memory.
    OneWireBus identityEeprom_;  // its block is reached through the device's register accessor
    KSPIN_LOCK boardMemoryLock_{};
    RangeAllocator boardMemory_;
    StatusImages statusImages_;
    OverlayImages overlayImages_;
    KMUTEX uploadMutex_{};
    CaptureChannelSet captureChannels_;
    DeviceTransferPaths pathHost_{*this};
    DeviceUploadPaths uploadPaths_{pathHost_};
    // The channels' control words and when their activity bits were last set, under one lock.
    KSPIN_LOCK activityLock_{};
    ULONG channelControl_[kChannelSlots] = {};
    ULONGLONG activitySetAt_[kChannelSlots] = {};
    volatile LONG stopControlValue_ = -1;
    // Safe mode (a setting, taken at start): the interrupt is never enabled and the poll timer
    // runs the interrupt path every millisecond.
    bool safeMode_ = false;
    bool initSwitchEeprom_ = false;
    ULONG64 savedClock_ = 0;

    // Registry.
    SettingsKeys settingsKeys_;
    ChannelSettings settings_;
    HANDLE hardwareKey_ = nullptr;
    WCHAR instancePath_[kRegistryPathCharacters] = {};

    // Service.
    ChannelNotifierSet notifiers_;
    bool notifiersReady_ = false;
    DeviceCommandMailbox mailbox_;
    DeviceServiceThread serviceThread_;
    ServiceWork* serviceWork_ = nullptr;  // set from outside: replaces the device's own
    DeviceServiceWork ownServiceWork_{*this};
    KEVENT inputEvents_[kInputEventCount] = {};
    KEVENT workDueEvent_{};
    KEVENT audioRingEvent_{};
    SoftwareTimerQueue inputTimers_;
    HardwareClockQueue clockQueue_;

    // Flash and housekeeping. The flash mutex is the driver's one for every device: the functions
    // of a multi-function board reach one flash chip through their own controllers, and their
    // transactions must not interleave.
    PKMUTEX flashMutex_ = nullptr;
    SpiFlash flash_;
    OneWireBus oneWire_;
    FanControl fan_;
    LONGLONG fanUpdatedAt_ = 0;  // milliseconds
    NTSTATUS switchEepromStatus_ = STATUS_SUCCESS;
    // The reading of the maximum transfer size (0: not read yet). Kept across stop and start:
    // after a transfer the register holds a program's address.
    ULONG maxTransferReading_ = 0;
    bool maxTransferRead_ = false;

    // Audio capture engine users, under their lock.
    KSPIN_LOCK captureEngineLock_{};
    LONG captureEngineUsers_ = 0;

    // Synchronisation.
    KMUTEX deviceMutex_{};
    KEVENT sleepEvent_{};
    KEVENT startedEvent_{};
    KEVENT i2cDoneEvent_{};
    KEVENT transferEvents_[2] = {};
    KEVENT engineDoneEvents_[3] = {};
    KEVENT uploadDoneEvent_{};
    KEVENT pathProgressEvents_[2] = {};
};
