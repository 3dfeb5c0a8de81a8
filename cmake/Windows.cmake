# What a cross build for Windows needs beyond the toolchain file: the third-party
# libraries built for Windows, the build-machine tools, and Wine to run the tests.
# Included by the top-level CMakeLists before any folder is added.

# Debian's Brotli source, fetched by scripts/setup (apt-get source brotli). Only
# the decoder runs on Windows; the encoder belongs to the build-time generator.
set(QB_BROTLI_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/third_party/brotli" CACHE PATH
    "Debian's brotli source tree (scripts/setup fetches it)")
if(NOT EXISTS "${QB_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR "No Brotli source at ${QB_BROTLI_SOURCE_DIR}: run scripts/setup")
endif()
file(GLOB _qb_brotli_sources ${QB_BROTLI_SOURCE_DIR}/c/common/*.c ${QB_BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(qb_brotlidec STATIC ${_qb_brotli_sources})
target_include_directories(qb_brotlidec SYSTEM PUBLIC ${QB_BROTLI_SOURCE_DIR}/c/include)

# Windows 10 headers, wide-character Win32 calls. Newer calls are looked up at run
# time where the program must still start without them.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The program ships as one file: unused functions and data are left out of it.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# The same commit gives the same program, byte for byte, wherever and whenever it
# is built. Source positions (the fatal-error report prints them) are taken relative
# to the repository, and generated or fetched sources get fixed names, so no path
# of the machine that built it is in the program. The linker's time stamp, in the
# PE header and so in its checksum, is left at zero.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${QB_BROTLI_SOURCE_DIR}/=brotli/>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/>")
add_link_options(-Wl,--no-insert-timestamp)
# Time stamps that do go into what is shipped (the installer's file times) are the
# commit's: SOURCE_DATE_EPOCH when the caller set it, else the commit checked out.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QB_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE QB_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _qb_rc ERROR_QUIET)
  if(NOT _qb_rc EQUAL 0)
    set(QB_SOURCE_DATE_EPOCH 0)
  endif()
endif()
if(NOT QB_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not \"${QB_SOURCE_DATE_EPOCH}\"")
endif()

# System libraries the window does not need are bound when first called, not when
# the program starts: under Wine, loading ole32, shell32 and bcrypt with what they
# pull in took about a quarter of the time to the first window. qb_delay_<name>
# links a delay-load import library made from cmake/delay_load/<name>.def, then the
# plain one, so a call the list misses still links (bound at start).
find_program(QB_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool REQUIRED)
foreach(_qb_dll ole32 shell32 bcrypt)
  set(_qb_def ${PROJECT_SOURCE_DIR}/cmake/delay_load/${_qb_dll}.def)
  set(_qb_lib ${CMAKE_BINARY_DIR}/delay_load/lib${_qb_dll}_delay.a)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qb_def})
  if(NOT EXISTS ${_qb_lib} OR ${_qb_def} IS_NEWER_THAN ${_qb_lib})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delay_load)
    execute_process(COMMAND ${QB_DLLTOOL} -d ${_qb_def} -D ${_qb_dll}.dll -y ${_qb_lib}
                    RESULT_VARIABLE _qb_rc)
    if(NOT _qb_rc EQUAL 0)
      message(FATAL_ERROR "dlltool could not make ${_qb_lib} from ${_qb_def}")
    endif()
  endif()
  add_library(qb_delay_${_qb_dll} INTERFACE)
  target_link_libraries(qb_delay_${_qb_dll} INTERFACE ${_qb_lib} delayimp ${_qb_dll})
endforeach()

# Header-only libraries: their own folders are copied out of /usr/include, so the
# cross compiler never sees the build machine's other headers.
set(_qb_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry nlohmann asio asio.hpp)
  if(NOT EXISTS ${_qb_headers}/${entry})
    file(COPY /usr/include/${entry} DESTINATION ${_qb_headers})
  endif()
endforeach()
include_directories(SYSTEM ${_qb_headers})
# find_package(nlohmann_json) in the folders finds this stand-in configuration.
file(WRITE ${CMAKE_BINARY_DIR}/host-packages/nlohmann_jsonConfig.cmake
     "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
     "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)\n"
     "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
     "    INTERFACE_INCLUDE_DIRECTORIES \"${_qb_headers}\")\n"
     "endif()\n")
# The version of the Debian package whose headers were copied.
file(READ /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake _qb_json_version)
string(REGEX MATCH "PACKAGE_VERSION \"[0-9.]+\"" _qb_json_version "${_qb_json_version}")
file(WRITE ${CMAKE_BINARY_DIR}/host-packages/nlohmann_jsonConfigVersion.cmake
     "set(${_qb_json_version})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${CMAKE_BINARY_DIR}/host-packages CACHE PATH "" FORCE)

# The bundle generator runs on the build machine: a native build of tools/ beside
# this one, rebuilt whenever the cross build is.
include(ExternalProject)
set(_qb_host_dir ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(qb_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_qb_host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUILLBROOK_BUILD_TESTS=OFF
             -DQUILLBROOK_BUILD_BENCH=OFF
             "-DQUILLBROOK_ANDROID_CERT_SHA256=${QUILLBROOK_ANDROID_CERT_SHA256}"
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_qb_host_dir} --target qb_bundlegen
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_qb_host_dir}/tools/qb_bundlegen)
set(QB_HOST_BUNDLEGEN ${_qb_host_dir}/tools/qb_bundlegen CACHE FILEPATH
    "qb_bundlegen built for the build machine" FORCE)

if(QUILLBROOK_BUILD_TESTS)
  # GoogleTest from Debian's sources, built for Windows.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()

  # Every test program runs under Wine in one prefix per test run: a fixture makes
  # it fresh (copied from a template made once) and stops its wineserver after.
  set(QB_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine/template)
  set(QB_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh --prefix ${QB_WINE_PREFIX})
endif()

# Adds the fixture that every Wine test requires. Called once tests are enabled.
function(qb_wine_fixture)
  add_test(NAME windows.wine_prefix_setup
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh setup ${QB_WINE_TEMPLATE} ${QB_WINE_PREFIX})
  add_test(NAME windows.wine_prefix_cleanup
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh cleanup ${QB_WINE_PREFIX})
  set_tests_properties(windows.wine_prefix_setup PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 180)
  set_tests_properties(windows.wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
endfunction()

# qb_wine_test(<name> COMMAND ... [PROPERTIES ...]): a test that runs in the run's
# Wine prefix.
function(qb_wine_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS windows FIXTURES_REQUIRED wine
                       ENVIRONMENT "QB_WINEPREFIX=${QB_WINE_PREFIX}" ${ARG_PROPERTIES})
endfunction()
