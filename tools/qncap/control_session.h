// What qncap's control commands share: their options (board, channel, caller, output form, a
// source to show), the session that holds the machine with the channel's video filter open, the
// property requests as bytes, and the exit statuses (0 success, 2 refused by the device, 1 a
// failure on the way).
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/status.h"
#include "platform/ks/client/client.h"
#include "shared/control/property_sets.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/control_output.h"
#include "tools/qncap/machine.h"

namespace qncap {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitRefused = 2;

// What every control command takes, and the words before its options.
struct ControlOptions {
    const qn::sim::Preset* board = nullptr;
    unsigned channel = 0;
    bool json = false;
    // A source, or a timeline of them, on the channel's input while the command runs.
    std::optional<std::vector<TimedSource>> sources;
    plat::ks::client::Caller caller = plat::ks::client::Caller::User;
    std::vector<std::string> words;
    std::optional<CommandLine> line;
};

// Splits the words from the options and checks both. Empty, with `error` set, on a mistake.
std::optional<ControlOptions> ParseControl(int argc, char** argv,
                                           std::initializer_list<std::string_view> valued,
                                           std::initializer_list<std::string_view> flags,
                                           std::string* error);

// The machine with the channel's video filter open for the caller.
class ControlSession {
  public:
    // A message, or empty when the filter is open.
    std::string Open(const ControlOptions& options);
    ~ControlSession();

    const plat::ks::client::Client& client() const { return *client_; }
    plat::ks::client::Handle filter() const { return filter_; }

    NTSTATUS Request(ULONG id, ULONG kind, const void* parameters, size_t parametersBytes,
                     void* data, size_t dataBytes, ULONG* returned) const;
    template <typename T>
    NTSTATUS Get(ULONG id, T* value, ULONG* returned = nullptr) const {
        return Request(id, KSPROPERTY_TYPE_GET, nullptr, 0, value, sizeof(T), returned);
    }
    template <typename T, typename P>
    NTSTATUS GetWith(ULONG id, const P& parameters, T* value, ULONG* returned = nullptr) const {
        return Request(id, KSPROPERTY_TYPE_GET, &parameters, sizeof(P), value, sizeof(T), returned);
    }
    template <typename T>
    NTSTATUS Set(ULONG id, const T& value) const {
        std::vector<uint8_t> copy(sizeof(T));
        std::memcpy(copy.data(), &value, sizeof(T));
        return Request(id, KSPROPERTY_TYPE_SET, nullptr, 0, copy.data(), copy.size(), nullptr);
    }

  private:
    // A source needs a moment to be measured and locked; wait up to two seconds for it.
    void WaitForLock();

    std::unique_ptr<Machine> machine_;
    std::unique_ptr<plat::ks::client::Client> client_;
    plat::ks::client::Handle filter_ = 0;
};

// A failure on the way: the message on standard error, exit status 1.
int Broken(const std::string& message);
// A request the device refused: what and the status's name on standard error, exit status 2.
int Refused(const std::string& what, NTSTATUS status);

// The subcommands that live in files of their own.
int ExpertFlash(const ControlSession& s, const ControlOptions& options, ControlOutput& out);
int TimingCommand(const ControlSession& s, const ControlOptions& options, ControlOutput& out);

}  // namespace qncap
