#include "e2e/fed_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>

namespace feteroll::e2e {

FedFifo::FedFifo(const std::string& path, std::string bytes, bool hold) : path_(path), released_(!hold) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo " + path);
  }
  if (!hold) {
    release_.set_value();
  }
  feeder_ = std::thread(&FedFifo::Feed, this, std::move(bytes), release_.get_future());
}

FedFifo::~FedFifo() {
  Release();
  // Opened for reading and writing, it never waits, and it lets a feeder
  // waiting for a reader go on.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  std::array<char, 4096> sink{};
  while (!done_) {
    if (::read(fd, sink.data(), sink.size()) <= 0) {
      std::this_thread::yield();
    }
  }
  feeder_.join();
  ::close(fd);
}

void FedFifo::Release() {
  if (!released_) {
    released_ = true;
    release_.set_value();
  }
}

void FedFifo::Feed(const std::string& bytes, std::future<void> released) {
  // A run that stops reading fails the write (EPIPE) rather than
  // signalling the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) {
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  released.wait();
  ::close(fd);
  done_ = true;
}

}  // namespace feteroll::e2e
