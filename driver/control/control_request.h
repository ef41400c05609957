// One request of the control protocol's property sets as the handlers see it: the catalogue
// item it addresses, whether it is a get, who sent it, the property bytes (header and
// parameters) and the data buffer with their lengths, and the size a get answers with.
#pragma once

#include <cstring>

#include "platform/kernel/status.h"
#include "platform/ks/ks.h"
#include "shared/control/property_catalogue.h"

struct ControlRequest {
    const control::CatalogueItem* item = nullptr;
    control::CaptureSet set = control::kSetDevice;
    bool get = false;
    KSCALLER caller = KSCALLER_USER;
    const UCHAR* property = nullptr;
    ULONG propertyBytes = 0;
    PVOID data = nullptr;
    ULONG dataBytes = 0;
    ULONG returned = 0;  // bytes a get answers with

    ULONG Id() const { return item->id; }

    // The parameter record at offset 24 of the property; false when the property is too short.
    template <typename T>
    bool Parameter(T* value) const {
        if (property == nullptr || propertyBytes < kPropertyHeaderBytes + sizeof(T))
            return false;
        std::memcpy(value, property + kPropertyHeaderBytes, sizeof(T));
        return true;
    }
    // The data of a set as a T; false when the data is too short.
    template <typename T>
    bool Payload(T* value) const {
        if (data == nullptr || dataBytes < sizeof(T))
            return false;
        std::memcpy(value, data, sizeof(T));
        return true;
    }
    // Answers a get with `bytes`; STATUS_BUFFER_TOO_SMALL, writing nothing, when they do not fit.
    NTSTATUS ReplyBytes(const void* bytes, ULONG length) {
        if (length > dataBytes || (length > 0 && data == nullptr))
            return STATUS_BUFFER_TOO_SMALL;
        if (length > 0)
            std::memcpy(data, bytes, length);
        returned = length;
        return STATUS_SUCCESS;
    }
    template <typename T>
    NTSTATUS Reply(const T& value) {
        return ReplyBytes(&value, sizeof(T));
    }
};
