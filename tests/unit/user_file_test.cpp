// The user-file reader: blocks of whole records, parts that join in file
// order, streams, short tails and files that shrink while they are read.
#include "runtime/user_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/mapped_window.h"
#include "runtime/stop.h"
#include "unit/file_fixture.h"

namespace feteroll {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = 694;

// Records whose every byte depends on the record's number and its place in
// the record, so a record handed out twice, skipped, cut or out of place shows.
std::string Records(std::size_t count, std::size_t tail = 0) {
  std::string bytes(count * kRecord + tail, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t record = i / kRecord;
    bytes[i] = static_cast<char>((record * 7 + (i % kRecord) * 13 + record / 256) % 251);
  }
  return bytes;
}

// What ReadUserRecords handed out, part by part. Each part has its own
// string, so threads of different parts never touch the same one.
struct Collected {
  explicit Collected(std::size_t parts) : Parts(parts) {}
  std::vector<std::string> Parts;
  std::vector<int> Visits = std::vector<int>(Parts.size(), 0);

  auto Visitor() {
    return [this](std::size_t part, const std::uint8_t* records, std::size_t count) {
      ASSERT_LT(part, Parts.size());
      EXPECT_GT(count, 0U);
      Parts[part].append(reinterpret_cast<const char*>(records), count * kRecord);
      ++Visits[part];
    };
  }
  [[nodiscard]] std::string Joined() const {
    std::string all;
    for (const std::string& part : Parts) {
      all += part;
    }
    return all;
  }
};

using UserFileTest = feteroll::testing::FileTest;

UserFileScan Scan(std::size_t parts, Mapping map = Mapping::Never) { return {parts, map}; }

// Every way a part may read its records.
constexpr Mapping kMappings[] = {Mapping::Never, Mapping::WhileHuge, Mapping::Always};
std::string Name(Mapping map) {
  return map == Mapping::Never ? "copied" : map == Mapping::WhileHuge ? "mapped while huge" : "mapped";
}

TEST_F(UserFileTest, OpenReportsTheErrorNumber) {
  UserFile file;
  EXPECT_EQ(OpenUserFile((dir_ / "missing").string(), file), ENOENT);
  EXPECT_FALSE(file.Fd.IsOpen());
  EXPECT_EQ(OpenUserFile(dir_.string(), file), EISDIR);
  EXPECT_FALSE(file.Fd.IsOpen());
}

TEST_F(UserFileTest, ARegularFileKeepsTheSizeItHadWhenOpened) {
  const std::string path = Put("users.dat", Records(3));
  UserFile file;
  ASSERT_EQ(OpenUserFile(path, file), 0);
  EXPECT_FALSE(file.Stream);
  EXPECT_EQ(file.Size, 3 * kRecord);
  // Records added after the open are not read.
  std::ofstream(path, std::ios::binary | std::ios::app) << Records(2);
  Collected got(1);
  EXPECT_EQ(ReadUserRecords(file, kRecord, Scan(1), got.Visitor()).Error, 0);
  EXPECT_EQ(got.Joined(), Records(3));
  CloseUserFile(file);
  EXPECT_FALSE(file.Fd.IsOpen());
}

// A user file that may only be read is refused, as the database's own tools
// would refuse it; a FIFO too, though it is opened for reading only. As root
// the check runs as another user, since root may write anything.
TEST_F(UserFileTest, AFileThatMayOnlyBeReadIsRefused) {
  const std::string regular = Put("users.dat", Records(1));
  const std::string fifo = (dir_ / "users.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(regular.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          std::_Exit(2);
        }
        std::_Exit(WriteAccessRefused(regular) == EACCES && WriteAccessRefused(fifo) == EACCES &&
                           WriteAccessRefused(dir_.string()) == 0
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every part's records, joined in part order, are the file's records; each
// part is a consecutive range read in order, whatever the number of parts,
// however the records fall on the reader's blocks and windows, and whether
// they are copied or mapped.
TEST_F(UserFileTest, PartsJoinedInFileOrderGiveEveryRecordOnce) {
  struct Case {
    std::size_t Records;
    std::size_t Parts;
  };
  const Case cases[] = {
      {0, 1},     {0, 4},    {1, 1},    {1, 3},     {2, 2},     {187, 1},   {188, 1},
      {189, 1},   {189, 2},  {377, 3},  {1000, 1},  {1000, 2},  {1000, 7},  {3001, 8},
      {3001, 13}, {6045, 1}, {6045, 2}, {10000, 1}, {10000, 2}, {10000, 3}, {10000, 7},
  };
  for (const Mapping map : kMappings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Records) + " records in " + std::to_string(c.Parts) + " parts, " + Name(map));
      const std::string bytes = Records(c.Records);
      UserFile file;
      ASSERT_EQ(OpenUserFile(Put("users.dat", bytes), file), 0);
      EXPECT_EQ(file.Stream, c.Records == 0);  // an empty file is read as a stream: it ends at once
      Collected got(c.Parts);
      EXPECT_EQ(ReadUserRecords(file, kRecord, Scan(c.Parts, map), got.Visitor()).Error, 0);
      EXPECT_EQ(got.Joined(), bytes);
      CloseUserFile(file);
    }
  }
}

