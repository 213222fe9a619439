; The installer of Kelpforge Tunnel for 64-bit Windows. makensis is given
; VERSION, EXE (the built kelpforge-tunnel.exe), SCR (the built
; kelpforge-tunnel.scr), LICENSE (the licence in Windows line ends), ICO (the
; square icon file), YEAR (that of the release's date), PAYLOAD_BYTES (the four files' sizes together), URL (the
; project's address), OUTFILE and, to sign the uninstaller inside it and the
; installer itself, SIGN (a command that signs the file it is given) with -D.
;
; For the user alone by default, with no administrator's rights asked for:
; %LOCALAPPDATA%\Programs\Kelpforge Tunnel, listed under the user's own installed
; programs (HKCU), the screen saver beside the program. For all users with
; /AllUsers, or that choice on its page, which asks Windows for an
; administrator's rights: Program Files, HKLM, the screen saver in the system
; folder where Screen Saver Settings lists it.
; /S installs or uninstalls silently (for the user alone unless /AllUsers is
; given); /D=FOLDER picks where it goes. Each scope's install is its own: one
; never removes or replaces the other's.
;
; Its status tells what it did; whatever it could not finish leaves the
; machine as it was (docs/windows.md lists them, and winget's manifest):
;   0 done; 1 cancelled by the user;
;   3 the folder cannot be written;
;   4 Kelpforge Tunnel or its screen saver is running and did not close;
;   5 the earlier install of the scope could not be removed;
;   740 for all users, an administrator's rights were refused.
Target amd64-unicode
SetCompressor /SOLID lzma
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include x64.nsh

!define PRODUCT "Kelpforge Tunnel"
!define SAVER "kelpforge-tunnel.scr"
!define DESKTOP_KEY "Control Panel\Desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KelpforgeTunnel"
!define SAVER_SHORTCUT "${PRODUCT} screen saver.lnk"
!define FOLDER_UNWRITABLE 3
!define STILL_RUNNING 4
!define EARLIER_STAYS 5

!ifdef SIGN
  ; Each signed as makensis writes it: the uninstaller before it is packed in.
  !uninstfinalize '${SIGN} "%1"'
  !finalize '${SIGN} "%1"'
!endif
!ifdef UNINSTALLER_COPY
  ; The uninstaller as it is packed in, for the tests to read.
  !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The user's own rights; an install for all users asks for more itself
; (ElevateForAllUsers). A manifest that asked for an administrator would have
; every user prompted, and a standard one refused.
RequestExecutionLevel user
ShowInstDetails nevershow
ShowUninstDetails nevershow
; The installed files get the time they are installed at, not the times they
; had on the machine that built the installer: the installer's bytes depend on
; its files' contents alone.
SetDateSave off
; Its own manifest, the uninstaller's too: the system's themed controls
; (Common Controls 6, XPStyle); Windows 10 1703 and later scale its dialogs per
; monitor (PerMonitorV2); before, and where that is missing, the whole
; system's scale (dpiAware true, from Vista). Not the first per-monitor form,
; under which its dialogs would keep their size on a monitor of another scale.
; It names every system from Vista to 11 as one it was written for.
XPStyle on
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
ManifestSupportedOS all

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Kelpforge"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) ${YEAR} the Kelpforge Tunnel authors (MIT licence)"
; Its own words at the foot of every page, not the tool's name and version.
BrandingText "${PRODUCT} ${VERSION}"

; 1 for all users, 0 for this user alone.
Var AllUsers
; 1 when /D= named the folder: the choice of scope leaves it as it is.
Var FolderGiven
; The saver the user had chosen from an earlier install, which the new one
; takes over; empty when they had chosen another or none.
Var EarlierChoice
Var ScopeJustMe
Var ScopeEveryone

!define MUI_ICON "${ICO}"
!define MUI_UNICON "${ICO}"
!define MUI_LICENSEPAGE_TEXT_TOP "Kelpforge Tunnel is free software under the MIT licence:"
!define MUI_LICENSEPAGE_BUTTON "&Next >"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kelpforge-tunnel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "&Run Kelpforge Tunnel"
; Over the whole screen at once: only when the user asks for it.
!define MUI_FINISHPAGE_RUN_NOTCHECKED
; Screen Saver Settings opened on it: the user's choice is theirs to make there.
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open &Screen Saver Settings"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION OpenSaverSettings
!define MUI_FINISHPAGE_NOREBOOTSUPPORT

!insertmacro MUI_PAGE_WELCOME
; The window's title names the page, as the classic pages' did.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW LicenceShown
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
Page custom ScopePage ScopePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function LicenceShown
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(^Name) Setup: License Agreement"
FunctionEnd

; $0 grows by the size in bytes of FILE (nothing if it cannot be read).
!macro AddFileSize FILE
  ClearErrors
  FileOpen $1 "${FILE}" r
  ${IfNot} ${Errors}
    FileSeek $1 0 END $2
    FileClose $1
    IntOp $0 $0 + $2
  ${EndIf}
!macroend

; The folder, shortcuts and registry of the scope in $AllUsers.
!macro UseScope
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

; Ends with the same words started again with an administrator's rights when
; the install is for all users and this process has none; Windows asks the user.
!macro ElevateForAllUsers PROGRAM WORDS
  ${If} $AllUsers == 1
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
      ClearErrors
      ExecShellWait "runas" "${PROGRAM}" "${WORDS}"
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} for all users is installed and removed with an administrator's rights." /SD IDOK
        SetErrorLevel 740
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  ${GetParameters} $R0
  StrCpy $AllUsers 0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ; No InstallDir: an empty folder here means /D= named none.
  StrCpy $FolderGiven 1
  ${If} $INSTDIR == ""
    StrCpy $FolderGiven 0
  ${EndIf}
  !insertmacro ElevateForAllUsers "$EXEPATH" "$R0"
  Call UseScopeFolder

  ; The size the folder page shows, and the one Windows lists, is that of the
  ; files the install writes: the uninstaller's too, whose size only this
  ; program knows, written here once to be measured.
  InitPluginsDir
  WriteUninstaller "$PLUGINSDIR\uninstall.exe"
  StrCpy $0 ${PAYLOAD_BYTES}
  !insertmacro AddFileSize "$PLUGINSDIR\uninstall.exe"
  Delete "$PLUGINSDIR\uninstall.exe"
  ; In KB, rounded up as Explorer rounds a file's size.
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  SectionSetSize 0 $0
FunctionEnd

; The scope's own folder, unless /D= named one.
Function UseScopeFolder
  !insertmacro UseScope
  ${If} $FolderGiven == 0
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ScopePage
  !insertmacro MUI_HEADER_TEXT "Choose Users" "Choose for whom to install ${PRODUCT}."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Install ${PRODUCT} for yourself alone, or for everyone who uses this computer."
  Pop $0
  ${NSD_CreateRadioButton} 10u 32u 100% 12u "&Just for me (no administrator's rights needed)"
  Pop $ScopeJustMe
  ${NSD_CreateRadioButton} 10u 50u 100% 12u "&Everyone who uses this computer (asks for an administrator's rights)"
  Pop $ScopeEveryone
  ${If} $AllUsers == 1
    ${NSD_Check} $ScopeEveryone
  ${Else}
    ${NSD_Check} $ScopeJustMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ScopePageLeave
  ${NSD_GetState} $ScopeEveryone $0
  ${If} $0 == ${BST_CHECKED}
  ${AndIf} $AllUsers == 0
    StrCpy $AllUsers 1
    ; Started again with the rights it needs, on the same choice: this one ends.
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "admin"
      ${GetParameters} $R0
      !insertmacro ElevateForAllUsers "$EXEPATH" "$R0 /AllUsers"
    ${EndIf}
  ${ElseIf} $0 != ${BST_CHECKED}
    StrCpy $AllUsers 0
  ${EndIf}
  Call UseScopeFolder
FunctionEnd

; Fail CODE TEXT: says why (no message when silent) and ends with status CODE.
!macro Fail CODE TEXT
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel ${CODE}
  Quit
!macroend

; $0 is 1 when FILE is held by a running program (Windows refuses to open a
; running program's file for writing), 0 when it is free or absent.
!macro HeldOpen FILE
  StrCpy $0 0
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $1 "${FILE}" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend

; CloseRunning, with the install's folder in $R8: the demo's and the screen
; saver's windows are asked to close, as the user would close them, until
; none is left and no file of the install is held, for up to five seconds;
; the user is told first and may cancel (status 1), or try again after. What is
; still running then ends the setup with STILL_RUNNING, before anything is
; changed.
!macro CloseRunningFunction UN
Function ${UN}CloseRunning
  StrCpy $R7 0
  StrCpy $R6 0
  ${Do}
    FindWindow $R5 "KelpforgeTunnel"
    FindWindow $R4 "KelpforgeTunnelSaver"
    !insertmacro HeldOpen "$R8\kelpforge-tunnel.exe"
    StrCpy $R3 $0
    !insertmacro HeldOpen "$R8\${SAVER}"
    IntOp $R3 $R3 | $0
    ${If} $AllUsers == 1
      ${DisableX64FSRedirection}
      !insertmacro HeldOpen "$SYSDIR\${SAVER}"
      ${EnableX64FSRedirection}
      IntOp $R3 $R3 | $0
    ${EndIf}
    ${If} $R5 == 0
    ${AndIf} $R4 == 0
    ${AndIf} $R3 == 0
      Return
    ${EndIf}
    ${If} $R6 == 0
      StrCpy $R6 1
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} or its screen saver is running. OK closes it; Cancel leaves it, and changes nothing." /SD IDOK IDOK close
      SetErrorLevel 1
      Quit
      close:
    ${EndIf}
    ${If} $R5 != 0
      SendMessage $R5 ${WM_CLOSE} 0 0 /TIMEOUT=500
    ${EndIf}
    ${If} $R4 != 0
      SendMessage $R4 ${WM_CLOSE} 0 0 /TIMEOUT=500
    ${EndIf}
    IntOp $R7 $R7 + 1
    ${If} $R7 > 20
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} or its screen saver is still running (for another user, perhaps). Close it, then Retry." /SD IDCANCEL IDRETRY retry
      !insertmacro Fail ${STILL_RUNNING} "Nothing was changed."
      retry:
      StrCpy $R7 0
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd
!macroend
!insertmacro CloseRunningFunction ""
!insertmacro CloseRunningFunction "un."

; The highest folder CheckFolder made, which a failed install removes again.
Var FolderMade

; The install's folder, made if need be, with a file written there and removed:
; a folder the user may not write is refused before anything is written.
Function CheckFolder
  StrCpy $FolderMade ""
  StrCpy $0 $INSTDIR
  ${DoUntil} ${FileExists} "$0\*.*"
    StrCpy $FolderMade $0
    ${GetParent} $0 $1
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    StrCpy $0 $1
  ${Loop}
  ; (Testing the error flag clears it.)
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${IfNot} ${Errors}
    FileOpen $0 "$INSTDIR\kelpforge-tunnel.write-test" w
    ${IfNot} ${Errors}
      FileClose $0
      Delete "$INSTDIR\kelpforge-tunnel.write-test"
      Return
    ${EndIf}
  ${EndIf}
  Call RemoveFolderMade
  !insertmacro Fail ${FOLDER_UNWRITABLE} "$INSTDIR cannot be written. Nothing was installed: choose another folder."
FunctionEnd

; Only empty folders go: from the install's folder up to the highest one made.
Function RemoveFolderMade
  ${If} $FolderMade != ""
    StrCpy $0 $INSTDIR
    ${Do}
      RMDir $0
      ${If} $0 == $FolderMade
        ${Break}
      ${EndIf}
      ${GetParent} $0 $0
    ${LoopUntil} $0 == ""
  ${EndIf}
