// The command mailbox: refused while no thread serves it, served one command at a time by a
// thread when one does, and never leaving a poster waiting when the thread stops.
#include "driver/core/service/device_command_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/system_thread.h"

namespace {

using plat::clock::kMillisecond;

constexpr ULONG kEndCommand = 0;
constexpr ULONG kRefusedCommand = 12;

class DeviceCommandMailboxTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        mailbox_.Initialize();
    }

    // A service thread: runs commands until the end command, then stops serving. Each command
    // reports Value x 2 back in Length; one code is refused.
    std::unique_ptr<qn::test::SystemThread> StartServer() {
        mailbox_.StartServing();
        return std::make_unique<qn::test::SystemThread>([this] {
            for (;;) {
                KeWaitForSingleObject(mailbox_.RequestEvent(), Executive, KernelMode, FALSE,
                                      nullptr);
                MailboxCommand command;
                if (!mailbox_.TakeCommand(&command))
                    continue;
                if (++running_ != 1)
                    overlapped_ = true;
                plat::clock::SleepFor(kMillisecond);  // let other posters try to get in
                codes_.push_back(command.Code);
                command.Length = command.Value * 2;
                --running_;
                mailbox_.CompleteCommand(command, command.Code == kRefusedCommand
                                                      ? STATUS_INVALID_PARAMETER
                                                      : STATUS_SUCCESS);
                if (command.Code == kEndCommand)
                    break;
            }
            mailbox_.StopServing();
        });
    }

    DeviceCommandMailbox mailbox_;
    std::vector<ULONG> codes_;  // touched by the server thread only until it is joined
    std::atomic<int> running_{0};
    std::atomic<bool> overlapped_{false};
};

TEST_F(DeviceCommandMailboxTest, PostingWithoutAServiceThreadFailsAtOnce) {
    const int64_t before = plat::clock::Now();
    EXPECT_EQ(mailbox_.PostCommand(4, nullptr, 0, 1), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(plat::clock::Now(), before);
    EXPECT_EQ(KeReadStateEvent(mailbox_.RequestEvent()), 0) << "nothing was posted";
}

TEST_F(DeviceCommandMailboxTest, ServiceThreadRunsEachCommandAndReportsBack) {
    auto server = StartServer();
    MailboxCommand command{14, nullptr, 0, 21};
    EXPECT_EQ(mailbox_.PostCommand(command), STATUS_SUCCESS);
    EXPECT_EQ(command.Length, 42u);
    EXPECT_EQ(mailbox_.PostCommand(kRefusedCommand, nullptr, 27, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mailbox_.PostCommand(kEndCommand), STATUS_SUCCESS);
    server->Join();
    EXPECT_EQ(codes_, (std::vector<ULONG>{14, kRefusedCommand, kEndCommand}));
    EXPECT_FALSE(mailbox_.IsServing());
    EXPECT_EQ(mailbox_.PostCommand(4), STATUS_DEVICE_NOT_READY) << "the thread has stopped";
}

TEST_F(DeviceCommandMailboxTest, PostersTakeTurns) {
    auto server = StartServer();
    std::atomic<int> mismatches{0};
    {
        std::vector<std::unique_ptr<qn::test::SystemThread>> posters;
        for (ULONG t = 0; t < 3; ++t) {
            posters.push_back(std::make_unique<qn::test::SystemThread>([&, t] {
                for (ULONG i = 0; i < 20; ++i) {
                    MailboxCommand command{5, nullptr, 0, t * 1000 + i};
                    if (mailbox_.PostCommand(command) != STATUS_SUCCESS ||
                        command.Length != command.Value * 2) {
                        ++mismatches;
                    }
                }
            }));
        }
    }
    EXPECT_EQ(mailbox_.PostCommand(kEndCommand), STATUS_SUCCESS);
    server->Join();
    EXPECT_EQ(mismatches, 0) << "a poster got another's result";
    EXPECT_FALSE(overlapped_);
    EXPECT_EQ(codes_.size(), 61u);
}

TEST_F(DeviceCommandMailboxTest, StoppingAnswersACommandNobodyTook) {
    mailbox_.StartServing();  // as a creator does just before the thread starts
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    qn::test::SystemThread poster([&] { result = mailbox_.PostCommand(6, nullptr, 0, 2); });
    plat::clock::SleepFor(10 * kMillisecond);
    EXPECT_EQ(result, STATUS_PENDING) << "the poster waits while the mailbox is served";
    mailbox_.StopServing();  // the thread never started
    poster.Join();
    EXPECT_EQ(result, STATUS_DEVICE_NOT_READY);
    MailboxCommand command;
    EXPECT_FALSE(mailbox_.TakeCommand(&command)) << "the answered command is gone";
}

}  // namespace
