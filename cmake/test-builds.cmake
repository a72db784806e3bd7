# What the tests of the executable run beside it, built by the build whose
# executable they test (tests/CMakeLists.txt, or cmake/tests-elsewhere.cmake
# for a 32-bit or a sanitizer build), so that each is made as the tool is:
#   bootlay_named_temp  the tool built to fall back to a named temporary
#                       file, as it does on a file system without unnamed
#                       ones, so that the tests try that way too;
#   bootlay_seams       the tool as built; both it and bootlay_named_temp
#                       stop where a test asks them to (BOOTLAY_STOP_AT),
#                       so that races are shown at their very moment;
#   sandbox_probe       preloaded into the tool by sandbox_test, to try
#                       from inside what the sandbox must deny.
# The portable file layer has one way, a named temporary file, and no
# sandbox: its build makes bootlay_seams alone (the stopping points are the
# shared output engine's).
function(add_test_builds)
  list(TRANSFORM BOOTLAY_FRONT_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE front_sources)
  if(BOOTLAY_FILES STREQUAL "portable")
    add_executable(bootlay_seams ${PROJECT_SOURCE_DIR}/src/cli/main.cpp ${front_sources}
                   ${PROJECT_SOURCE_DIR}/${BOOTLAY_FILES_SOURCE})
    target_link_libraries(bootlay_seams PRIVATE bootlay_disk)
    target_compile_definitions(bootlay_seams PRIVATE BOOTLAY_TEST_SEAMS ${BOOTLAY_FRONT_DEFINITIONS})
    return()
  endif()
  add_executable(bootlay_named_temp ${PROJECT_SOURCE_DIR}/src/cli/main.cpp ${front_sources}
                 ${PROJECT_SOURCE_DIR}/${BOOTLAY_FILES_SOURCE})
  target_link_libraries(bootlay_named_temp PRIVATE bootlay_disk)
  target_compile_definitions(bootlay_named_temp PRIVATE BOOTLAY_NAMED_TEMP_ONLY BOOTLAY_TEST_SEAMS
                             ${BOOTLAY_FRONT_DEFINITIONS})
  add_executable(bootlay_seams ${PROJECT_SOURCE_DIR}/src/cli/main.cpp ${front_sources}
                 ${PROJECT_SOURCE_DIR}/${BOOTLAY_FILES_SOURCE})
  target_link_libraries(bootlay_seams PRIVATE bootlay_disk)
  target_compile_definitions(bootlay_seams PRIVATE BOOTLAY_TEST_SEAMS ${BOOTLAY_FRONT_DEFINITIONS})
  if(BOOTLAY_SANDBOX)
    add_library(sandbox_probe MODULE ${PROJECT_SOURCE_DIR}/tests/platform/sandbox/probe.cpp)
    # Nothing of the C++ runtime is loaded into the tool with it.
    target_link_options(sandbox_probe PRIVATE -Wl,--as-needed)
  endif()
endfunction()