FunctionEnd

; The install of an earlier version or of this one in the same scope, in any
; folder, removed by its own uninstaller before this one goes in: nothing of it
; is left where nothing would remove it. The other scope's install is another
; user's too and stays. The user's choice of its screen saver is kept for the
; new one.
!macro RemoveEarlier
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} ${FileExists} "$R1\uninstall.exe"
    ReadRegStr $R2 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${If} $R2 != ""
      ${GetFileName} $R2 $R3
      ${If} $R3 == "${SAVER}"
        StrCpy $EarlierChoice 1
      ${EndIf}
      ; The short (8.3) form names the file as Windows may have stored it.
      GetFullPathName /SHORT $R3 "$R1\${SAVER}"
      ${If} $R3 == $R2
        StrCpy $EarlierChoice 1
      ${EndIf}
      GetFullPathName /SHORT $R3 "$SYSDIR\${SAVER}"
      ${If} $R3 == $R2
        StrCpy $EarlierChoice 1
      ${EndIf}
    ${EndIf}
    ; Run from a copy here, waited for, on the earlier folder (_?=): it removes
    ; the uninstaller there with the rest, and its status is this copy's.
    CopyFiles /SILENT "$R1\uninstall.exe" "$PLUGINSDIR\earlier-uninstall.exe"
    ClearErrors
    ExecWait '"$PLUGINSDIR\earlier-uninstall.exe" /S _?=$R1' $R3
    ${If} ${Errors}
      StrCpy $R3 "none: it did not start"
    ${EndIf}
    Delete "$PLUGINSDIR\earlier-uninstall.exe"
    ReadRegStr $R2 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R3 != 0
    ${OrIf} $R2 != ""
      !insertmacro Fail ${EARLIER_STAYS} "The earlier install in $R1 could not be removed (status $R3)."
    ${EndIf}
    Delete "$R1\uninstall.exe"
    RMDir "$R1"
  ${EndIf}
