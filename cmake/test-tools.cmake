# Every test is built where its tools are found; a missing tool is named.
# CI sets BOOTLAY_REQUIRE_ALL_TESTS, so that none can be left out there.
function(missing_test_tool what install)
  if(DEFINED ENV{BOOTLAY_REQUIRE_ALL_TESTS})
    message(FATAL_ERROR "${what} not found, and BOOTLAY_REQUIRE_ALL_TESTS is set: apt-get install ${install}")
  else()
    message(WARNING "${what} not found: its tests are NOT built (apt-get install ${install})")
  endif()
endfunction()
