# Sets QUELM_IMGUI_DIR to a folder holding Dear ImGui 1.86's sources
# (imgui.cpp, backends/...) for the cross build.
#
# scripts/fetch-imgui DEST brings Debian's imgui source package into DEST (a
# deb-src entry derived from the machine's apt sources); it runs once per build
# tree and is skipped when QUELM_IMGUI_DIR already names a folder with imgui.cpp.

set(QUELM_IMGUI_DIR "" CACHE PATH "Dear ImGui 1.86 sources for the Windows build (fetched when empty)")

function(quelm_find_imgui root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${root}/*/imgui.cpp" "${root}/imgui.cpp")
  list(FILTER found EXCLUDE REGEX "/\\.pc/")
  set(${out} "" PARENT_SCOPE)
  if(found)
    list(SORT found)
    list(GET found 0 first)
    get_filename_component(dir "${first}" DIRECTORY)
    set(${out} "${dir}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT QUELM_IMGUI_DIR OR NOT EXISTS "${QUELM_IMGUI_DIR}/imgui.cpp")
  set(dest "${CMAKE_BINARY_DIR}/_deps/imgui")
  quelm_find_imgui("${dest}" dir)
  if(NOT dir AND EXISTS "${PROJECT_SOURCE_DIR}/scripts/fetch-imgui")
    message(STATUS "Fetching the Dear ImGui sources into ${dest}")
    execute_process(
      COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-imgui" "${dest}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "scripts/fetch-imgui failed (${rc}); run scripts/deps as root, "
                          "or set QUELM_IMGUI_DIR to unpacked Dear ImGui 1.86 sources")
    endif()
    quelm_find_imgui("${dest}" dir)
    if(NOT dir)
      # Downloaded but not unpacked: the upstream tarball holds the sources.
      file(GLOB tarballs "${dest}/*.orig.tar.*")
      foreach(tarball ${tarballs})
        execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${tarball}"
                        WORKING_DIRECTORY "${dest}")
      endforeach()
      quelm_find_imgui("${dest}" dir)
    endif()
  endif()
  if(dir)
    set(QUELM_IMGUI_DIR "${dir}" CACHE PATH "Dear ImGui 1.86 sources for the Windows build (fetched when empty)" FORCE)
  endif()
endif()

if(QUELM_IMGUI_DIR)
  message(STATUS "Dear ImGui sources: ${QUELM_IMGUI_DIR}")
else()
  message(STATUS "Dear ImGui sources: not available (scripts/fetch-imgui missing)")
endif()
