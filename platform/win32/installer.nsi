; The installer of Kelpforge Tunnel for 64-bit Windows. makensis is given
; VERSION, EXE (the built kelpforge-tunnel.exe), SCR (the built
; kelpforge-tunnel.scr), LICENSE (the licence in Windows line ends), ICO (the
; square icon file), PAYLOAD_BYTES (the four files' sizes together), URL (the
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
; given); /D=FOLDER picks where it goes.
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
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 the Kelpforge Tunnel authors (MIT licence)"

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

; The install of an earlier version or of this one, in either scope and any
; folder, removed by its own uninstaller before this one goes in: nothing of it
; is left where nothing would remove it. The user's choice of its screen saver
; is kept for the new one.
!macro RemoveEarlier ROOT
  ReadRegStr $R1 ${ROOT} "${UNINSTALL_KEY}" "InstallLocation"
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
    ; the uninstaller there with the rest, and what it leaves to the next start
    ; of Windows is only its own copy, never the new install's files.
    CopyFiles /SILENT "$R1\uninstall.exe" "$PLUGINSDIR\earlier-uninstall.exe"
    UserInfo::GetAccountType
    Pop $R3
    ${If} "${ROOT}" == "HKLM"
    ${AndIf} $R3 != "admin"
      ExecShellWait "runas" "$PLUGINSDIR\earlier-uninstall.exe" "/S _?=$R1"
    ${Else}
      ExecWait '"$PLUGINSDIR\earlier-uninstall.exe" /S _?=$R1'
    ${EndIf}
    Delete "$PLUGINSDIR\earlier-uninstall.exe"
    ReadRegStr $R2 ${ROOT} "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R2 == ""
      Delete "$R1\uninstall.exe"
      RMDir "$R1"
    ${Else}
      DetailPrint "The earlier install in $R1 stays: it could not be removed."
    ${EndIf}
  ${EndIf}
!macroend

Section
  StrCpy $EarlierChoice ""
  !insertmacro RemoveEarlier HKCU
  !insertmacro RemoveEarlier HKLM
  !insertmacro UseScope

  SetOutPath "$INSTDIR"
  File "/oname=kelpforge-tunnel.exe" "${EXE}"
  File "/oname=kelpforge-tunnel.ico" "${ICO}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelpforge-tunnel.exe" "" \
                 "$INSTDIR\kelpforge-tunnel.ico" 0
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
  ${If} $EarlierChoice == 1
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$R0"
  ${EndIf}

  ; SHCTX: HKLM for all users, HKCU for the user alone.
  SectionGetSize 0 $0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Kelpforge"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelpforge-tunnel.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "${URL}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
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
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\kelpforge-tunnel.exe"
  Delete "$INSTDIR\kelpforge-tunnel.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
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
  ; While it runs it cannot go: Windows deletes it at the next start.
  Delete /REBOOTOK "$R0"
  ${EnableX64FSRedirection}
  ; Only if empty: files the user put there stay, and so does their folder.
  RMDir "$INSTDIR"
  ${If} $AllUsers == 0
    ; Made by the install if it was the first program there.
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The uninstaller runs from a copy of itself in the temporary folder, which
  ; cannot go while it runs: Windows deletes it at the next start. (Started on
  ; its folder with _?=, by an install that replaces it, it is that copy.)
  ${If} $EXEDIR != $INSTDIR
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
SectionEnd
