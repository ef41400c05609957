// The driver's entry point: makes the driver a kernel-streaming minidriver whose devices are
// CaptureDevice objects.
#pragma once

#include "platform/kernel/io.h"

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
