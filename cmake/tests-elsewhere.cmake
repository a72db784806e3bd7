# A build whose bootlay the test suite is not built with (the Windows cross
# build, a 32-bit build, one with the portable file layer) builds the tool
# and what the tests run beside it, and runs the tests of a native build
# (BOOTLAY_TEST_SUITE, built first) against them: each test is told in its
# environment what it runs (tests/tool.h), bootlay.exe through Wine.
include(cmake/test-tools.cmake)
set(suite_list ${BOOTLAY_TEST_SUITE}/tests/suites.cmake)
# Without it (a fresh clone), the tool and its ZIP are built all the same,
# and the tests said to be left out; CI, which wants every test, stops.
if(NOT EXISTS ${suite_list})
  set(why "BOOTLAY_TEST_SUITE is ${BOOTLAY_TEST_SUITE}, which holds no configured native build of bootlay's "
          "tests: build one there first (cmake -S . -B build && cmake --build build)")
  if(DEFINED ENV{BOOTLAY_REQUIRE_ALL_TESTS})
    message(FATAL_ERROR "${why}")
  endif()
  message(WARNING "${why}; this build's tests are NOT run")
  return()
endif()

set(environment BOOTLAY_TEST_EXE=$<TARGET_FILE:bootlay> BOOTLAY_TEST_FILES=${BOOTLAY_FILES})
if(CMAKE_CXX_FLAGS MATCHES "sanitize")
  list(APPEND environment BOOTLAY_TEST_SANITIZED=1)
endif()
# Tests of the suites run here that this build cannot pass, by name (no
# test is named by the empty name).
set(not_here "^$")
set(properties "")

