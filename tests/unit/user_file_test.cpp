// The user-file reader: blocks of whole records, parts that join in file
// order, streams, short tails and files that shrink while they are read.
#include "runtime/user_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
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
// Runs `scan`, which says whether it passed: a copied scan here, a mapped one
// in a process of its own that installs the stop handlers first, since only
// they cover the SIGBUS of a cut window.
template <typename Scan>
void ScanUnder(Mapping map, Scan scan) {
  if (map == Mapping::Never) {
    scan();
  } else {
    EXPECT_EXIT(
        {
          InstallStopHandlers("feteroll_unit_tests");
          std::_Exit(scan() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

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
    // One part; three threads; two threads, two parts each; a reader process
    // beside the caller, whose records only it sees.
    for (const UserFileScan how :
         {Scan(1, map), Scan(3, map), UserFileScan{4, map, 2}, UserFileScan{4, map, 2, Workers::Processes}}) {
      const std::size_t parts = how.Parts;
      const std::size_t share = records / parts;  // each part's records
      const bool forked = how.By == Workers::Processes;
      SCOPED_TRACE(std::to_string(parts) + " parts, " + std::to_string(how.Threads) + " readers, " + Name(map) +
                   (forked ? ", processes" : "") + (way.SigbusBlocked ? ", SIGBUS blocked" : ""));
      const std::string path = Put("users.dat", bytes);
      const auto scan = [&] {
        if (way.SigbusBlocked) {
          sigset_t bus;
          sigemptyset(&bus);
          sigaddset(&bus, SIGBUS);
          EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, &bus, nullptr), 0);
        }
        UserFile file;
        EXPECT_EQ(OpenUserFile(path, file), 0);
        Collected got(parts);
        const auto collect = got.Visitor();
        std::once_flag cut;
        const PartState nothing{0, [](std::size_t, std::uint8_t*) { return std::size_t{0}; },
                                [](std::size_t, const std::uint8_t*, std::size_t) {}};
        const ScanResult result = ReadUserRecords(
            file, kRecord, how,
            [&](std::size_t part, const std::uint8_t* r, std::size_t n) {
              if (part == 0) {
                std::call_once(cut, [&] { ASSERT_EQ(::truncate(path.c_str(), 10 * kRecord), 0); });
              }
              collect(part, r, n);  // a mapped record past the cut reads as zeros
            },
            &nothing);
        CloseUserFile(file);
        EXPECT_EQ(result.Error, 100);
        EXPECT_EQ(result.Reason, shrank);
        if (forked) {
          return !::testing::Test::HasFailure();
        }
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
      ScanUnder(map, scan);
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

// A large file is read by one reader per core the process may run on, up to
// 12: the calling thread and reader processes, two parts a reader, each of 8
// MiB at least, mapping the windows that huge pages hold. A small file, and
// any file on one core, is read as one part by the calling thread; a small
// file is copied.
TEST_F(UserFileTest, ReadersFollowTheSizeAndTheCores) {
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

  const std::string mid = (dir_ / "mid.dat").string();  // 40 MiB: room for two readers, four parts
  std::ofstream(mid).close();
  ASSERT_EQ(::truncate(mid.c_str(), off_t{40} * 1024 * 1024), 0);
  UserFile midFile;
  ASSERT_EQ(OpenUserFile(mid, midFile), 0);

  constexpr Workers kThreads = Workers::Threads;
  constexpr Workers kProcesses = Workers::Processes;
  struct Case {
    std::size_t Cores;
    const UserFile& File;
    std::size_t Threads;
    std::size_t Parts;
    Mapping Map;
    Workers By;
  };
  const Case cases[] = {
      {cores, smallFile, 0, 1, Mapping::Never, kThreads},
      {1, largeFile, 1, 1, Mapping::WhileHuge, kThreads},
      {2, largeFile, 2, 4, Mapping::WhileHuge, kProcesses},
      {3, largeFile, 3, 6, Mapping::WhileHuge, kProcesses},
      {12, largeFile, 12, 24, Mapping::WhileHuge, kProcesses},
      {cores, largeFile, std::min<std::size_t>(cores, 12), 0, Mapping::WhileHuge, kProcesses},
      {4, midFile, 2, 4, Mapping::WhileHuge, kProcesses},
  };
  for (const Case& c : cases) {
    if (c.Cores > cores) {
      continue;
    }
    SCOPED_TRACE(std::to_string(c.Cores) + " cores, " + std::to_string(c.File.Size) + " bytes");
    const UserFileScan scan = ScanOn(c.Cores, c.File);
    EXPECT_EQ(scan.Threads, c.Threads);
    EXPECT_EQ(scan.Map, c.Map);
    EXPECT_EQ(scan.By, c.By);
    if (c.Parts != 0) {
      EXPECT_EQ(scan.Parts, c.Parts);
    }
  }
  CloseUserFile(smallFile);
  CloseUserFile(largeFile);
  CloseUserFile(midFile);
}

// A reader that is done takes the next part no reader has taken: however
// slowly one part's records are looked at, the others read the rest, and the
// parts, joined in number order, give every record once and in file order,
// whether copied or mapped. The slow part's first block waits until a part
// after it was read (10 s at most).
TEST_F(UserFileTest, AReaderThatIsDoneTakesTheNextPart) {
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
      const std::size_t later = c.Parts - 1;
      std::atomic<bool> laterRead{false};
      const UserFileScan scan{c.Parts, map, c.Threads};
      const ScanResult result =
          ReadUserRecords(file, kRecord, scan, [&](std::size_t part, const std::uint8_t* r, std::size_t n) {
            if (part == later) {
              laterRead = true;
            }
            for (int wait = 0; part == c.Slow && !laterRead && wait < 10000; ++wait) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            collect(part, r, n);
          });
      EXPECT_EQ(result.Error, 0);
      EXPECT_EQ(got.Joined(), bytes);
      EXPECT_TRUE(laterRead) << "no other reader went on past the slow part";
      CloseUserFile(file);
    }
  }
}

// Records numbered in their first 8 bytes, every other byte depending on the
// number and the place, for reader processes to check as they go: what they
// were handed only reaches the test through the parts' saved state.
std::string NumberedRecords(std::uint64_t count) {
  std::string bytes = Records(count);
  for (std::uint64_t r = 0; r < count; ++r) {
    std::memcpy(&bytes[r * kRecord], &r, sizeof r);
  }
  return bytes;
}

// What a part was handed: the first record's number, how many followed it
// in order, and whether any record was out of order or not as written.
struct PartCheck {
  std::uint64_t First = 0;
  std::uint64_t Count = 0;
  bool Bad = false;
};
struct CheckedParts {
  explicit CheckedParts(std::size_t parts) : Parts(parts) {}
  std::vector<PartCheck> Parts;

  auto Visitor() {
    return [this](std::size_t part, const std::uint8_t* records, std::size_t count) {
      PartCheck& c = Parts.at(part);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + i * kRecord;
        std::uint64_t number = 0;
        std::memcpy(&number, record, sizeof number);
        if (c.Count == 0) {
          c.First = number;
        }
        c.Bad = c.Bad || number != c.First + c.Count;
        for (std::size_t at = 8; at < kRecord; ++at) {  // as Records writes them
          c.Bad = c.Bad || record[at] != static_cast<std::uint8_t>((number * 7 + at * 13 + number / 256) % 251);
        }
        ++c.Count;
      }
    };
  }
  PartState State() {
    return {sizeof(PartCheck),
            [this](std::size_t part, std::uint8_t* into) {
              std::memcpy(into, &Parts[part], sizeof(PartCheck));
              return sizeof(PartCheck);
            },
            [this](std::size_t part, const std::uint8_t* bytes, std::size_t size) {
              ASSERT_EQ(size, sizeof(PartCheck));
              std::memcpy(&Parts[part], bytes, size);
            }};
  }
  // The parts, in number order, hand out every record once and in order.
  [[nodiscard]] bool AllOnceInOrder(std::uint64_t records) const {
    std::uint64_t next = 0;
    for (const PartCheck& c : Parts) {
      if (c.Bad || (c.Count > 0 && c.First != next)) {
        return false;
      }
      next += c.Count;
    }
    return next == records;
  }
};

// Parts read in reader processes come back to the caller as saved state, in
// every layout and every way of reading: every record once, in file order.
// A mapped run installs the stop handlers, in a process of its own.
TEST_F(UserFileTest, ReaderProcessesHandBackEveryPart) {
  struct Case {
    std::uint64_t Records;
    std::size_t Parts;
    std::size_t Readers;
  };
  const Case cases[] = {{1, 4, 4}, {5, 8, 3}, {3001, 2, 2}, {10000, 24, 12}, {60000, 4, 2}, {60000, 6, 3}};
  for (const Mapping map : kMappings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Records) + " records, " + std::to_string(c.Parts) + " parts, " +
                   std::to_string(c.Readers) + " readers, " + Name(map));
      const std::string path = Put("users.dat", NumberedRecords(c.Records));
      const auto scan = [&] {
        UserFile file;
        EXPECT_EQ(OpenUserFile(path, file), 0);
        CheckedParts got(c.Parts);
        const PartState state = got.State();
        const UserFileScan how{c.Parts, map, c.Readers, Workers::Processes};
        const ScanResult result = ReadUserRecords(file, kRecord, how, got.Visitor(), &state);
        CloseUserFile(file);
        EXPECT_EQ(result.Error, 0) << result.Reason;
        EXPECT_TRUE(got.AllOnceInOrder(c.Records));
        return !::testing::Test::HasFailure();
      };
      ScanUnder(map, scan);
    }
  }
}

