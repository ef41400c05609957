// What the control protocol's handlers need of the device that publishes the filters: what the
// crossbar needs (the channel settings, the device's start, the command mailbox, the input
// objects), the channel notifiers, the board clock's timer queue, the board's identity and its
// register window. The device implements it, so control code never sees the device object
// itself.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/board/bus/serial_bus16.h"
#include "driver/board/flash/firmware_info.h"
#include "driver/board/flash/spi_flash.h"
#include "driver/board/models/board_info.h"
#include "driver/board/registers/register_access.h"
#include "driver/board/video/capture_engine.h"
#include "driver/core/service/channel_notifier.h"
#include "driver/core/service/device_command_mailbox.h"
#include "driver/core/service/hardware_clock_queue.h"
#include "driver/core/support/dma_buffer.h"
#include "driver/input/status/input_object.h"
#include "driver/settings/channel_settings.h"
#include "driver/streaming/crossbar/crossbar_host.h"
#include "driver/streaming/engine/transfer_path_host.h"
#include "driver/streaming/pictures/board_picture_file.h"
#include "driver/streaming/pictures/overlay_images.h"
#include "platform/kernel/dispatcher.h"

class AudioHost;

class ControlHost : public CrossbarHost {
  public:
    virtual ChannelNotifierSet& Notifiers() = 0;
    virtual HardwareClockQueue& ClockQueue() = 0;
    virtual const BoardInfo& ControlledBoard() const = 0;
    // The device's register accessor, mapped or not (reads while it is not mapped give all ones),
    // and the length of the mapped window in bytes (0 while not mapped).
    virtual RegisterAccess& RegisterWindow() = 0;
    virtual ULONG RegisterWindowBytes() = 0;
    // The device instance path, NUL-terminated.
    virtual const WCHAR* InstancePath() = 0;
    // The on-board memory allocator's free bytes, read under its lock.
    virtual ULONG64 FreeBoardMemoryBytes() = 0;
    // Reads the identity EEPROM on the board's 1-Wire master, one reader at a time.
    virtual NTSTATUS ReadIdentityEeprom(USHORT address, UCHAR* buffer, ULONG count) = 0;
    // The board's I2C master; null on a board without one or while the window is not mapped.
    virtual I2cAccess* BoardI2c() = 0;
    // The board's 16-bit serial bus; null on a board without one or while the window is not
    // mapped.
    virtual SerialBus16* BoardSerialBus() = 0;
    // A value to write to the board's stop-control register when the device stops (0xFFFFFFFF:
    // none).
    virtual void StoreStopControlValue(ULONG value) = 0;
    // What a direct audio capture reads (null: the device offers none).
    virtual AudioHost* AudioCapture() { return nullptr; }

    // The flash, under the device's flash mutex for each whole access (PASSIVE_LEVEL):
    // STATUS_DEVICE_NOT_READY while the board is not initialised, STATUS_INTERNAL_ERROR when the
    // flash's identification is not recognised, STATUS_INVALID_ADDRESS (nothing touched) for an
    // offset at or beyond the flash size; a range is clipped to the end of the flash and `done`
    // receives the bytes moved.
    virtual NTSTATUS GetFlashInfo(FlashGeometry* geometry) = 0;
    virtual NTSTATUS ReadFlash(ULONG offset, UCHAR* buffer, ULONG count, ULONG* done) = 0;
    virtual NTSTATUS ProgramFlash(ULONG offset, const UCHAR* data, ULONG count, ULONG* done) = 0;
    virtual NTSTATUS EraseFlash(ULONG offset, ULONG length) = 0;
    // The name of a firmware header valid for this board, else "Factory Default".
    virtual bool ReadFirmwareName(char (&name)[kFirmwareNameCapacity]) = 0;
    virtual NTSTATUS ReadSerialNumber(char (&serial)[kSerialNumberBytes]) = 0;
    // Tenths of a degree Celsius.
    virtual LONG ReadTemperature() = 0;
    // A channel's capture engine; null outside board initialisation and shut-down.
    virtual CaptureChannel* CaptureEngine(ULONG channel) = 0;
    // What a transfer of a frame into a client's buffer runs through.
    virtual TransferPathHost& TransferPaths() = 0;
    // Maps the first `length` bytes of a client's locked MDL for the board's DMA into `buffer`.
    virtual NTSTATUS MapClientBuffer(PMDL mdl, ULONG length, DmaBuffer* buffer) = 0;
    // The device's overlay images; a new one in board memory (OverlayImages::Create's statuses);
    // what an upload into one needs (false while the device cannot upload).
    virtual OverlayImages& OverlayImageList() = 0;
    virtual NTSTATUS CreateOverlayImage(ULONG width, ULONG height, ULONG64* handle) = 0;
    virtual bool PictureUploads(UploadContext* uploads, PictureLoadContext* context) = 0;

  protected:
    ~ControlHost() = default;
};
