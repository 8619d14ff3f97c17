// A FIFO that a thread of the test feeds to the run that reads it.
#pragma once

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace feteroll::e2e {

// Made at `path`, it is fed `bytes` and then, when held, nothing more until
// Release, so the run waits in its read. Whatever no run read is drained at
// the end, so the thread never stays blocked, not even when no run opened
// the FIFO.
class FedFifo {
 public:
  FedFifo(const std::string& path, std::string bytes, bool hold = false);
  ~FedFifo();
  FedFifo(const FedFifo&) = delete;
  FedFifo& operator=(const FedFifo&) = delete;
  FedFifo(FedFifo&&) = delete;
  FedFifo& operator=(FedFifo&&) = delete;
  // Lets a held FIFO come to its end.
  void Release();

 private:
  void Feed(const std::string& bytes, std::future<void> released);

  std::string path_;
  bool released_;
  std::promise<void> release_;
  std::atomic<bool> done_ = false;
  std::thread feeder_;
};

}  // namespace feteroll::e2e
