; Quillbrook's per-user installer: no administrator rights, everything under the
; user's own folders, removed again by its uninstaller. The browser profile
; (%LOCALAPPDATA%\com.quillbrook.app) is the user's data: the uninstaller keeps it
; unless the user ticks its removal.
;
; makensis -DEXE=<Quillbrook.exe> -DICON=<quillbrook.ico> -DVERSION=<x.y.z>
;          -DOUTFILE=<Quillbrook-Setup.exe> quillbrook.nsi
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 stopped, with the reason
; shown (or, for a silent install, written to the installer's standard error when
; the caller kept it).

; A 64-bit installer for a 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh
!include WinMessages.nsh
!include FileFunc.nsh

!define PRODUCT "Quillbrook"
!define PUBLISHER "quillbrook"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbrook"
!define PROFILE "$LOCALAPPDATA\com.quillbrook.app"
; The class of every top-level window the program makes: how a running copy is found.
!define WINDOW_CLASS "QuillbrookWindow"
; How long a silent install waits for running copies to close, in tenths of a second.
!define CLOSE_WAIT 150
; How often the program file is tried before giving up, a quarter of a second apart.
!define COPY_TRIES 20

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage components
UninstPage instfiles

; Stops the install or uninstall with a reason. A silent one has no window to show
; it in, so it also goes to standard error when the caller kept that (a deployment
; script that redirected it); either way the exit code is 2.
!macro STOP_WITH text
  MessageBox MB_ICONSTOP|MB_OK "${text}" /SD IDOK
  System::Call 'kernel32::GetStdHandle(i -12) p .r9'
  ${If} $9 P<> 0
  ${AndIf} $9 P<> -1
    FileWrite $9 "${PRODUCT} Setup: ${text}$\r$\n"
  ${EndIf}
  SetErrorLevel 2
  Abort
!macroend

; A running Quillbrook holds its program file: Windows refuses to replace or delete
; it. Interactively the user closes it, as it may hold work in progress; a silent
; install (a deployment) closes it the way its close button does, which ends the
; program normally, and gives up rather than wait for ever.
!macro CLOSE_RUNNING un
Function ${un}CloseRunning
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  ${IfNot} ${Silent}
    ${Do}
      MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL \
        "${PRODUCT} is running.$\r$\n$\r$\nClose every ${PRODUCT} window, then click Retry." \
        IDRETRY retry
      SetErrorLevel 1
      Abort
      retry:
      FindWindow $0 "${WINDOW_CLASS}"
    ${LoopUntil} $0 = 0
    Return
  ${EndIf}
  ; Every window is asked, and asked again now and then in case one missed it or
  ; was opened meanwhile. The program answers WM_CLOSE at once and closes later,
  ; so the wait is here.
  StrCpy $1 0
  ${Do}
    IntOp $2 $1 % 30
    ${If} $2 = 0
      StrCpy $0 0
      ${Do}
        FindWindow $0 "${WINDOW_CLASS}" "" 0 $0
        ${If} $0 = 0
          ${Break}
        ${EndIf}
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
      ${Loop}
    ${EndIf}
    Sleep 100
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 = 0
      Return
    ${EndIf}
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= ${CLOSE_WAIT}
  !insertmacro STOP_WITH "${PRODUCT} is still running and did not close when asked. Close it and run Setup again."
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "${PRODUCT}"
  SetShellVarContext current
  Call CloseRunning
  SetOutPath "$INSTDIR"
  ; Even with its windows gone a program can take a moment to end and let go of
  ; its file. An install that could not replace it must not pass for one that did.
  SetOverwrite try
  StrCpy $1 0
  copy:
  ClearErrors
  File "/oname=Quillbrook.exe" "${EXE}"
  ${If} ${Errors}
    IntOp $1 $1 + 1
    ${If} $1 < ${COPY_TRIES}
      Sleep 250
      Goto copy
    ${EndIf}
    ${IfNot} ${Silent}
      MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL \
        "$INSTDIR\Quillbrook.exe cannot be replaced: it is in use.$\r$\n$\r$\nClose ${PRODUCT}, then click Retry." \
        IDRETRY copy_again
      SetErrorLevel 1
      Abort
      copy_again:
      StrCpy $1 0
      Goto copy
    ${EndIf}
    !insertmacro STOP_WITH "$INSTDIR\Quillbrook.exe cannot be replaced: it is in use or cannot be written. The installed ${PRODUCT} was not changed."
  ${EndIf}
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Quillbrook.exe" "" "$INSTDIR\Quillbrook.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillbrook.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; Settings -> Apps shows this as the size, in KiB, of what was installed.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.${PRODUCT}"
  SectionIn RO
  SetShellVarContext current
  Call un.CloseRunning
  ; As for the install: the program file may be held a moment longer. Nothing
  ; else is removed while it cannot be, so the entry stays to try again.
  StrCpy $1 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\Quillbrook.exe"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= ${COPY_TRIES}
      !insertmacro STOP_WITH "$INSTDIR\Quillbrook.exe cannot be removed: it is in use. Close ${PRODUCT} and uninstall again."
    ${EndIf}
    Sleep 250
  ${Loop}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked; a silent uninstall keeps the profile.
Section /o "un.My ${PRODUCT} data (sign-in, settings, cache)"
  RMDir /r "${PROFILE}"
SectionEnd
