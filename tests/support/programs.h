// Where the build put the programs that the end-to-end tests run, and the
// source tree they read; the e2e target's compile definitions name them.
#pragma once

#include <string>

namespace feteroll::e2e {

inline const std::string kProgram = FETEROLL_BIN;
inline const std::string kFixedClockProgram = FETEROLL_FIXED_CLOCK_BIN;  // feteroll on FETEROLL_TEST_CLOCK
inline const std::string kPreviewProgram = FETEROLL_PREVIEW_BIN;
inline const std::string kUsersProgram = FETEROLL_USERS_BIN;
inline const std::string kMkusersProgram = FETEROLL_MKUSERS_BIN;
inline const std::string kSyscallShim = FETEROLL_SHIM;               // support/syscall_shim.cpp, to preload
inline const std::string kLocaleModule = FETEROLL_LOCALE_MODULE;     // loaded for --locale
inline const std::string kLocaleFromBin = FETEROLL_LOCALE_FROM_BIN;  // its folder in an install, from bin
inline const std::string kSourceDir = FETEROLL_SOURCE_DIR;
inline const std::string kBuildDir = FETEROLL_BUILD_DIR;
inline const std::string kCmake = FETEROLL_CMAKE;
inline const std::string kGzip = FETEROLL_GZIP;
inline const std::string kVersion = FETEROLL_VERSION;

}  // namespace feteroll::e2e
