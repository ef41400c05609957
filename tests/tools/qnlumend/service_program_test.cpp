// qnlumend run as a program on the real clock with qncap as its client: the same commands give
// the same results through the service as in qncap's own process, a client killed mid-watch
// leaves the service serving, and SIGTERM stops it cleanly. Waits are bounded and poll; nothing
// here measures time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qnlumend::test {
namespace {

using qncap::test::ProgramResult;
using qncap::test::RunQncap;
using qncap::test::ScratchDir;

// A child process with its standard error in a file.
pid_t Spawn(const std::vector<std::string>& args, const std::string& errFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (freopen(errFile.c_str(), "w", stderr) == nullptr || !freopen("/dev/null", "w", stdout))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Polls `done` every 20 ms for up to 20 s of wall time.
template <typename Done>
bool Eventually(Done done) {
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class ServiceProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        socket_ = dir_.Path("host.sock");
        log_ = dir_.Path("host.log");
        Start();
    }
    void Start() {
        unlink(log_.c_str());  // the last run's "serving" must not count
        pid_ = Spawn({QNLUMEND_PROGRAM, "--foreground", "--board", "kauri", "--source",
                      "0:hdmi:1280x720p60", "--socket", socket_, "--state", dir_.Path("state")},
                     log_);
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(Eventually([&] { return ReadText(log_).find("serving") != std::string::npos; }))
            << ReadText(log_);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Stops the service with SIGTERM; its exit status.
    int Terminate() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ProgramResult ThroughHost(std::vector<std::string> args) {
        args.push_back("--host");
        args.push_back(socket_);
        return RunQncap(args);
    }

    ScratchDir dir_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = 0;
};

TEST_F(ServiceProgramTest, TheSameCommandsGiveTheSameResults) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", "--board", "kauri", "--json"},
        {"inputs", "--board", "kauri"},
        {"expert", "reg", "8", "--board", "kauri"},  // refused to a user either way
        {"proc", "--stream", "preview", "deinterlace=7", "--board", "kauri"},
    };
    for (const auto& command : commands) {
        const ProgramResult here = RunQncap(command);
        const ProgramResult there = ThroughHost(command);
        EXPECT_EQ(there.status, here.status) << command[0] << there.err;
        EXPECT_EQ(there.out, here.out) << command[0];
        EXPECT_EQ(there.err, here.err) << command[0];
    }
    // The service's source as qncap's own: the same status once the input has locked.
    const ProgramResult here =
        RunQncap({"status", "--board", "kauri", "--source", "hdmi:1280x720p60"});
    ASSERT_EQ(here.status, 0) << here.err;
    ProgramResult there;
    EXPECT_TRUE(Eventually([&] {
        there = ThroughHost({"status", "--board", "kauri"});
        return there.out.find("state: locked") != std::string::npos;
    })) << there.out
        << there.err;
    EXPECT_EQ(there.out, here.out);

    // A source cannot be changed from a client.
    const ProgramResult refused =
        ThroughHost({"status", "--board", "kauri", "--source", "hdmi:1920x1080p60"});
    EXPECT_EQ(refused.status, 1);
}

TEST_F(ServiceProgramTest, AKilledClientLeavesTheServiceServingAndSigtermStopsIt) {
    const pid_t watcher = Spawn({QNCAP_PROGRAM, "status", "--board", "kauri", "--watch",
                                 "--updates", "1000", "--host", socket_},
                                dir_.Path("watch.log"));
    ASSERT_GT(watcher, 0);
    ASSERT_TRUE(Eventually([&] {
        return ReadText(log_).find("client 1 connected") != std::string::npos;
    })) << ReadText(log_);
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    EXPECT_TRUE(Eventually([&] {
        return ReadText(log_).find("client 1 disconnected") != std::string::npos;
    })) << ReadText(log_);
    const ProgramResult info = ThroughHost({"info", "--board", "kauri"});
    EXPECT_EQ(info.status, 0) << info.err;

    EXPECT_EQ(Terminate(), 0) << ReadText(log_);
    EXPECT_FALSE(Exists(socket_));
    EXPECT_NE(ReadText(log_).find("stopping"), std::string::npos);
    // With no service, qncap asked for one says so.
    const ProgramResult gone = ThroughHost({"info", "--board", "kauri"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("no device host"), std::string::npos) << gone.err;
}

// What a client changes is in the state directory when the service comes back.
TEST_F(ServiceProgramTest, SettingsSurviveARestart) {
    ProgramResult r = ThroughHost({"inputs", "--board", "kauri"});
    ASSERT_NE(r.out.find("scan: on"), std::string::npos) << r.out << r.err;
    r = ThroughHost({"scan", "off", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Terminate(), 0) << ReadText(log_);
    Start();
    r = ThroughHost({"inputs", "--board", "kauri"});
    EXPECT_NE(r.out.find("scan: off"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace qnlumend::test
