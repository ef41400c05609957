// A client overlay for the length of a capture, through the control protocol as an application
// places one: the PNG is read with libpng, an overlay image of its size is made on the capture's
// video filter, filled from the decoded pixels, and placed over the capture or preview stream with
// up to four rectangles; at the end the placement and the image's reference go again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ks/client/client.h"
#include "tools/qncap/capture_request.h"

namespace qncap {

class CaptureOverlay {
  public:
    // Empty on success, else what went wrong (with the device's status where it refused).
    std::string Place(const plat::ks::client::Client& client, plat::ks::client::Handle filter,
                      const CaptureRequest& r);
    // Takes the overlay away again (nothing when none was placed).
    void Remove(const plat::ks::client::Client& client, plat::ks::client::Handle filter);

  private:
    uint64_t image_ = 0;
    bool preview_ = false;
    std::vector<uint8_t> pixels_;  // B, G, R, A rows; the upload reads them in place
};

}  // namespace qncap