!macroend

; What a failed write leaves is removed again: files, shortcuts, folders made.
Function RemoveWritten
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${SAVER_SHORTCUT}"
  Delete "$INSTDIR\kelpforge-tunnel.exe"
  Delete "$INSTDIR\kelpforge-tunnel.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\${SAVER}"
  ${If} $AllUsers == 1
    ${DisableX64FSRedirection}
    Delete "$SYSDIR\${SAVER}"
    ${EnableX64FSRedirection}
  ${EndIf}
  RMDir "$INSTDIR"
  Call RemoveFolderMade
FunctionEnd

Section
  StrCpy $EarlierChoice ""
  !insertmacro UseScope
  ; Everything that could stop it is settled before anything is changed.
  Call CheckFolder
  StrCpy $R8 $INSTDIR
  Call CloseRunning
  ReadRegStr $R8 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R8 != ""
    Call CloseRunning
  ${EndIf}
  !insertmacro RemoveEarlier

  SetOutPath "$INSTDIR"
  ClearErrors
  File "/oname=kelpforge-tunnel.exe" "${EXE}"
  File "/oname=kelpforge-tunnel.ico" "${ICO}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} $AllUsers == 1
    ; Windows lists the screen savers of its 64-bit system folder.
    ${DisableX64FSRedirection}
    File "/oname=$SYSDIR\${SAVER}" "${SCR}"
    StrCpy $R0 "$SYSDIR\${SAVER}"
    ${EnableX64FSRedirection}
  ${Else}
    File "/oname=${SAVER}" "${SCR}"
    StrCpy $R0 "$INSTDIR\${SAVER}"
  ${EndIf}
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelpforge-tunnel.exe" "" \
                 "$INSTDIR\kelpforge-tunnel.ico" 0
  ; Screen Saver Settings with it chosen, kept with OK, as right-clicking the
  ; file and picking Install does: from the user's own folder Windows would
  ; list it nowhere else.
  CreateShortcut "$SMPROGRAMS\${SAVER_SHORTCUT}" "$SYSDIR\rundll32.exe" \
                 "desk.cpl,InstallScreenSaver $R0" "$INSTDIR\kelpforge-tunnel.ico" 0
  ${If} ${Errors}
    Call RemoveWritten
    !insertmacro Fail ${FOLDER_UNWRITABLE} "The files could not all be written to $INSTDIR. Nothing was installed."
  ${EndIf}
  ${If} $EarlierChoice == 1
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$R0"
  ${EndIf}

  ; SHCTX: HKLM for all users, HKCU for the user alone. The uninstaller runs
  ; where it is (_?=), so that its status is the caller's to read.
  SectionGetSize 0 $0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Kelpforge"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelpforge-tunnel.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "${URL}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; For all users, the system's list of screen savers; for the user alone, the
