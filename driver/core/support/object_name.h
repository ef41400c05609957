// Object attributes for opening a key or a file by path.
#pragma once

#include "platform/kernel/object.h"

// Clears `*handle` and points `attributes` at `path` (counted in `name`), case-insensitive, for a
// kernel handle, relative to `root` when one is given. STATUS_INVALID_PARAMETER for a null handle
// or path, STATUS_OBJECT_NAME_INVALID for a path too long to count.
NTSTATUS PrepareNamedOpen(HANDLE* handle, PCWSTR path, HANDLE root, UNICODE_STRING* name,
                          OBJECT_ATTRIBUTES* attributes);
