; Quillbrook's per-user installer: no administrator rights, everything under the
; user's own folders, removed again by its uninstaller. The browser profile
; (%LOCALAPPDATA%\com.quillbrook.app) is the user's data: the uninstaller keeps it
; unless the user ticks its removal.
;
; makensis -DEXE=<Quillbrook.exe> -DICON=<quillbrook.ico> -DVERSION=<x.y.z>
;          -DOUTFILE=<Quillbrook-Setup.exe> [-DSIGN=<sign-file>] quillbrook.nsi
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 stopped, with the reason
; shown (or, for a silent install, written to the installer's standard error when
; the caller kept it).

; A 64-bit installer for a 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

; Signed when given a signing command: the uninstaller before it is packed into the
; installer, the installer once it is written. A failed signature fails the build.
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "Quillbrook Uninstall" "%1"' = 0
  !finalize '"${SIGN}" "Quillbrook Setup" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include WinMessages.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "Quillbrook"
!define PUBLISHER "quillbrook"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbrook"
!define PROFILE "$LOCALAPPDATA\com.quillbrook.app"
; The class of every top-level window the program makes: how a running copy is found.
!define WINDOW_CLASS "QuillbrookWindow"
!define WEBVIEW2_URL "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
; How long a silent install waits for running copies to close, in tenths of a second.
!define CLOSE_WAIT 150
; How often the program file is tried before giving up, a quarter of a second apart.
!define COPY_TRIES 20

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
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

; The wizard's own icons would otherwise replace the product's.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Not shown to a silent install, so nothing is started there.
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quillbrook.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Stops the install or uninstall with a reason. A silent one has no window to show
; it in, so it also goes to standard error when the caller kept that (a deployment
; script that redirected it); either way the exit code is 2.
!macro STOP_WITH text
  MessageBox MB_ICONSTOP|MB_OK "${text}" /SD IDOK
  System::Call 'kernel32::GetStdHandle(i -12) p .r9'
  ${If} $9 P<> 0
  ${AndIf} $9 P<> -1
    FileWrite $9 "${PRODUCT}: ${text}$\r$\n"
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
  !insertmacro STOP_WITH "${PRODUCT} is still running and did not close when asked. Close it and try again."
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; Whether Quillbrook will find a WebView2 runtime, looked for where the program
; itself looks: a folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else the
; updater's record of the runtime or of a browser channel that can stand in for
; it, per machine (32-bit view) and per user, if the recorded folder is recent
; enough and holds the engine library. Leaves 1 or 0 on the stack.
!define ENGINE_LIBRARY "EBWebView\x64\EmbeddedBrowserWebView.dll"
!define MINIMUM_RUNTIME "86.0.616.0"
!macro RUNTIME_RECORD root view channel
  ${If} $3 = 0
    SetRegView ${view}
    ReadRegStr $0 ${root} "Software\Microsoft\EdgeUpdate\ClientState\${channel}" "EBWebView"
    SetRegView 64
    Call CheckRuntimeFolder
    Pop $3
  ${EndIf}
!macroend
!macro RUNTIME_CHANNEL channel
  !insertmacro RUNTIME_RECORD HKLM 32 "${channel}"
  !insertmacro RUNTIME_RECORD HKCU 64 "${channel}"
!macroend
Function RuntimeFound
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ReadEnvStr $0 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
  ${If} $0 != ""
    ; A folder named by hand is that runtime or none. A relative one is taken from
    ; the program's own folder.
    StrCpy $1 $0 1 1
    StrCpy $2 $0 2
    ${If} $1 != ":"
    ${AndIf} $2 != "\\"
      StrCpy $0 "$INSTDIR\$0"
    ${EndIf}
    ${If} ${FileExists} "$0\${ENGINE_LIBRARY}"
      StrCpy $3 1
    ${EndIf}
  ${Else}
    !insertmacro RUNTIME_CHANNEL "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" ; the runtime
    !insertmacro RUNTIME_CHANNEL "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}" ; beta
    !insertmacro RUNTIME_CHANNEL "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}" ; dev
    !insertmacro RUNTIME_CHANNEL "{65C35B14-6C1D-4122-AC46-7148CC9D6497}" ; canary
    !insertmacro RUNTIME_CHANNEL "{BE59E8FD-089A-411B-A3B0-051D9E417818}" ; internal
  ${EndIf}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; $0: a recorded runtime folder, or "". Leaves 1 or 0 on the stack.
Function CheckRuntimeFolder
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == "\"
    ${OrIf} $1 == "/"
      StrCpy $0 $0 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  ${If} $0 == ""
    Push 0
    Return
  ${EndIf}
  ; The folder's name is the runtime's version.
  ${GetFileName} $0 $1
  ${VersionCompare} $1 "${MINIMUM_RUNTIME}" $2
  ${If} $2 = 2
  ${OrIfNot} ${FileExists} "$0\${ENGINE_LIBRARY}"
    Push 0
    Return
  ${EndIf}
  Push 1
FunctionEnd

!define RUNTIME_MISSING "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which was not found for this account.$\r$\n$\r$\nSetup will install ${PRODUCT}; install the runtime from$\r$\n${WEBVIEW2_URL}$\r$\nbefore you start it.$\r$\n$\r$\nOpen that page now?"
Function .onInit
  ; The runtime is Microsoft's to install and cannot come with this installer.
  ; Quillbrook installs anyway: the program tells the user again when it starts.
  Call RuntimeFound
  Pop $0
  ${If} $0 = 0
    ${If} ${Cmd} `MessageBox MB_ICONINFORMATION|MB_YESNO "${RUNTIME_MISSING}" /SD IDNO IDYES`
      ExecShell "open" "${WEBVIEW2_URL}"
    ${EndIf}
  ${EndIf}
FunctionEnd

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