// A reader process that dies in the middle of a part (the system's memory
// killer, say) leaves the part to the caller, which reads it from its start:
// the scan ends as if nothing had happened. The first reader process to pass
// 1,000 records of a part dies; the caller reads slowly, so that the reader
// processes get parts.
TEST_F(UserFileTest, APartWhoseReaderProcessDiesIsReadAgain) {
  const std::uint64_t records = 60000;
  const std::string path = Put("users.dat", NumberedRecords(records));
  for (const Mapping map : {Mapping::Never, Mapping::Always}) {
    SCOPED_TRACE(Name(map));
    const auto scan = [&] {
      void* shared =
          ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      EXPECT_NE(shared, MAP_FAILED);
      auto* died = new (shared) std::atomic<bool>{false};
      UserFile file;
      EXPECT_EQ(OpenUserFile(path, file), 0);
      CheckedParts got(6);
      const PartState state = got.State();
      const pid_t caller = ::getpid();
      const auto check = got.Visitor();
      const ScanResult result = ReadUserRecords(
          file, kRecord, UserFileScan{6, map, 3, Workers::Processes},
          [&](std::size_t part, const std::uint8_t* r, std::size_t n) {
            check(part, r, n);
            if (::getpid() == caller) {
              ::usleep(200);
            } else if (got.Parts[part].Count > 1000 && !died->exchange(true)) {
              ::raise(SIGKILL);
            }
          },
          &state);
      CloseUserFile(file);
      EXPECT_TRUE(died->load()) << "no reader process was killed";
      EXPECT_EQ(result.Error, 0) << result.Reason;
      EXPECT_TRUE(got.AllOnceInOrder(records));
      ::munmap(shared, sizeof(std::atomic<bool>));
      return !::testing::Test::HasFailure();
    };
    ScanUnder(map, scan);
  }
}

