// What flows through a transfer engine: lines of bytes. An engine that writes host memory pulls
// them from a source (a processing output, or a test); the engine that reads host memory hands
// them to a sink (the upload window). A line is the unit the producer emits: a packed picture
// line, or one plane line of a planar picture.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace qn::sim {

class TransferSource {
  public:
    enum class Next {
        Line,  // `line` holds the next line; it stays valid until the next call
        Wait,  // nothing more yet: the producer calls the engine's Pump when there is
        End,   // the stream is over
    };
    virtual ~TransferSource() = default;
    virtual Next NextLine(std::span<const uint8_t>* line) = 0;
};

class TransferSink {
  public:
    virtual ~TransferSink() = default;
    // The bytes of one group of lines, as the program ended it.
    virtual void Line(std::span<const uint8_t> bytes) = 0;
};

// A source of lines pushed ahead of time: what a producer has emitted and the engine has not yet
// taken. After Finish, the stream ends once the queue is empty.
class LineQueueSource : public TransferSource {
  public:
    void Push(std::vector<uint8_t> line) { queue_.push_back(std::move(line)); }
    void Finish() { finished_ = true; }
    size_t Queued() const { return queue_.size(); }

    Next NextLine(std::span<const uint8_t>* line) override {
        if (queue_.empty())
            return finished_ ? Next::End : Next::Wait;
        current_ = std::move(queue_.front());
        queue_.pop_front();
        *line = current_;
        return Next::Line;
    }

  private:
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<uint8_t> current_;
    bool finished_ = false;
};

}  // namespace qn::sim