if(BOOTLAY_FILES STREQUAL "windows")
  find_program(WINE wine)
  find_program(WINESERVER wineserver)
  find_program(WINEBOOT wineboot)
  if(NOT (WINE AND WINESERVER AND WINEBOOT))
    missing_test_tool("Wine (the tests of bootlay.exe)" "wine64 wine")
    return()
  endif()
  set(BOOTLAY_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(wine_run ${CMAKE_BINARY_DIR}/wine-run)
  configure_file(cmake/wine-run.sh.in ${wine_run} @ONLY FILE_PERMISSIONS
                 OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # Every test that starts a Windows program requires this fixture.
  add_test(NAME wine_start COMMAND ${wine_run} start)
  add_test(NAME wine_stop COMMAND ${wine_run} stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP bootlay_runner)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP bootlay_runner)
  set(properties FIXTURES_REQUIRED bootlay_runner)

  add_test(NAME windows_zip
    COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/windows/zip_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${PROJECT_VERSION} ${CMAKE_CPACK_COMMAND} ${CMAKE_OBJDUMP} ${wine_run})
  set_tests_properties(windows_zip PROPERTIES FIXTURES_REQUIRED bootlay_runner)
  find_program(SCRIPT script)
  if(SCRIPT)
    add_test(NAME windows_console COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/windows/console_test.sh
                                          ${wine_run} $<TARGET_FILE:bootlay> ${BOOTLAY_TEST_SUITE}/tests/mkfixture)
    set_tests_properties(windows_console PROPERTIES FIXTURES_REQUIRED bootlay_runner)
  else()
    missing_test_tool("script (the console test)" bsdutils)
  endif()

  add_executable(try_write tests/platform/windows/try_write.cpp)
  target_link_options(try_write PRIVATE -municode -static)
  # A cmd batch file as a user writes one, against files made by the native
  # build's fixture maker and tool.
  add_executable(hold tests/platform/windows/hold.cpp)
  target_link_options(hold PRIVATE -municode -static)
  add_test(NAME windows_batch
    COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/windows/batch_test.sh ${wine_run} $<TARGET_FILE:bootlay>
            $<TARGET_FILE:hold> ${BOOTLAY_TEST_SUITE}/tests/mkfixture ${BOOTLAY_TEST_SUITE}/bootlay)
  set_tests_properties(windows_batch PROPERTIES FIXTURES_REQUIRED bootlay_runner)
  list(APPEND environment BOOTLAY_TEST_RUNNER=${wine_run} BOOTLAY_TEST_WRITE_PROBE=$<TARGET_FILE:try_write>)
  set(suites_default exe windows)
  # Left out under Wine: the tests that read /dev/stdin (Windows has none,
  # and Wine opens the name as its server's own standard input; the
  # WindowsPipes tests read from pipes instead), the one that reads
  # /proc/self/mem (Windows has no such file, and under Wine the process may
  # have memory mapped at the offsets read, so the read can succeed: seen
  # once), and those that need what Windows has not: /dev/stdout and a FIFO
  # (HeldBack), a pseudo-terminal (Terminal, and the format table's account
  # on standard error; a console is what console_test.sh shows) and
  # RLIMIT_NOFILE (Limits).
  string(JOIN "|" not_here
    Rewrite[.]PipedImagesAreRewrittenByteForByte Faults[.]SystemFileThatCannotBePositionedIsAReadError
    Faults[.]UnreadableInputsAreReadErrors HeldBack[.].* Terminal[.].* FormatTable[.]TheAccountSaysAtThisByteOrAtTheEnd
    Limits[.].* LargestLayout[.]IsReadFromAPipe Dsk[.]PipedImagesAreReadInOnePass
    D88[.]APipeIsReadWhenTheTypeNamesIt Raw[.]APipeIsWrittenAsAFileIs
    Convert[.]AHeaderPutLastNeedsAnOutputThatCanBePositioned)
  set(not_here "^(${not_here})$")
elseif(BOOTLAY_FILES STREQUAL "portable")
  # The shared output tests, on the tool and its stopping build. Left out:
  # what only the Linux layer does (ACLs and extended attributes kept, a
  # file bind-mounted over the name written in place, an unnamed file linked
  # straight to its name, a file held while it is looked at, so that an
  # input swapped in is never opened for writing).
  include(cmake/test-builds.cmake)
  add_test_builds()
  list(APPEND environment BOOTLAY_TEST_SEAMS_EXE=$<TARGET_FILE:bootlay_seams>)
  set(suites_default output)
  string(JOIN "|" not_here
    Attributes[.]AclAndExtendedAttributesAreKept FileSystems[.]FileMountedOverTheNameIsWrittenInPlace
    Races[.]UnnamedOutputTakesANewNameWithoutAHiddenOne Races[.]NameSwappedForAnInputNeverOpensTheInputForWriting)
  set(not_here "^(${not_here})$")
else()
  # The Linux file layer (a 32-bit build, a sanitizer build): its
  # named-temporary and stopping builds and the sandbox probe, made as its
  # tool is.
  if(NOT TARGET bootlay_seams)
    include(cmake/test-builds.cmake)
    add_test_builds()
  endif()
  list(APPEND environment BOOTLAY_TEST_NAMED_TEMP_EXE=$<TARGET_FILE:bootlay_named_temp>
                          BOOTLAY_TEST_SEAMS_EXE=$<TARGET_FILE:bootlay_seams>)
  set(suites_default exe native output)
  if(BOOTLAY_SANDBOX)
    list(APPEND environment BOOTLAY_TEST_PROBE=$<TARGET_FILE:sandbox_probe>)
    list(APPEND suites_default sandbox)
  endif()
endif()
set(BOOTLAY_TEST_SUITES "${suites_default}" CACHE STRING
  "The suites of BOOTLAY_TEST_SUITE run here (tests/CMakeLists.txt names them)")
set(suites ${BOOTLAY_TEST_SUITES})

# Read by ctest: the suites' tests, with this build's environment.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tests-elsewhere.cmake.in @ONLY CONTENT [=[
include("@suite_list@")
foreach(suite IN ITEMS @suites@)
  foreach(program IN LISTS bootlay_suite_${suite})
    include("${bootlay_suite_dir}/${program}[1]_include.cmake")
    if(NOT DEFINED ${program}_TESTS)
      continue()  # not built: its include file added a test that says so
    endif()
    set_tests_properties(${${program}_TESTS} PROPERTIES ENVIRONMENT "@environment@" @properties@)
    foreach(test IN LISTS ${program}_TESTS)
      if(test MATCHES "@not_here@")
        set_tests_properties(${test} PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
  endforeach()
endforeach()
include("${bootlay_suite_dir}/labels.cmake")
]=])
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests-elsewhere.cmake INPUT ${CMAKE_BINARY_DIR}/tests-elsewhere.cmake.in)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/tests-elsewhere.cmake)