; settings opened with this one chosen, from beside the program, to be kept
; with OK, as right-clicking the file and picking Install does.
Function OpenSaverSettings
  ${If} $AllUsers == 1
    Exec '"$SYSDIR\control.exe" desk.cpl,,@screensaver'
  ${Else}
    Exec '"$SYSDIR\rundll32.exe" desk.cpl,InstallScreenSaver $INSTDIR\${SAVER}'
  ${EndIf}
FunctionEnd

; Its scope is the one whose registration names its folder.
Function un.onInit
  SetRegView 64
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
  ${EndIf}
  ; Started again, as this copy of it was, with the rights it needs.
  ${GetParameters} $R0
  !insertmacro ElevateForAllUsers "$EXEPATH" "$R0 _?=$INSTDIR"
  !insertmacro UseScope
FunctionEnd

Section "Uninstall"
  StrCpy $R8 $INSTDIR
  Call un.CloseRunning
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${SAVER_SHORTCUT}"
  Delete "$INSTDIR\kelpforge-tunnel.exe"
  Delete "$INSTDIR\kelpforge-tunnel.ico"
  Delete "$INSTDIR\LICENSE.txt"
  ${If} $AllUsers == 1
    ${DisableX64FSRedirection}
    StrCpy $R0 "$SYSDIR\${SAVER}"
  ${Else}
    StrCpy $R0 "$INSTDIR\${SAVER}"
  ${EndIf}
  ; The user's choice of it would name a file that is gone: back to none.
  ; Windows has stored the path in long and in short (8.3) form.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$R0"
  ${If} $0 != ""
    ${If} $0 == $R0
    ${OrIf} $0 == $1
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
  ${EndIf}
  Delete "$R0"
  ${EnableX64FSRedirection}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; A running program cannot delete its own file, and a restart may not be
  ; asked for without an administrator's rights: a hidden Command Prompt, once
  ; this has ended, deletes this uninstaller (where it is, started with _?=, or
  ; its copy in the temporary folder) and the folders it leaves empty. Only
  ; empty ones: files the user put there stay, and so do their folders.
  StrCpy $1 ""
  ${If} $AllUsers == 0
    ; Made by the install if it was the first program there.
    StrCpy $1 ' & rmdir "$LOCALAPPDATA\Programs"'
  ${EndIf}
  ${If} $EXEDIR != $INSTDIR
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
  ${EndIf}
  ; Started in the temporary folder: a folder that is a program's current one
  ; cannot be removed.
  SetOutPath "$TEMP"
  ExecShell "" "$SYSDIR\cmd.exe" '/c ping -n 3 127.0.0.1 >nul & del /f /q "$EXEPATH" & rmdir "$EXEDIR" & rmdir "$INSTDIR"$1' SW_HIDE
SectionEnd
