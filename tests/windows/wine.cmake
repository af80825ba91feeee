# The Windows build's tests run under Wine, in one throw-away prefix of the
# build tree that every test shares (made by the fixture "wine", with
# WINEDEBUG=-all). Each GoogleTest program runs in one Wine process, or a few
# shards, through wine-gtest, which reports every test's result.
set(wine_run ${CMAKE_SOURCE_DIR}/tests/win32/wine-run)
add_test(NAME wine.prefix COMMAND ${wine_run} prepare ${TARN_WINE_PREFIX})
add_test(NAME wine.remove COMMAND ${wine_run} remove ${TARN_WINE_PREFIX})
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine SKIP_RETURN_CODE 77 TIMEOUT 180)
set_tests_properties(wine.remove PROPERTIES FIXTURES_CLEANUP wine)

# The areas' test programs, from the sources that compile for Windows: off
# until they link (testlib is among the sources pending), for the work that
# makes the tests portable to build on.
option(TARN_WINDOWS_TESTS "Build and run the areas' test programs under Wine" OFF)

# The test sources that do not compile for Windows yet, each with its cause.
include(${CMAKE_CURRENT_LIST_DIR}/pending.cmake)
list(TRANSFORM TARN_WINDOWS_PENDING PREPEND ${CMAKE_SOURCE_DIR}/tests/)

# Shards of the larger programs, run side by side.
set(TARN_WINE_SHARDS_support 2)
set(TARN_WINE_SHARDS_client 2)

# tarn_wine_gtest(TARGET [SHARDS N] [DISPLAY]): TARGET's tests under Wine,
# DISPLAY on an Xvfb display. A test listed in known-failures.txt with its
# cause does not fail the run; one that passes while listed does.
function(tarn_wine_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 run "DISPLAY" "SHARDS" "")
  if(NOT run_SHARDS)
    set(run_SHARDS 1)
  endif()
  set(options)
  if(run_DISPLAY)
    list(APPEND options --display)
  endif()
  math(EXPR last "${run_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(name wine.${target})
    set(shard)
    if(run_SHARDS GREATER 1)
      set(name ${name}.${i})
      set(shard --shard ${i}/${run_SHARDS})
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-gtest ${TARN_WINE_PREFIX}
      $<TARGET_FILE:${target}> ${options} ${shard} --known ${CMAKE_SOURCE_DIR}/tests/windows/known-failures.txt)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77 TIMEOUT ${TARN_TEST_TIMEOUT}
      ENVIRONMENT "TZ=UTC;TARN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(run_DISPLAY)
      # Its dialog cases failed beside other Wine programs under load.
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()