// A reader process whose part failed and that died before it handed the part
// back leaves the failure standing: a file cut under it and written back as
// large before the caller could read the part again (cp, racing the scan)
// still ends in 100, as it does where the reader lives, and the part the
// caller stopped early behind it is not read on from where it stopped. The
// caller waits in a part after the reader's until the reader has cut the
// file, failed, written the file back and died.
TEST_F(UserFileTest, AFailedPartStandsThoughItsReaderProcessDies) {
  const std::string bytes = NumberedRecords(4000);
  const std::string path = Put("users.dat", bytes);
  struct Steps {
    std::atomic<int> ReaderPart{-1};
    std::atomic<int> CallerWaitsIn{-1};
    std::atomic<bool> Died{false};
  };
  void* shared = ::mmap(nullptr, sizeof(Steps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* steps = new (shared) Steps{};
  const auto waitFor = [](const auto& done) {  // 10 s at most
    for (int ms = 0; ms < 10000 && !done(); ++ms) {
      ::usleep(1000);
    }
  };
  UserFile file;
  ASSERT_EQ(OpenUserFile(path, file), 0);
  CheckedParts got(4);
  const PartState saved = got.State();
  const pid_t caller = ::getpid();
  const PartState state{saved.Bytes,
                        [&](std::size_t part, std::uint8_t* into) {
                          if (::getpid() != caller && static_cast<int>(part) == steps->ReaderPart.load()) {
                            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
                            steps->Died.store(true);
                            ::raise(SIGKILL);
                          }
                          return saved.Save(part, into);
                        },
                        saved.Load};
  const auto check = got.Visitor();
  bool readerSeen = false;
  const ScanResult result = ReadUserRecords(
      file, kRecord, UserFileScan{4, Mapping::Never, 2, Workers::Processes},
      [&](std::size_t part, const std::uint8_t* r, std::size_t n) {
        check(part, r, n);
        const int p = static_cast<int>(part);
        if (::getpid() != caller) {
          if (int none = -1; steps->ReaderPart.compare_exchange_strong(none, p)) {
            waitFor([&] { return steps->CallerWaitsIn.load() > p; });
            ASSERT_EQ(::truncate(path.c_str(), 0), 0);  // the reader's next read comes up short
          }
          return;
        }
        if (!readerSeen) {
          waitFor([&] { return steps->ReaderPart.load() >= 0; });
          readerSeen = true;
        }
        if (p > steps->ReaderPart.load() && steps->ReaderPart.load() >= 0 && steps->CallerWaitsIn.load() < 0) {
          steps->CallerWaitsIn.store(p);
          waitFor([&] { return steps->Died.load(); });
        }
      },
      &state);
  CloseUserFile(file);
  EXPECT_TRUE(steps->Died.load()) << "the reader process did not fail a part before the caller's";
  EXPECT_EQ(result.Error, 100);
  EXPECT_EQ(result.Reason, "the user file changed while it was read: it was cut, and now holds " +
                               std::to_string(bytes.size()) + " bytes");
  ::munmap(shared, sizeof(Steps));
}

// The run's stop handlers, with a clean-up that says on standard error
// that it ran.
void InstallHandlersWhoseCleanUpSaysSo() {
  InstallStopHandlers("feteroll_unit_tests");
  AtEveryStop([] {
    const char said[] = "the run's clean-up ran\n";
    if (::write(2, said, sizeof said - 1) < 0) {
      std::_Exit(9);
    }
  });
}

// A reader process holds off the signals that end a run, so that a stop
// reaches the run, whose handlers remove its unfinished report; it runs none
// of the run's clean-ups, even when a fault ends it.
TEST(ReaderProcess, TakesNoEndingSignalAndRunsNoCleanUp) {
  EXPECT_EXIT(
      {
        InstallHandlersWhoseCleanUpSaysSo();
        BecomeReaderProcess();
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), ::testing::Not(::testing::HasSubstr("clean-up")));
}

// A reader process is born with the ending signals held: one that reaches it
// before it has made itself a reader (here raised as it returns from fork)
// runs none of the run's handlers, which would remove the run's unfinished
// report, and the scan goes on as usual.
TEST_F(UserFileTest, ASignalAsAReaderProcessIsBornRunsNoCleanUp) {
  const std::string path = Put("users.dat", NumberedRecords(3001));
  EXPECT_EXIT(
      {
        InstallHandlersWhoseCleanUpSaysSo();
        ::pthread_atfork(nullptr, nullptr, [] { ::raise(SIGTERM); });
        UserFile file;
        if (OpenUserFile(path, file) != 0) {
          std::_Exit(2);
        }
        CheckedParts got(4);
        const PartState state = got.State();
        const ScanResult result = ReadUserRecords(file, kRecord, UserFileScan{4, Mapping::Never, 2, Workers::Processes},
                                                  got.Visitor(), &state);
        std::_Exit(result.Error == 0 && got.AllOnceInOrder(3001) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("clean-up")));
}

// A reader process ends with the run that forked it, even when the run is
// killed outright: none is left reading behind it. The test takes the
// orphaned readers as their reaper, to see how they end. Where memory runs
// short, the system's memory killer takes a reader before the run, which
// then reads the reader's part again.
TEST_F(UserFileTest, ReaderProcessesEndWithTheRun) {
  const std::string path = Put("users.dat", NumberedRecords(60000));
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    ::close(pids[0]);
    UserFile file;
    if (OpenUserFile(path, file) != 0) {
      std::_Exit(2);
    }
    CheckedParts got(4);
    const PartState state = got.State();
    const pid_t caller = ::getpid();
    static_cast<void>(ReadUserRecords(
        file, kRecord, UserFileScan{4, Mapping::Never, 3, Workers::Processes},
        [&](std::size_t, const std::uint8_t*, std::size_t) {
          static bool told = false;
          if (::getpid() != caller && !told) {
            told = true;
            const pid_t self = ::getpid();
            if (::write(pids[1], &self, sizeof self) != sizeof self) {
              std::_Exit(3);
            }
          }
          ::usleep(2000);  // slow enough to be killed while reading
        },
        &state));
    std::_Exit(0);
  }
  ::close(pids[1]);
  std::vector<pid_t> readers;
  for (pid_t reader = 0; readers.size() < 2 && ::read(pids[0], &reader, sizeof reader) == sizeof reader;) {
    readers.push_back(reader);
  }
  ::close(pids[0]);
  ASSERT_EQ(readers.size(), 2U);
  ::kill(readers[0], SIGTERM);  // held off: the reader goes on
  ::usleep(20000);
  std::ifstream stat("/proc/" + std::to_string(readers[0]) + "/stat");
  std::string pid;
  std::string name;
  std::string state;
  stat >> pid >> name >> state;
  ASSERT_TRUE(state == "R" || state == "S") << "a reader process ended on SIGTERM: " << state;
  for (const pid_t reader : readers) {
    int adjust = 0;
    std::ifstream("/proc/" + std::to_string(reader) + "/oom_score_adj") >> adjust;
    EXPECT_EQ(adjust, 1000) << "the memory killer would not take reader " << reader << " first";
  }
  ASSERT_EQ(::kill(run, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  for (const pid_t reader : readers) {
    pid_t ended = 0;
    for (int wait = 0; wait < 5000 && ended == 0; ++wait) {
      ended = ::waitpid(reader, &status, WNOHANG);
      ::usleep(1000);
    }
    ASSERT_EQ(ended, reader) << "a reader process outlived its run by 5 s";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Under a process limit no thread and no reader process can be started:
// every part is then read in the calling thread, and the run goes on as
// usual.
TEST_F(UserFileTest, PartsAreReadInTheCallingThreadWhenNoReaderCanStart) {
  const std::string bytes = Records(3001);
  UserFile file;
  UserFile numbered;
  ASSERT_EQ(OpenUserFile(Put("users.dat", bytes), file), 0);
  ASSERT_EQ(OpenUserFile(Put("numbered.dat", NumberedRecords(3001)), numbered), 0);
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
        CheckedParts checked(4);
        const PartState state = checked.State();
        const ScanResult forked = ReadUserRecords(
            numbered, kRecord, UserFileScan{4, Mapping::Never, 4, Workers::Processes}, checked.Visitor(), &state);
        std::_Exit(result.Error == 0 && got.Joined() == bytes && got.Visits[3] > 0 && forked.Error == 0 &&
                           checked.AllOnceInOrder(3001)
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
  CloseUserFile(file);
  CloseUserFile(numbered);
}

}  // namespace
}  // namespace feteroll
