// How the interface handler reaches a filter: one property request as bytes (the 24-byte header
// with its parameters, and the data buffer). The in-process form sends it through the client
// API; an out-of-process form reaches the device host the same way.
#pragma once

#include <cstddef>

#include "platform/ks/client/client.h"

namespace ui {

class FilterTransport {
  public:
    virtual ~FilterTransport() = default;
    virtual NTSTATUS Property(const void* property, size_t propertyLength, void* data,
                              size_t dataLength, ULONG* returned) = 0;
};

// A filter opened through the client API (the caller keeps the client and the filter open).
class ClientFilterTransport : public FilterTransport {
  public:
    ClientFilterTransport(const plat::ks::client::Client& client, plat::ks::client::Handle filter)
        : client_(client), filter_(filter) {}
    NTSTATUS Property(const void* property, size_t propertyLength, void* data, size_t dataLength,
                      ULONG* returned) override {
        return client_.Property(filter_, property, propertyLength, data, dataLength, returned);
    }

  private:
    const plat::ks::client::Client& client_;
    plat::ks::client::Handle filter_;
};

}  // namespace ui
