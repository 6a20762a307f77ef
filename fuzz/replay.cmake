# Every fuzz target, built with the ordinary compiler and a small driver in
# place of libFuzzer, replays its whole seed corpus as a ctest test: a seed
# that trips a target's check fails the suite on every build, not only in a
# fuzzing session. Included from tests/CMakeLists.txt.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
foreach(name ${quelm_fuzz_targets})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus in ${corpus}")
  endif()
  add_executable(fuzz_replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp
                                     ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  quelm_fuzz_target_sources(fuzz_replay_${name} ${name})
  add_test(NAME fuzz_seeds.${name} COMMAND fuzz_replay_${name} ${corpus})
  set_tests_properties(fuzz_seeds.${name} PROPERTIES TIMEOUT 120 LABELS fuzz_seeds)
endforeach()
