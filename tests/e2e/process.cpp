/*
 * Runs a program with chosen streams, environment, limits and user, and gathers its output until
 * both pipes reach their end, then waits for it and records its exit code or signal. Argument and
 * environment arrays are built before the fork, so the child branch only rearranges descriptors
 * and process state up to execve; a checked setup step that fails exits with 126, a failed exec
 * with 127. A separate thread feeds stdin while the parent polls, so that large input and large
 * output cannot block each other. The TempDir methods manage the scratch folder and files for such
 * runs.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace feteroll::e2e {

namespace fs = std::filesystem;

namespace {

// The child's environment: the test's, with the options' variables added or
// replaced. Made before the fork: the child may only make system calls.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // With HOME in the options, the inherited HOME entry is skipped here and the option's is
    // appended below, so the child does not get both.
    if (std::none_of(options.Env.begin(), options.Env.end(), [&](const auto& kv) { return kv.first == key; })) {
      env.push_back(entry);
    }
  }
  for (const auto& [key, value] : options.Env) {
    env.push_back(key + "=" + value);
  }
  return env;
}

// The pointers lead into `texts`, which must outlive them unchanged; execve finds the end by the
// closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  p.reserve(texts.size());
  for (std::string& t : texts) {
    p.push_back(t.data());
  }
  p.push_back(nullptr);
  return p;
}

// Opens a file for one of the child's console streams onto descriptor `to`.
void Redirect(const std::optional<std::string>& path, bool append, int to) {
  if (path) {
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0 || ::dup2(fd, to) < 0) {
      ::_exit(126);
    }
  }
}

// Writes the bytes into the pipe and closes it; a reader that has gone
// makes the write fail (EPIPE) instead of signalling the test process.
void Feed(int fd, const std::string& bytes) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // A write may take only part: of 100 bytes, 60 taken leaves `at` at 60 and the next write offers
  // 40.
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

RunResult RunChild(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  int out[2];
  int err[2];
  int in[2] = {-1, -1};
  // Close-on-exec drops the original pipe ends, while the dup2 copies survive. A child that kept
  // in[1] would never see its input end.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || (options.Input && ::pipe2(in, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> argTexts = {program};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = ChildEnvironment(options);
  const std::vector<char*> argv = Pointers(argTexts);
  const std::vector<char*> envp = Pointers(envTexts);
  std::string cwd = options.Cwd.value_or("");
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork");
  }
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    // Stdout gets its final target before stderr copies it, so StdoutPath with StderrToStdout
    // sends both to the file.
    Redirect(options.StdoutPath, options.Append, STDOUT_FILENO);
    ::dup2(options.StderrToStdout ? STDOUT_FILENO : err[1], STDERR_FILENO);
    Redirect(options.StderrPath, options.Append, STDERR_FILENO);
    const int input = options.Input ? in[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across an exec, hence the reset; SIGKILL and SIGSTOP refuse it,
    // which does no harm.
    for (int sig = 1; sig < NSIG; ++sig) {
      ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : options.Ignored) {
      ::signal(sig, SIG_IGN);
    }
    for (const auto& [resource, value] : options.Limits) {
      const struct rlimit limit { value, value };
      if (::setrlimit(resource, &limit) != 0) {
        ::_exit(126);
      }
    }
    if (options.Uid) {
      const uid_t id = *options.Uid;
      // Groups go first, since giving up the user id also gives up the right to change them.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) {
        ::_exit(126);
      }
    }
    // A folder at a path longer than the system takes at once is entered a
    // step at a time.
    if (!cwd.empty() && cwd[0] == '/' && ::chdir("/") != 0) {
      ::_exit(126);
    }
    // Each slash is overwritten to end the step's name, so `last` is read before that. "/a//b"
    // enters a, then b; empty steps are skipped.
    for (char* step = cwd.data(); *step != '\0';) {
      char* end = step;
      while (*end != '\0' && *end != '/') {
        ++end;
      }
      const bool last = *end == '\0';
      *end = '\0';
      if (end != step && ::chdir(step) != 0) {
        ::_exit(126);
      }
      step = last ? end : end + 1;
    }
    // Closed after the opens above, which could otherwise take the freed numbers.
    for (const int fd : options.Closed) {
      ::close(fd);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::thread feeder;
  if (options.Input) {
    ::close(in[0]);
    feeder = std::thread(Feed, in[1], std::cref(*options.Input));
  }
  RunResult result;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  if (options.OnOutput) {
    options.OnOutput(pid, result.Out);
  }
  // End of file comes only when every write end is closed, the parent's own copies included.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(fds[i].fd);
          // poll skips a negative descriptor.
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
          if (i == 0 && options.OnOutput) {
            options.OnOutput(pid, result.Out);
          }
        }
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Joined after the wait: a feeder stuck on a full pipe is released when the last reader is gone.
  if (feeder.joinable()) {
    feeder.join();
  }
  if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
  return result;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "feteroll-e2e-XXXXXX").string();
  // mkdtemp fills in the X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away the folder's permissions, without which its entries cannot be
  // removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::Put(const std::string& name, const std::string& bytes) {
  std::string path = Path(name);
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::string TempDir::Get(const std::string& path) {
  // Reads to the end without asking for a size; a file that cannot be opened gives an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace feteroll::e2e
