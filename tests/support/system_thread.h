// Starting a system thread from a test and waiting for it to end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/kernel/thread.h"

namespace qn::test {

// Runs a callable on a kernel system thread and holds a reference to the thread object, so that a
// test can wait on it through Join. Join drops the reference and clears the pointer, which makes a
// second call return at once. The destructor joins too, so whatever the callable captures by
// reference must outlive this object.
class SystemThread {
  public:
    explicit SystemThread(std::function<void()> body)
        : body_(std::make_unique<std::function<void()>>(std::move(body))) {
        HANDLE handle = nullptr;
        EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &Run,
                                       body_.get()),
                  STATUS_SUCCESS);
        EXPECT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode,
                                            reinterpret_cast<PVOID*>(&thread_), nullptr),
                  STATUS_SUCCESS);
        ZwClose(handle);
    }
    ~SystemThread() { Join(); }
    SystemThread(const SystemThread&) = delete;
    SystemThread& operator=(const SystemThread&) = delete;

    void Join() {
        if (thread_ == nullptr)
            return;
        KeWaitForSingleObject(thread_, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(thread_);
        thread_ = nullptr;
    }
    PKTHREAD Thread() const { return thread_; }

  private:
    static void Run(PVOID context) { (*static_cast<std::function<void()>*>(context))(); }
    // Run receives the raw pointer, so the callable must stay alive until the thread ends.
    std::unique_ptr<std::function<void()>> body_;
    PKTHREAD thread_ = nullptr;
};

}  // namespace qn::test
