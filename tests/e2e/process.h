// Runs a program as a child process for the end-to-end tests and collects
// what it printed and how it ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace feteroll::e2e {

// The child starts with every signal at its default action and none blocked,
// whatever the test process does with them, and then gets these changes.
// Every member has its default, so that a designated initializer may name
// only the changes it makes.
struct RunOptions {
  std::vector<std::pair<std::string, std::string>> Env{};  // added to the environment
  std::optional<std::string> StdoutPath{};                 // stdout to this file instead of a pipe (`>`)
  std::optional<std::string> StderrPath{};                 // stderr likewise (`2>`)
  bool Append = false;                                     // both files opened to append (`>>`, `2>>`)
  bool StderrToStdout = false;                             // stderr is stdout (`2>&1`)
  std::optional<std::string> Input{};                      // stdin: a pipe that carries these bytes
  std::vector<std::pair<int, rlim_t>> Limits{};            // resource limits (RLIMIT_*), soft and hard
  std::vector<int> Ignored{};                              // signals ignored, as `trap '' SIG` does
  std::vector<int> Closed{};                               // standard descriptors closed, as `2>&-` does
  std::optional<uid_t> Uid{};                              // run as this user (and group)
  std::optional<std::string> Cwd{};                        // run in this folder (its path may be of any length)
  // Called once the child runs, with its pid and the stdout seen so far
  // whenever more arrives; for signalling it mid-run.
  std::function<void(pid_t, const std::string&)> OnOutput{};
};

struct RunResult {
  int ExitCode = -1;  // -1 when killed by a signal
  int Signal = 0;
  std::string Out;
  std::string Err;
};

RunResult RunChild(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string Path(const std::string& name) const { return (path_ / name).string(); }
  // Writes the bytes to `name` in the folder; its path.
  std::string Put(const std::string& name, const std::string& bytes);
  static std::string Get(const std::string& path);
  // Names of the entries, sorted.
  [[nodiscard]] std::vector<std::string> Entries() const;
  // The folder itself.
  [[nodiscard]] const std::filesystem::path& Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace feteroll::e2e
