; The Windows installer: the program under Program Files, a Start-menu entry and an uninstaller.
; makensis is given PROGRAM (the built .exe), VERSION and OUTFILE with /D.
Unicode true
Target amd64-unicode
!include LogicLib.nsh
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Vuvarer Ovozed"
!define PROGRAM_FILE "vuvarer-ovozed.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VuvarerOvozed"
; The helper's autostart value, which it writes itself at each background start.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Rurezi Vevuroda Vuvarer Ovozed"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Rurezi Vevuroda"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "LegalCopyright" "2026 Vuvarer Ovozed developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A running helper holds its program file open: it is asked to quit before the file is replaced
; or removed. Its window goes within about three seconds; its process ends a moment later, once
; its threads have stopped, and only then can the file be written: looked at every quarter of a
; second, ten seconds at most.
!define STOP_POLLS 40
!macro StopRunningHelper
  ${If} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    ExecWait '"$INSTDIR\${PROGRAM_FILE}" /kill'
    StrCpy $R0 0
    ${Do}
      ClearErrors
      FileOpen $R1 "$INSTDIR\${PROGRAM_FILE}" a
      ${IfNot} ${Errors}
        FileClose $R1
        ${Break}
      ${EndIf}
      IntOp $R0 $R0 + 1
      Sleep 250
    ${LoopUntil} $R0 >= ${STOP_POLLS}
  ${EndIf}
!macroend

Section "Install"
  SetShellVarContext all
  !insertmacro StopRunningHelper
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM_FILE}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Rurezi Vevuroda"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; An interactive install starts the helper in the background, as a log-on does; it then writes
  ; its autostart value itself. A silent install (a deployment tool's) starts nothing.
  IfSilent +2
    Exec '"$INSTDIR\${PROGRAM_FILE}" /server'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro StopRunningHelper
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
