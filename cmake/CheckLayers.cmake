# Fails when a subsystem includes a header it may not use. The domain folders
# (text, calendar, birthdays, report) stay off the system: they include no
# runtime or driver header and, of the system's and the standard library's
# headers, only those below that hold no file, stream, clock, thread or
# process call, so they can be tested without touching files, the console or
# the clock.
#   cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed_text "text")
set(allowed_calendar "text;calendar")
set(allowed_birthdays "text;calendar;birthdays")
set(allowed_report "text;calendar;birthdays;report")
set(allowed_import "text;calendar;birthdays;import")
set(allowed_runtime "text;calendar;runtime")
set(allowed_driver "text;calendar;birthdays;report;runtime;driver")
set(domain "text;calendar;birthdays;report;import")
set(pure_headers
  algorithm array bit cassert cctype climits cmath compare concepts cstddef cstdint cstring functional
  initializer_list iterator limits map memory numeric optional set span stdexcept string string_view
  tuple type_traits unordered_map utility variant vector)
# The import converts character sets with the C library's iconv, which
# touches no file.
set(pure_headers_import iconv.h cerrno)

set(failures "")
foreach(layer text calendar birthdays report import runtime driver)
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source ${sources})
    # Every include, however it is spaced: `#include`, `#  include`, `# include`.
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "include[ \t]*\"([a-z_]+)/")
        list(FIND allowed_${layer} "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1)
          string(APPEND failures "${source}: ${line} (${layer} may use ${allowed_${layer}})\n")
        endif()
      elseif(line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]" AND layer IN_LIST domain)
        list(FIND pure_headers "${CMAKE_MATCH_1}" found)
        list(FIND pure_headers_${layer} "${CMAKE_MATCH_1}" found_here)
        if(found_here GREATER -1)
          set(found ${found_here})
        endif()
        if(found EQUAL -1)
          string(APPEND failures "${source}: ${line} (${layer} stays off the system: it may include ${pure_headers})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes across the layers:\n${failures}")
endif()
message(STATUS "Every subsystem includes only the layers it may use.")
