; The Windows installer: a per-user install without administrator rights.
; Built by the windows preset's "installer" target:
;   makensis -DSOURCE_DIR=<repo> -DPROGRAM=<corvane.exe> -DLOADER=<WebView2Loader.dll>
;            -DOUTPUT=<setup.exe> corvane.nsi
; 64-bit like the program it installs.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define IDENTIFIER "com.corvane.desktop"
!define PRODUCT "누리결"
!define VERSION "0.1.1"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The Evergreen WebView2 runtime's client id, under which Edge Update records the version.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${IDENTIFIER}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${SOURCE_DIR}\icons\icon.ico"
UninstallIcon "${SOURCE_DIR}\icons\icon.ico"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1042 "FileDescription" "${PRODUCT} 설치"
VIAddVersionKey /LANG=1042 "CompanyName" "corvane"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "LegalCopyright" "© corvane"

!include "MUI2.nsh"
!include "WinMessages.nsh"
!define MUI_ICON "${SOURCE_DIR}\icons\icon.ico"
!define MUI_UNICON "${SOURCE_DIR}\icons\icon.ico"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The runtime may be installed machine-wide or for this user only.
Function CheckWebView2Runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 +2
  ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 +2
  ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" missing
  StrCmp $0 "0.0.0.0" missing found
  missing:
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT}을(를) 실행하려면 Microsoft Edge WebView2 런타임이 필요해요.$\r$\n이 컴퓨터에는 설치되어 있지 않아요. Microsoft 웹사이트에서 'WebView2 런타임'을 내려받아 설치한 뒤 ${PRODUCT}을(를) 실행해 주세요." /SD IDOK
  found:
FunctionEnd

; The running copy keeps its files in use (an upgrade could not write them) and its web view
; its data folder. It is found by its message window, whose class is named after the
; identifier, and asked through that window to quit: it ends as its own "종료" does, writing its
; settings. Only if it has not ended after ten seconds (ample for that) is that one process
; stopped; nothing else that happens to share its file name is touched.
!macro STOP_RUNNING_COPY un
Function ${un}StopRunningCopy
  FindWindow $0 "${IDENTIFIER}.instance"
  StrCmp $0 0 done
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1) i'
  ; Opened before asking, so the handle is that process's even after it has ended.
  ; 0x00100001: SYNCHRONIZE | PROCESS_TERMINATE.
  System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i r1) p .r2'
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  StrCmp $2 0 done
  System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i .r3'
  StrCmp $3 0 ended
  DetailPrint "${PRODUCT} did not end when asked; stopping it"
  System::Call 'kernel32::TerminateProcess(p r2, i 1) i'
  ; Its files are free only once it is gone.
  System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i'
  ended:
  System::Call 'kernel32::CloseHandle(p r2) i'
  done:
FunctionEnd
!macroend
!insertmacro STOP_RUNNING_COPY ""
!insertmacro STOP_RUNNING_COPY "un."

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call StopRunningCopy
  SetOutPath "$INSTDIR"
  File "/oname=corvane.exe" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\corvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "corvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call CheckWebView2Runtime
SectionEnd

Section "로그인할 때 자동으로 시작" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${IDENTIFIER}" '"$INSTDIR\corvane.exe"'
SectionEnd

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  Call un.StopRunningCopy
  Delete "$INSTDIR\corvane.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${IDENTIFIER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless the user ticks it: settings and the invite code stay for a later install.
Section /o "un.설정과 기록도 삭제" UnSecUserData
  RMDir /r "$APPDATA\${IDENTIFIER}"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd
