#include "ui/handler/status_mapping.h"

#include <cstdint>

namespace ui {
namespace {

struct StatusError {
    NTSTATUS status;
    uint32_t win32;
};

// Win32 error codes of the standard list.
constexpr StatusError kErrors[] = {
    {STATUS_UNSUCCESSFUL, 31},              // ERROR_GEN_FAILURE
    {STATUS_NOT_IMPLEMENTED, 1},            // ERROR_INVALID_FUNCTION
    {STATUS_INVALID_DEVICE_REQUEST, 1},     // ERROR_INVALID_FUNCTION
    {STATUS_ACCESS_DENIED, 5},              // ERROR_ACCESS_DENIED
    {STATUS_INVALID_HANDLE, 6},             // ERROR_INVALID_HANDLE
    {STATUS_NO_MEMORY, 8},                  // ERROR_NOT_ENOUGH_MEMORY
    {STATUS_DEVICE_NOT_READY, 21},          // ERROR_NOT_READY
    {STATUS_INVALID_DEVICE_STATE, 22},      // ERROR_BAD_COMMAND
    {STATUS_NOT_SUPPORTED, 50},             // ERROR_NOT_SUPPORTED
    {STATUS_INVALID_PARAMETER, 87},         // ERROR_INVALID_PARAMETER
    {STATUS_BUFFER_TOO_SMALL, 122},         // ERROR_INSUFFICIENT_BUFFER
    {STATUS_DEVICE_BUSY, 170},              // ERROR_BUSY
    {STATUS_BUFFER_OVERFLOW, 234},          // ERROR_MORE_DATA
    {STATUS_IO_DEVICE_ERROR, 1117},         // ERROR_IO_DEVICE
    {STATUS_NOT_FOUND, 1168},               // ERROR_NOT_FOUND
    {STATUS_PROPSET_NOT_FOUND, 1170},       // ERROR_SET_NOT_FOUND
    {STATUS_INTERNAL_ERROR, 1359},          // ERROR_INTERNAL_ERROR
    {STATUS_INSUFFICIENT_RESOURCES, 1450},  // ERROR_NO_SYSTEM_RESOURCES
};

}  // namespace

ext::HRESULT HresultFromStatus(NTSTATUS status) {
    if (NT_SUCCESS(status))
        return ext::S_OK;
    for (const StatusError& e : kErrors) {
        if (e.status == status)
            return ext::HresultFromWin32(e.win32);
    }
    // HRESULT_FROM_NT: the status with the facility's NT flag; still negative.
    return static_cast<ext::HRESULT>(static_cast<uint32_t>(status) | 0x10000000u);
}

}  // namespace ui