// With a short tail every whole record is still handed out, in every part,
// and the read ends in 100, naming the size.
TEST_F(UserFileTest, AShortTailGives100AfterTheWholeRecords) {
  struct Case {
    std::size_t Records;
    std::size_t Tail;
    std::size_t Parts;
  };
  const Case cases[] = {{0, 1, 1},    {0, 693, 3},    {1, 1, 1},     {3, 1, 1},      {5, 100, 1},
                        {1000, 1, 4}, {3001, 693, 8}, {10000, 7, 1}, {10000, 693, 2}};
  for (const Mapping map : kMappings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Records) + " records, " + std::to_string(c.Tail) + " more bytes, " +
                   std::to_string(c.Parts) + " parts, " + Name(map));
      UserFile file;
      ASSERT_EQ(OpenUserFile(Put("short.dat", Records(c.Records, c.Tail)), file), 0);
      Collected got(c.Parts);
      const ScanResult result = ReadUserRecords(file, kRecord, Scan(c.Parts, map), got.Visitor());
      EXPECT_EQ(result.Error, 100);
      EXPECT_EQ(result.Reason, "the user file ends in a short record: " + std::to_string(c.Records * kRecord + c.Tail) +
                                   " bytes is not a whole number of 694-byte records; are the arguments in the right "
                                   "order?");
      EXPECT_EQ(got.Joined(), Records(c.Records));
      CloseUserFile(file);
    }
  }
}

