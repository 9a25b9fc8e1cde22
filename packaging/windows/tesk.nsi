; The Windows installer of tesk (NSIS 3, Unicode): installs both programs for every user of the
; machine, asks for the server on a page of its own, puts "tesk companion" into the Start menu
; with the server as its argument, and allows inbound UDP for each program from the local subnet
; on private and domain networks (never public ones). The uninstaller undoes all of it.
;
; makensis -DVERSION=0.1.0 -DDEFAULT_SERVER=play.example.net:19132 -DPROGRAMS=dir -DICON=tesk.ico
;          -DOUTFILE=tesk-0.1.0-windows-x64-setup.exe tesk.nsi
; Silent install: setup.exe /S [/SERVER=host:port] [/D=C:\folder]; silent uninstall:
; "C:\Program Files\tesk\uninstall.exe" /S

Unicode true
Target amd64-unicode ; a 64-bit installer: Program Files and System32 without redirection
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "tesk companion"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tesk"
!define SHORTCUT "$SMPROGRAMS\tesk companion.lnk"
!define NETSH "$SYSDIR\netsh.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\tesk"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "tesk"
VIAddVersionKey /LANG=1033 "FileDescription" "tesk companion installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "tesk"
VIAddVersionKey /LANG=1033 "LegalCopyright" "2026 the tesk authors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var Server
Var ServerField

!insertmacro MUI_PAGE_DIRECTORY
Page custom ServerPage ServerPageLeave
!insertmacro MUI_PAGE_INSTFILES
; No "start now" box: the installer runs elevated, and the companion should not.
!define MUI_FINISHPAGE_TEXT "tesk companion is installed. Start it from the Start menu: tesk companion."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  StrCpy $Server "${DEFAULT_SERVER}"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SERVER=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 != ""
    StrCpy $Server $1
  ${EndIf}
FunctionEnd

; The server page: one field, prefilled with the built-in default (or /SERVER=).
Function ServerPage
  !insertmacro MUI_HEADER_TEXT "Your server" "The Minecraft Bedrock server your consoles should see as a LAN game."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "Type the address of your server as HOST:PORT, for example play.example.net:19132. The Start-menu shortcut starts tesk companion with it; you can change it later in the shortcut's properties."
  Pop $0
  ${NSD_CreateText} 0 44u 100% 12u "$Server"
  Pop $ServerField
  nsDialogs::Show
FunctionEnd

Function ServerPageLeave
  ${NSD_GetText} $ServerField $0
  ${If} $0 == ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "Please type your server's address, or keep the one given."
    Abort
  ${EndIf}
  StrCpy $Server $0
FunctionEnd

; Adds the inbound rule "NAME" for PROGRAM: UDP, private and domain networks, local subnet only.
!macro AllowInbound NAME PROGRAM
  nsExec::ExecToLog '"${NETSH}" advfirewall firewall add rule name="${NAME}" dir=in action=allow program="${PROGRAM}" enable=yes protocol=UDP profile=private,domain remoteip=LocalSubnet'
  Pop $0
  DetailPrint "Firewall rule ${NAME}: $0"
!macroend
!macro RemoveInbound NAME PROGRAM
  nsExec::ExecToLog '"${NETSH}" advfirewall firewall delete rule name="${NAME}" program="${PROGRAM}"'
  Pop $0
!macroend

Section "tesk"
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/tesk-companion.exe"
  File "${PROGRAMS}/tesk-headless.exe"
  File "/oname=README.txt" "${GUIDE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\tesk-companion.exe" '"$Server"' "$INSTDIR\tesk-companion.exe" 0
  !insertmacro AllowInbound "tesk companion" "$INSTDIR\tesk-companion.exe"
  !insertmacro AllowInbound "tesk headless" "$INSTDIR\tesk-headless.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "tesk"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tesk-companion.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro RemoveInbound "tesk companion" "$INSTDIR\tesk-companion.exe"
  !insertmacro RemoveInbound "tesk headless" "$INSTDIR\tesk-headless.exe"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\tesk-companion.exe"
  Delete "$INSTDIR\tesk-headless.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
