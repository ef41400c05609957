// One filter of a channel open through the client API for a qncap command that speaks a standard
// property set: the command's words and its common options (--board, --channel, --json,
// --source, --as user|admin), the simulated machine with the device started, and the filter.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ks/client/client.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/machine.h"

namespace qncap {

inline constexpr int kFilterExitFailure = 1;  // a mistake or a failure on the way
inline constexpr int kFilterExitRefused = 2;  // the device refused a request

// A request whose property is `record` itself (its first 24 bytes are the header, filled here)
// and whose data buffer is a copy of it that receives the answer.
template <typename T>
NTSTATUS RecordRequest(const plat::ks::client::Client& client, plat::ks::client::Handle target,
                       const GUID& set, ULONG id, ULONG kind, T* record) {
    record->Property = {set, id, kind};
    T data = *record;
    ULONG returned = 0;
    const NTSTATUS status = client.Property(target, record, sizeof(T), &data, sizeof(T), &returned);
    if (NT_SUCCESS(status))
        *record = data;
    return status;
}

struct FilterOptions {
    const qn::sim::Preset* board = nullptr;
    unsigned channel = 0;
    bool json = false;
    std::optional<SourceDescription> source;
    plat::ks::client::Caller caller = plat::ks::client::Caller::User;
    std::vector<std::string> words;  // what is not an option, in order
};

// Empty, with `error` set, on an option the command does not take or a value that is wrong.
std::optional<FilterOptions> ParseFilterOptions(int argc, char** argv, std::string* error);

class FilterSession {
  public:
    FilterSession() = default;
    ~FilterSession();
    FilterSession(const FilterSession&) = delete;
    FilterSession& operator=(const FilterSession&) = delete;

    // Starts the machine and opens the channel's filter of `kind`. A message, or empty.
    std::string Open(const FilterOptions& options, FilterKind kind);

    template <typename T>
    NTSTATUS Request(const GUID& set, ULONG id, ULONG kind, T* record) const {
        return RecordRequest(*client_, filter_, set, id, kind, record);
    }
    const plat::ks::client::Client& client() const { return *client_; }
    plat::ks::client::Handle filter() const { return filter_; }

    // A request as bytes.
    NTSTATUS RawRequest(const void* property, size_t propertyBytes, void* data, size_t dataBytes,
                        ULONG* returned) const {
        return client_->Property(filter_, property, propertyBytes, data, dataBytes, returned);
    }

  private:
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<plat::ks::client::Client> client_;
    plat::ks::client::Handle filter_ = 0;
};

// Prints "qncap: <message>" and returns kFilterExitFailure.
int FilterFailure(const std::string& message);
// Prints that the device refused `what` with `status` and returns kFilterExitRefused.
int FilterRefused(const std::string& what, NTSTATUS status);

}  // namespace qncap