// A file that shrinks after it was opened comes up short: 100, after the
// records read before the cut, which are the first ones of their part. The
// copies see it as a short read, the mappings as SIGBUS, which the stop
// handlers cover (so the mapped runs happen in a process of their own that
// installs them), also where the caller blocks SIGBUS: a reading thread that
// maps takes it all the same.
TEST_F(UserFileTest, AFileThatShrinksWhileItIsReadGives100) {
  const std::size_t records = 10000;
  const std::string bytes = Records(records);
  const std::string shrank = "the user file shrank from " + std::to_string(records * kRecord) + " to " +
                             std::to_string(10 * kRecord) + " bytes while it was read";
  struct Way {
    Mapping Map;
    bool SigbusBlocked;
  };
  for (const Way way : {Way{Mapping::Never, false}, Way{Mapping::Always, false}, Way{Mapping::Always, true}}) {
    const Mapping map = way.Map;
    // One part; three threads; two threads whose parts' tails may be taken over.
    for (const UserFileScan how : {Scan(1, map), Scan(3, map), UserFileScan{4, map, 2}}) {
      const std::size_t parts = how.Parts;
      const std::size_t share = records / (how.Threads == 0 ? parts : how.Threads);  // each thread's first part
      SCOPED_TRACE(std::to_string(parts) + " parts, " + std::to_string(how.Threads) + " threads, " + Name(map) +
                   (way.SigbusBlocked ? ", SIGBUS blocked" : ""));
      const std::string path = Put("users.dat", bytes);
      const auto scan = [&] {
        if (way.SigbusBlocked) {
          sigset_t bus;
          sigemptyset(&bus);
          sigaddset(&bus, SIGBUS);
          EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, &bus, nullptr), 0);
        }
        if (map != Mapping::Never) {
          InstallStopHandlers("feteroll_unit_tests");
        }
        UserFile file;
        EXPECT_EQ(OpenUserFile(path, file), 0);
        Collected got(parts);
        const auto collect = got.Visitor();
        std::once_flag cut;
        const ScanResult result =
            ReadUserRecords(file, kRecord, how, [&](std::size_t part, const std::uint8_t* r, std::size_t n) {
              if (part == 0) {
                std::call_once(cut, [&] { ASSERT_EQ(::truncate(path.c_str(), 10 * kRecord), 0); });
              }
              collect(part, r, n);  // a mapped record past the cut reads as zeros
            });
        CloseUserFile(file);
        EXPECT_EQ(result.Error, 100);
        EXPECT_EQ(result.Reason, shrank);
        // A read in another part that races with the cut may be handed zeros
        // for the pages being cut (the kernel's doing, not the reader's), as
        // a mapping past the cut is: the run ends in 100 all the same, so only
        // whole records are asked of the other parts, and of the first part
        // the records before the cut.
        EXPECT_EQ(got.Parts[0].substr(0, 10 * kRecord), bytes.substr(0, 10 * kRecord));
        if (map == Mapping::Never) {  // copies stop at the cut, with nothing but the file's records
          EXPECT_LT(got.Parts[0].size(), share * kRecord);
          EXPECT_EQ(got.Parts[0], bytes.substr(0, got.Parts[0].size()));
        }
        for (std::size_t part = 0; part < parts; ++part) {
          EXPECT_EQ(got.Parts[part].size() % kRecord, 0U) << "part " << part;
          EXPECT_LE(got.Parts[part].size(), share * kRecord + kRecord) << "part " << part;
        }
        return !::testing::Test::HasFailure();
      };
      if (map == Mapping::Never) {
        scan();
      } else {
        EXPECT_EXIT(std::_Exit(scan() ? 0 : 1), ::testing::ExitedWithCode(0), "");
      }
    }
  }
}

