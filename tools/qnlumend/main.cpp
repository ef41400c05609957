// qnlumend: hosts simulated boards and the driver on the real clock and serves clients on a
// local socket.
//
//   qnlumend --board kauri [--source CHANNEL:SOURCE]... [--board ...] [--state DIR]
//            [--socket PATH] [--admin-group GROUP] [--foreground] [--config FILE]
//            [--tcp-port PORT --tcp-token FILE]
//
// --tcp-port also serves clients that cannot use a local socket (Windows programs under Wine)
// on the loopback interface; each must present the token kept in FILE, a file that only the
// service's user can read, and is an ordinary user however it asks.
// A config file holds the same options, one a line without the dashes ("board kauri",
// "source 0:hdmi:1920x1080p60"); '#' starts a comment. SIGTERM or SIGINT stops the service:
// every client's pins stop, the devices are removed (the driver keeps its settings in the
// registry, which the state directory holds) and the socket goes.
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/machine.h"
#include "tools/qnlumend/device_host.h"

namespace {

constexpr const char* kDefaultSocket = "/run/qnlumend.sock";

struct BoardLine {
    std::string name;
    std::vector<std::pair<unsigned, std::string>> sources;  // channel, source text
};

struct Options {
    std::vector<BoardLine> boards;
    std::string state;
    std::string socket = kDefaultSocket;
    std::string adminGroup;
    std::string tcpPort;
    std::string tcpToken;
    bool foreground = false;
};

bool Apply(const std::string& key, const std::string* value, Options* o, std::string* error) {
    auto need = [&] {
        if (value == nullptr)
            *error = "--" + key + " takes a value";
        return value != nullptr;
    };
    if (key == "foreground") {
        o->foreground = true;
    } else if (key == "board") {
        if (!need())
            return false;
        o->boards.push_back({*value, {}});
    } else if (key == "source") {
        if (!need())
            return false;
        const size_t colon = value->find(':');
        if (o->boards.empty() || colon == std::string::npos || colon == 0) {
            *error = "--source takes CHANNEL:SOURCE after its --board";
            return false;
        }
        const std::string channel = value->substr(0, colon);
        if (channel.find_first_not_of("0123456789") != std::string::npos || channel.size() > 2) {
            *error = "--source takes CHANNEL:SOURCE after its --board";
            return false;
        }
        o->boards.back().sources.emplace_back(std::stoul(channel), value->substr(colon + 1));
    } else if (key == "state" || key == "socket" || key == "admin-group" || key == "tcp-port" ||
               key == "tcp-token") {
        if (!need())
            return false;
        (key == "state"         ? o->state
         : key == "socket"      ? o->socket
         : key == "admin-group" ? o->adminGroup
         : key == "tcp-port"    ? o->tcpPort
                                : o->tcpToken) = *value;
    } else if (key != "config") {
        *error = "unknown option --" + key;
        return false;
    }
    return true;
}

bool ReadConfig(const std::string& path, Options* o, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
        const size_t space = line.find_first_of(" \t");
        const std::string key = line.substr(0, space);
        std::string value;
        if (space != std::string::npos)
            value = line.substr(line.find_first_not_of(" \t", space));
        if (key == "config" || !Apply(key, space == std::string::npos ? nullptr : &value, o, error))
            return false;
    }
    return true;
}

bool Parse(int argc, char** argv, Options* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            *error = "unexpected '" + arg + "'";
            return false;
        }
        const std::string key = arg.substr(2);
        const bool flag = key == "foreground";
        const std::string* value = nullptr;
        std::string text;
        if (!flag && i + 1 < argc) {
            text = argv[++i];
            value = &text;
        }
        if (key == "config" && value != nullptr && !ReadConfig(*value, o, error))
            return false;
        if (!Apply(key, value, o, error))
            return false;
    }
    if (o->boards.empty()) {
        *error = "no --board";
        return false;
    }
    if (o->tcpPort.empty() != o->tcpToken.empty() ||
        o->tcpPort.find_first_not_of("0123456789") != std::string::npos || o->tcpPort.size() > 5 ||
        (!o->tcpPort.empty() && std::stoul(o->tcpPort) > 65535)) {
        *error = "--tcp-port takes a port and goes with --tcp-token";
        return false;
    }
    return true;
}

void Log(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "%s qnlumend: %s\n", stamp, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!Parse(argc, argv, &options, &error)) {
        std::fprintf(stderr, "qnlumend: %s\n", error.c_str());
        return 2;
    }
    // Signals are taken by sigwait below, so every thread started from here on blocks them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    plat::clock::UseRealClock();
    if (!options.state.empty() && !NT_SUCCESS(plat::registry::OpenStateDirectory(options.state))) {
        std::fprintf(stderr, "qnlumend: cannot open the state directory %s\n",
                     options.state.c_str());
        return 1;
    }
    qnlumend::HostOptions hostOptions;
    if (!options.adminGroup.empty()) {
        const group* g = getgrnam(options.adminGroup.c_str());
        if (g == nullptr) {
            std::fprintf(stderr, "qnlumend: no group %s\n", options.adminGroup.c_str());
            return 2;
        }
        hostOptions.administratorGroup = g->gr_gid;
    }
    if (options.foreground)
        hostOptions.log = Log;

    std::vector<std::unique_ptr<qncap::Machine>> machines;
    for (const BoardLine& b : options.boards) {
        const auto presets = qncap::SelectBoards(&b.name, &error);
        if (presets.empty()) {
            std::fprintf(stderr, "qnlumend: %s\n", error.c_str());
            return 2;
        }
        std::vector<size_t> functions(presets[0]->functions);
        std::iota(functions.begin(), functions.end(), size_t{0});
        auto machine = qncap::Machine::Start(*presets[0], functions, &error);
        if (!machine) {
            std::fprintf(stderr, "qnlumend: %s: %s\n", b.name.c_str(), error.c_str());
            return 1;
        }
        for (const auto& [channel, text] : b.sources) {
            const auto place = qncap::PlaceChannel(*presets[0], channel);
            const auto source = qncap::ParseSource(text, &error);
            if (!place || !source) {
                std::fprintf(stderr, "qnlumend: --source %u:%s: %s\n", channel, text.c_str(),
                             place ? error.c_str() : "no such channel");
                return 2;
            }
            error = machine->AttachSource(*place, *source);
            if (!error.empty()) {
                std::fprintf(stderr, "qnlumend: %s\n", error.c_str());
                return 1;
            }
        }
        machines.push_back(std::move(machine));
    }

    qnlumend::DeviceHost host(hostOptions);
    if (!options.tcpPort.empty() &&
        !host.ListenTcp(static_cast<uint16_t>(std::stoul(options.tcpPort)), options.tcpToken,
                        &error)) {
        std::fprintf(stderr, "qnlumend: %s\n", error.c_str());
        return 1;
    }
    if (!host.Listen(options.socket, &error)) {
        std::fprintf(stderr, "qnlumend: %s\n", error.c_str());
        return 1;
    }
    if (options.foreground)
        Log("serving " + options.socket);
    int signal = 0;
    sigwait(&stop, &signal);
    if (options.foreground)
        Log("stopping");
    host.Stop();  // every client's pins stop and their handles close; the socket goes
    int status = 0;
    // Last in, first out: each machine counts what the driver holds against what was held when
    // it came up.
    for (auto it = machines.rbegin(); it != machines.rend(); ++it) {
        const std::string left = (*it)->Shutdown();
        if (!left.empty()) {
            std::fprintf(stderr, "qnlumend: the driver left behind: %s\n", left.c_str());
            status = 1;
        }
    }
    return status;
}
