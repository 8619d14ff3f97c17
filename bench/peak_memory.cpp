// feteroll-bench-rss: runs a program and prints its peak resident memory.
//
//   feteroll-bench-rss PROGRAM [ARGS...]
//
// The kernel counts the memory a process held before it started another
// program into that program's peak, so a benchmark that starts its children
// itself would see its own memory in every child's figure. This small
// program starts the child instead: standard output to /dev/null, and the
// child's peak (ru_maxrss, KiB) on standard output once it has ended; exits
// 1 when the child does not end with status 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: feteroll-bench-rss PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    std::perror("feteroll-bench-rss");
    return 1;
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
