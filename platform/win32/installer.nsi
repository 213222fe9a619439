; The installer of Kelpforge Tunnel for 64-bit Windows. makensis is given
; VERSION, EXE (the built kelpforge-tunnel.exe), SCR (the built
; kelpforge-tunnel.scr), LICENSE (the licence in Windows line ends), ICON and
; OUTFILE with -D.
; /S installs or uninstalls silently; /D=FOLDER picks where it goes.
Target amd64-unicode
SetCompressor /SOLID lzma
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Kelpforge Tunnel"
!define SAVER "kelpforge-tunnel.scr"
!define DESKTOP_KEY "Control Panel\Desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KelpforgeTunnel"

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

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
; The installed files get the time they are installed at, not the times they
; had on the machine that built the installer: the installer's bytes depend on
; its files' contents alone.
SetDateSave off
; Its own manifest: Windows 10 1703 and later scale its dialogs per monitor
; (PerMonitorV2); before, and where that is missing, the whole system's scale
; (dpiAware true, from Vista). Not the first per-monitor form, under which its
; dialogs would keep their size on a monitor of another scale. It names every
; system from Vista to 11 as one it was written for.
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

LicenseData "${LICENSE}"
LicenseText "Kelpforge Tunnel is free software under the MIT licence:" "Next >"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  ; The Start-menu entry is for every user, as the program folder is.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=kelpforge-tunnel.exe" "${EXE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelpforge-tunnel.exe"
  ; Windows lists the screen savers of its 64-bit system folder.
  ${DisableX64FSRedirection}
  File "/oname=$SYSDIR\${SAVER}" "${SCR}"
  ; The size Windows shows for the program: the files just installed, in KB,
  ; rounded up as Explorer rounds a file's size.
  StrCpy $0 0
  !insertmacro AddFileSize "$SYSDIR\${SAVER}"
  ${EnableX64FSRedirection}
  !insertmacro AddFileSize "$INSTDIR\kelpforge-tunnel.exe"
  !insertmacro AddFileSize "$INSTDIR\LICENSE.txt"
  !insertmacro AddFileSize "$INSTDIR\uninstall.exe"
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kelpforge"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelpforge-tunnel.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\kelpforge-tunnel.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ${DisableX64FSRedirection}
  ; The user's choice of it would name a file that is gone: back to none.
  ; Windows has stored the path in long and in short (8.3) form.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$SYSDIR\${SAVER}"
  ${If} $0 != ""
    ${If} $0 == "$SYSDIR\${SAVER}"
    ${OrIf} $0 == $1
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
  ${EndIf}
  ; While it runs it cannot go: Windows deletes it at the next start.
  Delete /REBOOTOK "$SYSDIR\${SAVER}"
  ${EnableX64FSRedirection}
  ; Only if empty: files the user put there stay, and so does their folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The uninstaller runs from a copy of itself in the temporary folder, which
  ; cannot go while it runs: Windows deletes it at the next start.
  Delete /REBOOTOK "$EXEPATH"
  RMDir /REBOOTOK "$EXEDIR"
SectionEnd
