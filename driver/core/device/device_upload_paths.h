// The transfer paths as the picture upload takes them: the stream engine's pool of paths, one
// at a time, with each path's program buffer.
#pragma once

#include "driver/board/video/picture_upload.h"
#include "driver/streaming/engine/transfer_path_host.h"

class DeviceUploadPaths final : public TransferPathSource {
  public:
    explicit DeviceUploadPaths(TransferPathHost& paths) : paths_(paths) {}

    NTSTATUS AcquirePath(ULONG* output, TransferProgram** program) override;
    void ReleasePath(ULONG output) override;

  private:
    TransferPathHost& paths_;
};
