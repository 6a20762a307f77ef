; Windows installer for quelm: a per-user install without administrator
; rights, the Explorer context-menu entry for files and folders, a Start-menu
; shortcut to the window, and an uninstaller that removes exactly what was
; added, and the program's spool folder.
;
; Built by scripts/package:
;   makensis -DVERSION=<version> -DBINDIR=<dir with quelm.exe, quelmw.exe>
;            -DICON=<quelm.ico> -DOUTFILE=<quelm-setup-<version>.exe>
;            -DDOCDIR=<dir with LICENSE.txt, THIRD-PARTY-NOTICES.txt> quelm.nsi

!ifndef VERSION | BINDIR | ICON | OUTFILE | DOCDIR
  !error "VERSION, BINDIR, ICON, OUTFILE and DOCDIR must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define APP "quelm"
!define MAKER "brovant"
!define SHORTCUT "$SMPROGRAMS\${APP}.lnk"
; The context-menu pooling's folder in the user's temporary folder.
!define SPOOL "$TEMP\quelm-spool"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define FILE_VERB_KEY "Software\Classes\*\shell\${APP}"
!define FOLDER_VERB_KEY "Software\Classes\Directory\shell\${APP}"
!define DRIVE_VERB_KEY "Software\Classes\Drive\shell\${APP}-free-space"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${MAKER}"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString VERB_TEXT ${LANG_ENGLISH} "Securely delete with quelm"
LangString VERB_TEXT ${LANG_GERMAN} "Mit quelm sicher löschen"
LangString DRIVE_VERB_TEXT ${LANG_ENGLISH} "Wipe free space with quelm"
LangString DRIVE_VERB_TEXT ${LANG_GERMAN} "Freien Platz mit quelm überschreiben"
LangString SHORTCUT_TEXT ${LANG_ENGLISH} "Securely delete files and folders"
LangString SHORTCUT_TEXT ${LANG_GERMAN} "Dateien und Ordner sicher löschen"

; The installer and the program agree on the language: German when the
; user's interface language is German in any region, English otherwise.
!macro PICK_LANGUAGE
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF
  ${If} $0 = 7
    StrCpy $LANGUAGE ${LANG_GERMAN}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro PICK_LANGUAGE
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro PICK_LANGUAGE
FunctionEnd

!macro WRITE_VERB KEY
  WriteRegStr HKCU "${KEY}" "MUIVerb" "$(VERB_TEXT)"
  WriteRegStr HKCU "${KEY}" "Icon" "$INSTDIR\quelm.ico"
  ; Without this Explorer hides a static verb once more than 15 items are
  ; selected; with it the command still runs once for every item.
  WriteRegStr HKCU "${KEY}" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${KEY}\command" "" '"$INSTDIR\quelmw.exe" --gui "%1"'
!macroend

Section "quelm" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${BINDIR}\quelm.exe"
  File "${BINDIR}\quelmw.exe"
  File "/oname=quelm.ico" "${ICON}"
  ; The licence and the notices of the parts linked into the programs go
  ; wherever the programs go.
  File "${DOCDIR}\LICENSE.txt"
  File "${DOCDIR}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  !insertmacro WRITE_VERB "${FILE_VERB_KEY}"
  !insertmacro WRITE_VERB "${FOLDER_VERB_KEY}"
  ; A drive's free space: the console program, which reviews and asks in its own console window.
  WriteRegStr HKCU "${DRIVE_VERB_KEY}" "MUIVerb" "$(DRIVE_VERB_TEXT)"
  WriteRegStr HKCU "${DRIVE_VERB_KEY}" "Icon" "$INSTDIR\quelm.ico"
  WriteRegStr HKCU "${DRIVE_VERB_KEY}\command" "" '"$INSTDIR\quelm.exe" --free-space "%1"'

  ; The drop window, for the user's own Start menu.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\quelmw.exe" "" "$INSTDIR\quelm.ico" 0 SW_SHOWNORMAL "" "$(SHORTCUT_TEXT)"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quelm.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  DeleteRegKey HKCU "${FILE_VERB_KEY}"
  DeleteRegKey HKCU "${FOLDER_VERB_KEY}"
  DeleteRegKey HKCU "${DRIVE_VERB_KEY}"
  ; The parents only go when the install created them and nothing else
  ; lives there now.
  DeleteRegKey /ifempty HKCU "Software\Classes\*\shell"
  DeleteRegKey /ifempty HKCU "Software\Classes\*"
  DeleteRegKey /ifempty HKCU "Software\Classes\Directory\shell"
  DeleteRegKey /ifempty HKCU "Software\Classes\Directory"
  DeleteRegKey /ifempty HKCU "Software\Classes\Drive\shell"
  DeleteRegKey /ifempty HKCU "Software\Classes\Drive"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; A fresh profile may have had neither; /ifempty leaves them where they
  ; hold any value or key.
  DeleteRegKey /ifempty HKCU "Software\Classes"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  Delete "${SHORTCUT}"

  ; The pooling's files by name, then the folder if nothing else is in it.
  Delete "${SPOOL}\*.lst"
  Delete "${SPOOL}\leader.lock"
  RMDir "${SPOOL}"

  ; Only the files this installer put there, by name: the folder may have
  ; been chosen by the user and may hold other things.
  Delete "$INSTDIR\quelm.exe"
  Delete "$INSTDIR\quelmw.exe"
  Delete "$INSTDIR\quelm.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