// After windows in small pages a part copies 1, 2, 4 ... 64 windows before it
// tries to map one again, unless its last window is in a huge page: then at
// most 2, as in a file read back from the disk, whose first windows are in
// small pages. A window in a huge page starts the count again.
TEST(MappedWindows, AreTriedAgainSoonerWhereHugePagesLieAhead) {
  struct Case {
    bool HugeAhead;
    std::vector<std::uint64_t> Copied;  // after each window in small pages in a row
  };
  const Case cases[] = {{false, {1, 2, 4, 8, 16, 32, 64, 64}}, {true, {1, 2, 2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HugeAhead ? "huge pages ahead" : "small pages ahead");
    internal::MapRetry retry;
    EXPECT_TRUE(retry.Asks());
    for (const std::uint64_t copied : c.Copied) {
      EXPECT_EQ(retry.InSmallPages(c.HugeAhead), copied);
      EXPECT_FALSE(retry.Asks());  // asked once
    }
    retry.InAHugePage();
    EXPECT_EQ(retry.InSmallPages(!c.HugeAhead), 1U);
    EXPECT_EQ(retry.InSmallPages(!c.HugeAhead), 2U);  // the first answer holds
  }
}

// Windows are mapped only where the stop handler covers SIGBUS: not before
// it is installed, nor when the caller ignores SIGBUS (it stays ignored, and
// the fault of a cut window would end the run all the same).
TEST(MappedWindows, WaitForTheStopHandlerOnSigbus) {
  EXPECT_FALSE(internal::CutWindowsAreCovered());
  EXPECT_EXIT(
      {
        InstallStopHandlers("feteroll_unit_tests");
        std::_Exit(internal::CutWindowsAreCovered() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        std::signal(SIGBUS, SIG_IGN);
        InstallStopHandlers("feteroll_unit_tests");
        std::_Exit(internal::CutWindowsAreCovered() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The SIGBUS handler tells a cut file from a page the system could not read
// by where the page lies: past the file's end now, the file was cut (100 at
// the scan's end); inside it, the read failed (EIO). Either way the rest of
// the window reads as zeros; a fault outside the thread's window, or of
// another kind, is not the scan's to cover.
TEST_F(UserFileTest, ASigbusInAWindowIsACutPastTheEndAndAFailedReadInside) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::string path = Put("users.dat", "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(2 * internal::kWindowBytes)), 0);
  UserFile file;
  ASSERT_EQ(OpenUserFile(path, file), 0);
  const auto fault = [&](const std::uint8_t* at, int code = BUS_ADRERR) {
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = code;
    info.si_addr = const_cast<std::uint8_t*>(at);
    return internal::CoverCutWindow(info);
  };
  {
    internal::WindowArea area(page);
    ASSERT_TRUE(area.Reserve());
    const std::uint8_t* window = area.Map(file.Fd.Get(), 0, internal::kWindowBytes + page);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(fault(window + internal::kWindowBytes + page));  // past the window
    EXPECT_FALSE(fault(window + page, BUS_ADRALN));
    EXPECT_EQ(internal::WindowArea::Fault(), internal::WindowFault::None);
    EXPECT_TRUE(fault(window + 3 * page + 5));
    EXPECT_EQ(internal::WindowArea::Fault(), internal::WindowFault::ReadFailed);
    EXPECT_EQ(window[internal::kWindowBytes - 1], 0);
  }
  internal::WindowArea area(page);
  ASSERT_TRUE(area.Reserve());
  EXPECT_EQ(internal::WindowArea::Fault(), internal::WindowFault::None);
  const std::uint8_t* window = area.Map(file.Fd.Get(), internal::kWindowBytes, internal::kWindowBytes);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(internal::kWindowBytes + 2 * page)), 0);
  EXPECT_TRUE(fault(window + 2 * page));
  EXPECT_EQ(internal::WindowArea::Fault(), internal::WindowFault::Cut);
  CloseUserFile(file);
}

// Cut after its last block was read, but before the scan ended: every read
// was whole, and still the file the records came from is no longer there.
TEST_F(UserFileTest, AFileCutAfterItsLastReadGives100) {
  for (const UserFileScan how : {Scan(1), Scan(3), UserFileScan{4, Mapping::Never, 2}}) {
    SCOPED_TRACE(std::to_string(how.Parts) + " parts, " + std::to_string(how.Threads) + " threads");
    const std::size_t records = 3000;
    const std::string path = Put("users.dat", Records(records));
    UserFile file;
    ASSERT_EQ(OpenUserFile(path, file), 0);
    std::atomic<std::size_t> seen{0};
    const ScanResult result = ReadUserRecords(file, kRecord, how, [&](std::size_t, const std::uint8_t*, std::size_t n) {
      if (seen += n; seen == records) {
        ASSERT_EQ(::truncate(path.c_str(), 10 * kRecord), 0);
      }
    });
    EXPECT_EQ(result.Error, 100);
    EXPECT_EQ(result.Reason, "the user file shrank from " + std::to_string(records * kRecord) + " to " +
                                 std::to_string(10 * kRecord) + " bytes while it was read");
    CloseUserFile(file);
  }
}

// A pipe or a FIFO is read to its end, as one part, whatever the writes'
// sizes; a partial record at its end gives 100.
TEST_F(UserFileTest, AStreamIsReadToItsEnd) {
  struct Case {
    const char* Kind;
    std::size_t Records;
    std::size_t Tail;
    int Result;
  };
  const Case cases[] = {{"pipe", 0, 0, 0},      {"pipe", 1, 0, 0},    {"pipe", 1000, 0, 0},
                        {"pipe", 1000, 5, 100}, {"fifo", 1000, 0, 0}, {"fifo", 3, 693, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + ", " + std::to_string(c.Records) + " records and " + std::to_string(c.Tail) +
                 " bytes");
    const std::string bytes = Records(c.Records, c.Tail);
    std::string name;
    int writeEnd = -1;
    int readEnd = -1;
    if (std::string(c.Kind) == "pipe") {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      readEnd = fds[0];
      writeEnd = fds[1];
      name = "/dev/fd/" + std::to_string(readEnd);  // as a process substitution names it
    } else {
      name = (dir_ / "users.fifo").string();
      fs::remove(name);
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    }
    std::jthread writer([&] {
      const int fd = writeEnd >= 0 ? writeEnd : ::open(name.c_str(), O_WRONLY);
      // Writes that end inside records.
      for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
        if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) {
          ADD_FAILURE() << "write: " << std::strerror(errno);
          break;
        }
      }
      ::close(fd);
    });
    UserFile file;
    ASSERT_EQ(OpenUserFile(name, file), 0);
    if (readEnd >= 0) {
      ::close(readEnd);
    }
    EXPECT_TRUE(file.Stream);
    EXPECT_EQ(PlanUserFileScan(file, kRecord).Parts, 1U);
    Collected got(1);
    EXPECT_EQ(ReadUserRecords(file, kRecord, Scan(4, Mapping::Always), got.Visitor()).Error, c.Result);
    EXPECT_EQ(got.Joined(), Records(c.Records));
    CloseUserFile(file);
  }
}

// A file of /proc says it holds 0 bytes, yet reading it gives its data: it
// is read to its end as a stream is.
TEST_F(UserFileTest, AFileWhoseSizeReadsAsZeroIsReadToItsEnd) {
  const std::string path = "/proc/self/cmdline";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0U);
  UserFile file;
  ASSERT_EQ(OpenUserFile(path, file), 0);
  EXPECT_TRUE(file.Stream);
  std::string got;
  const ScanResult result = ReadUserRecords(file, 1, Scan(1), [&](std::size_t, const std::uint8_t* r, std::size_t n) {
    got.append(reinterpret_cast<const char*>(r), n);
  });
  EXPECT_EQ(result.Error, 0);
  EXPECT_EQ(got, bytes);
  CloseUserFile(file);
}

// The scan, asked from a thread that runs on `cpus` CPUs only.
UserFileScan ScanOn(std::size_t cpus, const UserFile& file) {
  UserFileScan scan;
  std::jthread([&] {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, left = static_cast<int>(cpus); cpu < CPU_SETSIZE && left > 0; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        --left;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    scan = PlanUserFileScan(file, kRecord);
  }).join();
  return scan;
}

// A large file is read by one thread per core the process may run on, two
// parts a thread; a small one, and any file on one core, is read as one part
// with no thread. Where a large file is read by at most two threads, they map
// the windows that huge pages hold; a small file is copied.
TEST_F(UserFileTest, ThreadsFollowTheSizeAndTheCores) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const auto cores = static_cast<std::size_t>(CPU_COUNT(&all));

  const std::string small = Put("small.dat", Records(10000));
  const std::string large = (dir_ / "large.dat").string();
  std::ofstream(large).close();
  ASSERT_EQ(::truncate(large.c_str(), 1'000'000 * static_cast<off_t>(kRecord)), 0);  // sparse: no disk used
  UserFile smallFile;
  UserFile largeFile;
  ASSERT_EQ(OpenUserFile(small, smallFile), 0);
  ASSERT_EQ(OpenUserFile(large, largeFile), 0);

  struct Case {
    std::size_t Cores;
    const UserFile& File;
    std::size_t Threads;
    std::size_t Parts;
    Mapping Map;
  };
  const Case cases[] = {
      {cores, smallFile, 0, 1, Mapping::Never}, {1, largeFile, 1, 1, Mapping::WhileHuge},
      {2, largeFile, 2, 4, Mapping::WhileHuge}, {3, largeFile, 3, 6, Mapping::Never},
      {12, largeFile, 12, 24, Mapping::Never},  {cores, largeFile, std::min<std::size_t>(cores, 12), 0, Mapping::Never},
  };
  for (const Case& c : cases) {
    if (c.Cores > cores) {
      continue;
    }
    SCOPED_TRACE(std::to_string(c.Cores) + " cores, " + std::to_string(c.File.Size) + " bytes");
    const UserFileScan scan = ScanOn(c.Cores, c.File);
    EXPECT_EQ(scan.Threads, c.Threads);
    if (c.Parts != 0) {
      EXPECT_EQ(scan.Parts, c.Parts);
      EXPECT_EQ(scan.Map, c.Map);
    }
  }
  CloseUserFile(smallFile);
  CloseUserFile(largeFile);
}

