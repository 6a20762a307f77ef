# The fuzz targets: each <name>_fuzz.cpp with its seed corpus in corpus/<name>.
# The libFuzzer build (fuzz/CMakeLists.txt) and the seed replay in ctest
# (fuzz/replay.cmake) both take them from here.
set(quelm_fuzz_targets cmdline winpath posix_path unicode_lower lang_setting format list_file utf8
  recycle_record trashinfo directorysizes)

# What a target needs beyond the platform layer and the language.
function(quelm_fuzz_target_sources target name)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE quelm_lang quelm_os)
  # The list file lives with the pooling in the front end, which asks the
  # planner which paths are concrete.
  if(name STREQUAL "list_file")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/main/pool.cpp)
    target_link_libraries(${target} PRIVATE quelm_plan)
  endif()
  # The records of the Recycle Bin and the Trash are read by the planner.
  if(name MATCHES "^(recycle_record|trashinfo|directorysizes)$")
    target_link_libraries(${target} PRIVATE quelm_plan)
  endif()
endfunction()
