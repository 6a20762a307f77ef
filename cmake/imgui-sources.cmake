# Sets QUELM_IMGUI_DIR to a folder holding Dear ImGui 1.86's sources
# (imgui.cpp, backends/...) for the cross build.
#
# scripts/fetch-imgui DEST brings Debian's imgui source package, unpacked, into
# DEST/imgui. It runs at configure time, once per build tree, and not at all
# when QUELM_IMGUI_DIR already names a folder with imgui.cpp.

set(QUELM_IMGUI_DIR "" CACHE PATH "Dear ImGui 1.86 sources for the Windows build (fetched when empty)")

if(NOT EXISTS "${QUELM_IMGUI_DIR}/imgui.cpp")
  set(dest "${CMAKE_BINARY_DIR}/_deps")
  if(NOT EXISTS "${dest}/imgui/imgui.cpp")
    message(STATUS "Fetching the Dear ImGui sources into ${dest}/imgui")
    execute_process(
      COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-imgui" "${dest}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${dest}/imgui/imgui.cpp")
      message(FATAL_ERROR "scripts/fetch-imgui failed (${rc}); run scripts/deps as root, "
                          "or set QUELM_IMGUI_DIR to unpacked Dear ImGui 1.86 sources")
    endif()
  endif()
  set(QUELM_IMGUI_DIR "${dest}/imgui" CACHE PATH
      "Dear ImGui 1.86 sources for the Windows build (fetched when empty)" FORCE)
endif()
message(STATUS "Dear ImGui sources: ${QUELM_IMGUI_DIR}")
