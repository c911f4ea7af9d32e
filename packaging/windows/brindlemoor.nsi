; The Windows setup program: installs Brindlemoor for the current user only, without
; administrator rights, into %LOCALAPPDATA%\Programs\Brindlemoor, with a Start Menu shortcut, an
; optional start at login, and an uninstaller listed among the user's installed apps. The
; uninstaller keeps the vault (the data folder %LOCALAPPDATA%\Brindlemoor) unless asked to remove
; it. Both run silently with /S.
;
; Built by scripts/installer-windows.sh, which passes:
;   VERSION  the program's version, e.g. 1.3.3
;   PROGRAM  the path of brindlemoor.exe to install
;   ICON     the program's icon (.ico)
;   OUTFILE  the path of the setup program to write

!ifndef VERSION | PROGRAM | ICON | OUTFILE
  !error "VERSION, PROGRAM, ICON and OUTFILE must be defined (/DVERSION=... and so on)"
!endif

; A 64-bit setup for the 64-bit program (which also lets it run where only 64-bit Windows
; programs run, as under a 64-bit-only wine).
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define APP_NAME "Brindlemoor"
!define APP_EXE "brindlemoor.exe"
!define PUBLISHER "Brindlemoor developers"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
!define DATA_DIR "$LOCALAPPDATA\${APP_NAME}"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME} now"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A running copy holds its executable open, so it cannot be replaced or removed: it is asked to
; end (--quit hands the request to it and returns at once), and the executable is deleted as soon
; as the copy has let go of it, for up to ten seconds. Should it still be held after that, writing
; or removing the file below reports it.
!macro END_RUNNING_COPY un
  Function ${un}EndRunningCopy
    IfFileExists "$INSTDIR\${APP_EXE}" 0 done
    DetailPrint "Asking a running ${APP_NAME} to end"
    ExecWait '"$INSTDIR\${APP_EXE}" --quit'
    StrCpy $0 0
    retry:
      ClearErrors
      Delete "$INSTDIR\${APP_EXE}"
      IfErrors 0 done
      IntOp $0 $0 + 1
      IntCmp $0 40 done
      Sleep 250
      Goto retry
    done:
  FunctionEnd
!macroend
!insertmacro END_RUNNING_COPY ""
!insertmacro END_RUNNING_COPY "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "-${APP_NAME}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call EndRunningCopy
  File "/oname=${APP_EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as the installed-apps list reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The same value the program's own "Start at login" setting writes, so that its Settings dialog
; shows it on and can switch it off; --hidden keeps the window closed at login.
Section "Start at login" SecStartAtLogin
  WriteRegStr HKCU "${RUN_KEY}" "${APP_NAME}" '"$INSTDIR\${APP_EXE}" --hidden'
SectionEnd

; An install without the option removes a start at login left by an earlier install.
Section "-Start at login not chosen"
  ${IfNot} ${SectionIsSelected} ${SecStartAtLogin}
    DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  ${EndIf}
SectionEnd

; The ways to start the program go first, then the program; the folder only if nothing else is
; in it.
Section "-un.${APP_NAME}"
  Call un.EndRunningCopy
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${APP_EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd

; Off unless ticked, so that an uninstall (and every silent one) keeps the user's clips.
Section /o "un.Also remove my clips" SecRemoveData
  RMDir /r "${DATA_DIR}"
SectionEnd
