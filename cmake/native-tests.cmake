# A build whose bootlay the test suite cannot be linked with (the Windows
# cross build, a 32-bit build) builds the suite with the host's compiler, as
# a project of its own in native/, and runs every test of the executable in
# it against this build's bootlay: through Wine for Windows.
include(ExternalProject)
include(cmake/test-tools.cmake)

set(native_args -DCMAKE_BUILD_TYPE=Release -DBOOTLAY_TEST_EXE=$<TARGET_FILE:bootlay>)
set(native_depends bootlay)

if(WIN32)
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

  add_test(NAME windows_zip
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/zip_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${PROJECT_VERSION} ${CMAKE_CPACK_COMMAND} ${CMAKE_OBJDUMP} ${wine_run})
  set_tests_properties(windows_zip PROPERTIES FIXTURES_REQUIRED bootlay_runner)

  find_program(SCRIPT script)
  if(SCRIPT)
    add_test(NAME windows_console COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/console_test.sh
                                          ${wine_run} $<TARGET_FILE:bootlay>)
    set_tests_properties(windows_console PROPERTIES FIXTURES_REQUIRED bootlay_runner)
  else()
    missing_test_tool("script (the console test)" bsdutils)
  endif()

  add_executable(try_write tests/windows/try_write.cpp)
  target_link_options(try_write PRIVATE -municode -static)
  list(APPEND native_args -DBOOTLAY_TEST_RUNNER=${wine_run}
       -DBOOTLAY_TEST_WRITE_PROBE=$<TARGET_FILE:try_write>)
  list(APPEND native_depends try_write)
endif()

if(NOT WIN32 AND NOT BOOTLAY_PORTABLE_FILES)
  # The named-temporary build and the sandbox probe, made for this build's
  # system, for the sandbox test.
  include(cmake/test-builds.cmake)
  add_test_builds()
  list(APPEND native_args -DBOOTLAY_TEST_NAMED_TEMP_EXE=$<TARGET_FILE:bootlay_named_temp>
       -DBOOTLAY_TEST_SANDBOX=${BOOTLAY_SANDBOX})
  list(APPEND native_depends bootlay_named_temp)
  if(BOOTLAY_SANDBOX)
    list(APPEND native_args -DBOOTLAY_TEST_PROBE=$<TARGET_FILE:sandbox_probe>)
    list(APPEND native_depends sandbox_probe)
  endif()
endif()

ExternalProject_Add(native_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/native
  CMAKE_ARGS ${native_args}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS ${native_depends})
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/native/tests/CTestTestfile.cmake)