// A thread that is done takes over the later half of what is left of the
// part with the most left, as the part numbered after it: the parts, joined
// in number order, still give every record once and in file order, however
// slowly one part's records are looked at, and whether copied or mapped. The
// slow part's first block waits until its tail is taken (10 s at most).
TEST_F(UserFileTest, AThreadThatIsDoneTakesOverTheRestOfASlowPart) {
  // 60,000 records: 41.6 MB, 20 windows.
  const std::string bytes = Records(60000);
  struct Case {
    std::size_t Threads;
    std::size_t Parts;
    std::size_t Slow;
  };
  const Case cases[] = {{2, 4, 0}, {2, 4, 2}, {3, 6, 0}, {2, 8, 0}, {4, 8, 6}};
  for (const Mapping map : kMappings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Threads) + " threads, " + std::to_string(c.Parts) + " parts, part " +
                   std::to_string(c.Slow) + " slow, " + Name(map));
      UserFile file;
      ASSERT_EQ(OpenUserFile(Put("users.dat", bytes), file), 0);
      Collected got(c.Parts);
      const auto collect = got.Visitor();
      const std::size_t tail = c.Slow + c.Parts / c.Threads / 2;
      std::atomic<bool> tailTaken{false};
      const UserFileScan scan{c.Parts, map, c.Threads};
      const ScanResult result =
          ReadUserRecords(file, kRecord, scan, [&](std::size_t part, const std::uint8_t* r, std::size_t n) {
            if (part == tail) {
              tailTaken = true;
            }
            for (int wait = 0; part == c.Slow && !tailTaken && wait < 10000; ++wait) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            collect(part, r, n);
          });
      EXPECT_EQ(result.Error, 0);
      EXPECT_EQ(got.Joined(), bytes);
      EXPECT_TRUE(tailTaken) << "no tail of the slow part was taken over";
      CloseUserFile(file);
    }
  }
}

// Under a process limit no thread can be started: every part is then read
// in the calling thread, and the run goes on as usual.
TEST_F(UserFileTest, PartsAreReadInTheCallingThreadWhenNoThreadCanStart) {
  const std::string bytes = Records(3001);
  UserFile file;
  ASSERT_EQ(OpenUserFile(Put("users.dat", bytes), file), 0);
  EXPECT_EXIT(
      {
        // Root is exempt from the limit: drop to another user first.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          std::_Exit(2);
        }
        struct rlimit one {};
        one.rlim_cur = one.rlim_max = 1;
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) {
          std::_Exit(3);
        }
        try {
          std::thread([] {}).join();
          std::_Exit(4);  // the limit did not hold: nothing would be shown
        } catch (const std::system_error&) {
        }
        Collected got(4);
        const ScanResult result = ReadUserRecords(file, kRecord, Scan(4), got.Visitor());
        std::_Exit(result.Error == 0 && got.Joined() == bytes && got.Visits[3] > 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  CloseUserFile(file);
}

}  // namespace
}  // namespace feteroll
