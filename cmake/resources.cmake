# Windows resources of both executables: the file icon (16 to 256 pixels), the
# version information and the application manifest (long paths, per-monitor
# DPI awareness, UTF-8 code page).
enable_language(RC)

set(quelm_rc ${CMAKE_BINARY_DIR}/quelm-resources.rc)
set(quelm_icon ${PROJECT_SOURCE_DIR}/assets/quelm.ico)
set(quelm_manifest ${CMAKE_BINARY_DIR}/quelm.manifest)
configure_file(${PROJECT_SOURCE_DIR}/assets/quelm.manifest.in ${quelm_manifest} @ONLY)
string(REPLACE "." "," quelm_version_commas "${PROJECT_VERSION}")
file(WRITE ${quelm_rc}.in [=[
#include <winver.h>

1 ICON "@quelm_icon@"
1 24 "@quelm_manifest@"

VS_VERSION_INFO VERSIONINFO
FILEVERSION @quelm_version_commas@,0
PRODUCTVERSION @quelm_version_commas@,0
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
FILESUBTYPE VFT2_UNKNOWN
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "brovant"
      VALUE "FileDescription", "quelm - secure delete"
      VALUE "FileVersion", "@PROJECT_VERSION@"
      VALUE "InternalName", "quelm"
      VALUE "LegalCopyright", "Copyright (c) 2026 brovant"
      VALUE "ProductName", "quelm"
      VALUE "ProductVersion", "@PROJECT_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]=])
configure_file(${quelm_rc}.in ${quelm_rc} @ONLY)
set_source_files_properties(${quelm_rc} PROPERTIES OBJECT_DEPENDS "${quelm_icon};${quelm_manifest}")
target_sources(quelm PRIVATE ${quelm_rc})
target_sources(quelmw PRIVATE ${quelm_rc})
