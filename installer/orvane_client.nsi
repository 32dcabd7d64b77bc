; Installer of the client (per machine, or per user), built by makensis on Linux.
;
; makensis -INPUTCHARSET UTF8 -DPRODUCT_NSH=<generated product.nsh> -DEXE_FILE=<exe>
;          -DGUIDE_FILE=<guide> -DACTIONS_DLL=<OrvaneSetupActions.dll> -DOUT_FILE=<setup.exe>
;          -DPOLICY_DIR=<folder of the Group Policy templates>
;          -DPYTHON=<python3> -DDESCRIBE_UNINSTALLER=<describe_uninstaller.py>
;          [-DICON_FILE=<ico>] [-DSIGN_COMMAND=<command signing the file named last>]
;          orvane_client.nsi
;
; Options of the finished installer (also shown by /?):
;   /S                 silent install
;   /HOMEURL=<url>     write the address configuration file beside the exe
;   /NODESKTOP         no desktop shortcut
;   /CURRENTUSER       install for the current user only, without administrator rights
;   /ALLUSERS          install for all users (the default)
;   /D=<folder>        install folder (NSIS's own option, must come last)
; Options of the uninstaller:
;   /S                 silent uninstall
;   /REMOVECONFIG      also remove the configuration files an administrator put there
;   _?=<folder>        run in place and return only when the files are gone
;
; Exit codes (installer and uninstaller): 0 done; 1 cancelled by the user; 2 the installer
; itself is damaged (its own check); 3 /HOMEURL= refused;
; 4 the client is running from the install folder; 5 a file could not be written, replaced
; or removed (the installer checks every file before it replaces any, so nothing changed);
; 6 a per-machine installation without administrator rights; 7 the MSI package of the
; client is installed on this PC; 8 (uninstaller) the folder named is not an installation
; of this installer; 9 an unknown option (nothing changed).

Unicode true
; The client is x64 only; a 64-bit installer sees the 64-bit registry and Program Files
; without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
; Administrators are asked to elevate (a per-machine installation needs it); standard users
; run without elevation and may install for themselves.
RequestExecutionLevel highest
ManifestDPIAware true
ManifestSupportedOS all

!include "${PRODUCT_NSH}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

!define EXE_NAME "OrvaneClient.exe"
!define UNINSTALLER "uninstall.exe"
!define GUIDE_NAME "部署说明.md"
; The Group Policy templates, laid out as Windows' own PolicyDefinitions folder, for the
; administrator to copy into a policy store.
!define POLICY_FOLDER "PolicyDefinitions"
!define CONFIG_NAME "地址配置.txt"
!define DEBUG_MARKER_NAME "调试模式.txt"
!define LOG_NAME "客户端诊断.log"
!define DATA_DIR_NAME "OrvaneClient"
!define WRITE_PROBE_NAME ".qmk_write_probe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneClient"
; The setup log: under the all-users application data (C:\ProgramData), which exists and is
; writable for an administrator and for SYSTEM alike (whose %TEMP% is C:\Windows\Temp);
; per-user installations log under %LOCALAPPDATA%\OrvaneClient.
!define SETUP_LOG_NAME "setup.log"
!define SETUP_LOG_LIMIT 1048576
; Characters of one log line's text (the installer's strings hold 1024 with the time stamp
; and the line end), and of the command line shown in a run's header.
!define LOG_TEXT_LIMIT 960
!define LOG_HEADER_PARAMETERS 200
!define UNINSTALL_KEY_NAME "OrvaneClient"

!define EXIT_CANCELLED 1
!define EXIT_BAD_HOMEURL 3
!define EXIT_CLIENT_RUNNING 4
!define EXIT_FILE_ERROR 5
!define EXIT_NEEDS_ADMIN 6
!define EXIT_MSI_INSTALLED 7
!define EXIT_NOT_INSTALLED_HERE 8
!define EXIT_USAGE 9
; What qmk_setup_switches reports.
!define SWITCH_NODESKTOP 1
!define SWITCH_CURRENTUSER 2
!define SWITCH_ALLUSERS 4
!define SWITCH_USAGE 8

Var HomeUrl          ; the /HOMEURL= value as given
Var HomeUrlState     ; "" (option absent), "ok" or the reason it was refused
Var Utf8Path
Var Utf8Text
Var Utf8Mode         ; FileOpen mode: "w" replaces the file, "a" appends
Var SetupLog         ; full path of the setup log
Var PerUser          ; 1: for the current user only
Var NoDesktop        ; 1: no desktop shortcut
Var RootKey          ; "HKLM" or "HKCU", where the uninstall entry lives
Var RuntimeText      ; what the runtime check found, as one line
Var FinishText       ; the finish page's text
Var ModeMachine      ; the install-mode page's two radio buttons
Var ModeUser
Var Actions          ; the setup steps' DLL, unpacked for this run
Var GivenDir         ; the folder /D= named, if any
Var UnknownSwitch    ; the first option the installer does not know, if any

; One line of the setup log, with the local time (LogLine below).
!macro SetupLog text
    StrCpy $Utf8Text "${text}"
    !ifdef __UNINSTALL__
        Call un.LogLine
    !else
        Call LogLine
    !endif
!macroend

; The uninstaller (made at compile time, so it can be changed and signed before it is
; packed into the installer) describes itself as the uninstaller: NSIS would give it the
; installer's version block. With a certificate, uninstaller and installer are then signed.
!uninstfinalize '"${PYTHON}" "${DESCRIBE_UNINSTALLER}" "%1" "${DISPLAY_NAME} 安装程序"'
!ifdef SIGN_COMMAND
    !uninstfinalize '${SIGN_COMMAND} "%1"'
    !finalize '${SIGN_COMMAND} "%1"'
!endif

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\OrvaneClient"
BrandingText "${PRODUCT_NAME} ${PRODUCT_VERSION}"
ShowInstDetails show
ShowUninstDetails show

!ifdef ICON_FILE
    !define MUI_ICON "${ICON_FILE}"
    !define MUI_UNICON "${ICON_FILE}"
!endif
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; A cancelled run still ends its section of the setup log.
!define MUI_CUSTOMFUNCTION_ABORT OnAbort
!define MUI_CUSTOMFUNCTION_UNABORT un.OnAbort

!insertmacro MUI_PAGE_WELCOME
Page custom InstallModePage InstallModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The finish page says whether the client can start now (the runtime check's result).
!define MUI_FINISHPAGE_TEXT "$FinishText"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${PRODUCT_VERSION}"
VIFileVersion "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${DISPLAY_NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${COPYRIGHT}"


; ---------------------------------------------------------------------------------------
; Writing text as UTF-8. NSIS's own FileWrite converts to the ANSI code page, which would
; turn Chinese text and non-ASCII addresses into GBK on a Chinese system, and the client
; reads the address file as UTF-8 only. Clears the error flag on success, sets it on failure.
!macro Utf8Functions un
Function ${un}WriteUtf8
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    ClearErrors
    ${If} $Utf8Mode == "w"
        FileOpen $0 $Utf8Path w
    ${Else}
        FileOpen $0 $Utf8Path a
    ${EndIf}
    ${IfNot} ${Errors}
        FileSeek $0 0 END
        ; WC_ERR_INVALID_CHARS (0x80): a lone surrogate fails instead of becoming U+FFFD.
        StrCpy $3 $Utf8Text
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0x80, w r3, i -1, p 0, i 0, p 0, p 0) i .r1'
        ${If} $1 > 1
            System::Alloc $1
            Pop $2
            System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0x80, w r3, i -1, p r2, i r1, p 0, p 0)'
            IntOp $1 $1 - 1
            System::Call 'kernel32::WriteFile(p r0, p r2, i r1, *i .r4, p 0) i .r1'
            System::Free $2
            ${If} $1 = 0
                SetErrors
            ${EndIf}
        ${ElseIf} $1 = 0
            SetErrors
        ${EndIf}
        FileClose $0
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro Utf8Functions ""
!insertmacro Utf8Functions "un."

; ---------------------------------------------------------------------------------------
; /HOMEURL=. The setup steps' DLL reads the option from the whole command line (NSIS keeps
; only NSIS_MAX_STRLEN characters of it, and its GetOptions ends a value at the next "/")
; and checks it with the code the MSI runs, so both packages accept the same addresses and
; write the same file. An empty value counts as no option, as an empty HOMEURL does for the
; MSI. $HomeUrl gets the value for the messages, $HomeUrlState "" (no option), "ok" or the
; reason it was refused.
Function CheckHomeUrl
    Push $0
    Push $1
    Push $2
    System::Call '$Actions::qmk_home_url_option(w .r0, i ${NSIS_MAX_STRLEN}, w .r1, i ${NSIS_MAX_STRLEN}) i .r2 ? u'
    StrCpy $HomeUrl $0
    ${If} $2 = 1
        StrCpy $HomeUrlState "ok"
    ${ElseIf} $2 = 2
        StrCpy $HomeUrlState $1
    ${Else}
        StrCpy $HomeUrlState ""
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

Function WriteHomeUrlFile
    ${If} $HomeUrlState != "ok"
        Return
    ${EndIf}
    ; Through a register: a value pasted into the call's text would end at a quote.
    StrCpy $1 $INSTDIR
    System::Call '$Actions::qmk_write_home_url(w r1) i .r0 ? u'
    ${If} $0 != 0
        !insertmacro SetupLog "写入 ${CONFIG_NAME} 失败（错误 $0）"
        MessageBox MB_OK|MB_ICONSTOP "无法写入地址配置文件 $INSTDIR\${CONFIG_NAME}（错误 $0）。" /SD IDOK
        Push ${EXIT_FILE_ERROR}
        Call QuitWith
        Abort
    ${EndIf}
    DetailPrint "已写入 ${CONFIG_NAME}：$HomeUrl"
    !insertmacro SetupLog "已写入 ${CONFIG_NAME}：$HomeUrl"
FunctionEnd

; ---------------------------------------------------------------------------------------
; The runtime, found the way the client finds it (the setup steps' DLL holds the search):
; $RuntimeText gets one line for the log; $0 is 1 when the client can start.
Function CheckWebView2Runtime
    Push $1
    Push $2
    StrCpy $2 $INSTDIR
    System::Call '$Actions::qmk_describe_runtime(w r2, w .r1, i ${NSIS_MAX_STRLEN}) i .r0 ? u'
    StrCpy $RuntimeText $1
    DetailPrint $RuntimeText
    !insertmacro SetupLog "$RuntimeText"
    ${If} $0 != 1
        StrCpy $0 0
    ${EndIf}
    Pop $2
    Pop $1
FunctionEnd

; Before any file is copied: tells the administrator what the runtime check found and sets
; the finish page's text to match.
Function RuntimeNotice
    Call CheckWebView2Runtime
    ${If} $0 = 1
        StrCpy $FinishText "${PRODUCT_NAME} 已安装到 $INSTDIR。$\r$\n$\r$\n$RuntimeText"
    ${Else}
        StrCpy $FinishText "${PRODUCT_NAME} 已安装到 $INSTDIR，但客户端现在还不能启动：$\r$\n$RuntimeText$\r$\n$\r$\n安装 Microsoft Edge WebView2 Runtime（常青版独立安装程序，x64）后即可使用，详见 ${GUIDE_NAME}。"
        ; Informs only: the administrator may install the runtime before or after this.
        MessageBox MB_OK|MB_ICONINFORMATION "$RuntimeText$\r$\n$\r$\n请从 Microsoft 官网的 WebView2 下载页面获取“常青版独立安装程序”（Evergreen Standalone Installer，x64）并安装；Windows 11 一般已内置。安装程序本身不会下载任何内容。$\r$\n$\r$\n安装将继续。" /SD IDOK
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------------------
; A silent run asked for the usage shows nothing and installs nothing.
Function ShowUsage
    MessageBox MB_OK|MB_ICONINFORMATION "用法：$EXEFILE [/S] [/HOMEURL=<地址>] [/NODESKTOP] [/CURRENTUSER | /ALLUSERS] [/D=<安装目录>]$\r$\n$\r$\n/S$\t静默安装$\r$\n/HOMEURL=<地址>$\t写入地址配置文件 ${CONFIG_NAME}（须以 http:// 或 https:// 开头，不超过 2048 个字符）$\r$\n/NODESKTOP$\t不创建桌面快捷方式$\r$\n/CURRENTUSER$\t仅为当前用户安装到 %LOCALAPPDATA%\Programs\OrvaneClient，无需管理员权限$\r$\n/ALLUSERS$\t为所有用户安装到 %ProgramFiles%\OrvaneClient（默认，需管理员权限）$\r$\n/D=<目录>$\t安装目录（须放在最后）$\r$\n$\r$\n退出代码：0 成功；1 用户取消；3 /HOMEURL= 无效；4 客户端正在运行；5 文件无法写入或替换（未做任何更改）；6 需要管理员权限；7 已通过 MSI 包安装；9 未知的选项。$\r$\n日志：%ProgramData%\OrvaneClient\${SETUP_LOG_NAME}（仅当前用户安装时为 %LOCALAPPDATA%\OrvaneClient\${SETUP_LOG_NAME}）。" /SD IDOK
FunctionEnd


; The mode's shell folders, registry root and install folder: where an earlier
; installation of the same mode is, else the mode's default folder.
Function SetMode
    ClearErrors
    ${If} $PerUser = 1
        SetShellVarContext current
        StrCpy $RootKey "HKCU"
        ReadRegStr $INSTDIR HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs\OrvaneClient"
        ${EndIf}
    ${Else}
        SetShellVarContext all
        StrCpy $RootKey "HKLM"
        ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR "$PROGRAMFILES64\OrvaneClient"
        ${EndIf}
    ${EndIf}
    ClearErrors
FunctionEnd

Function InstallModePage
    !insertmacro MUI_HEADER_TEXT "安装方式" "选择为哪些用户安装 ${PRODUCT_NAME}。"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateRadioButton} 0 10u 100% 12u "为此计算机的所有用户安装（需要管理员权限）"
    Pop $ModeMachine
    ${NSD_CreateRadioButton} 0 30u 100% 12u "仅为我安装（无需管理员权限）"
    Pop $ModeUser
    ${If} $PerUser = 1
        ${NSD_Check} $ModeUser
    ${Else}
        ${NSD_Check} $ModeMachine
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function InstallModePageLeave
    ${NSD_GetState} $ModeUser $0
    ${If} $0 = ${BST_CHECKED}
        StrCpy $PerUser 1
    ${Else}
        StrCpy $PerUser 0
        UserInfo::GetAccountType
        Pop $0
        ${If} $0 != "Admin"
            MessageBox MB_OK|MB_ICONEXCLAMATION "为所有用户安装需要管理员权限。请以管理员身份运行安装程序，或选择“仅为我安装”。"
            Abort
        ${EndIf}
    ${EndIf}
    Call SetMode
    ; The rest of this run is logged where this mode logs.
    ${If} $PerUser = 1
        StrCpy $0 "$LOCALAPPDATA\OrvaneClient"
    ${Else}
        StrCpy $0 "$APPDATA\OrvaneClient"
    ${EndIf}
    ${If} "$0\${SETUP_LOG_NAME}" != $SetupLog
        Call OpenSetupLog
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------------------
; The setup log. A fixed place an administrator can find after a silent or SYSTEM run, with
; the local time on every line; each run starts with a header line, and a log that grew past
; its limit is moved aside to setup.old.log first.

!macro LogFunctions un
Function ${un}LogLine
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    ; Cut so that the time stamp and the line end always fit into the installer's strings:
    ; a longer line would lose its end and run into the next one.
    StrCpy $7 $Utf8Text ${LOG_TEXT_LIMIT}
    ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
    StrCpy $Utf8Text "$2-$1-$0 $4:$5:$6  $7$\r$\n"
    StrCpy $Utf8Path $SetupLog
    StrCpy $Utf8Mode "a"
    ${If} $SetupLog != ""
        Call ${un}WriteUtf8
    ${EndIf}
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; $0: the folder the log goes into. Starts the run's section of the log.
Function ${un}OpenSetupLog
    Push $1
    CreateDirectory $0
    StrCpy $SetupLog "$0\${SETUP_LOG_NAME}"
    ${If} ${FileExists} $SetupLog
        ClearErrors
        FileOpen $1 $SetupLog r
        ${IfNot} ${Errors}
            FileSeek $1 0 END $2
            FileClose $1
            ${If} $2 > ${SETUP_LOG_LIMIT}
                Delete "$0\setup.old.log"
                Rename $SetupLog "$0\setup.old.log"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ; The header names the run; a long command line (an address of 2048 characters) is
    ; shortened here, the lines that follow say what was done with it.
    ${GetParameters} $1
    StrLen $2 $1
    ${If} $2 > ${LOG_HEADER_PARAMETERS}
        StrCpy $1 "$1" ${LOG_HEADER_PARAMETERS}
        StrCpy $1 "$1…"
    ${EndIf}
    StrCpy $Utf8Text "========== ${PRODUCT_NAME} ${PRODUCT_VERSION} $EXEFILE $1"
    Call ${un}LogLine
    Pop $1
FunctionEnd

; Ends the run with its exit code, in the log and as the process's result.
Function ${un}QuitWith
    Pop $0
    StrCpy $Utf8Text "结束，退出代码 $0"
    Call ${un}LogLine
    SetErrorLevel $0
FunctionEnd

; Whether the client runs from the install folder: Windows keeps a running program's file
; open, so it cannot be opened for exclusive writing. Sets $0 to 1 when it runs.
Function ${un}ClientRunning
    Push $1
    Push $2
    StrCpy $0 0
    ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
        ; GENERIC_WRITE, no sharing, OPEN_EXISTING
        System::Call 'kernel32::CreateFileW(w "$INSTDIR\${EXE_NAME}", i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .r1 ?e'
        Pop $2
        ${If} $1 P= -1
            ${If} $2 = 32  ; ERROR_SHARING_VIOLATION
            ${OrIf} $2 = 5  ; ERROR_ACCESS_DENIED, as some systems report an image in use
                StrCpy $0 1
            ${EndIf}
        ${Else}
            System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
FunctionEnd

; Waits until the running client is closed: interactive runs ask (retry or cancel), silent
; runs cannot ask and end with their own exit code. Returns only when it is not running.
Function ${un}EnsureClientClosed
    ${Do}
        Call ${un}ClientRunning
        ${If} $0 = 0
            ${ExitDo}
        ${EndIf}
        !insertmacro SetupLog "客户端正在运行（$INSTDIR\${EXE_NAME}），无法替换或删除它"
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} 客户端正在运行。$\r$\n$\r$\n请关闭所有客户端窗口，然后点“重试”；点“取消”将退出，不做任何更改。" /SD IDCANCEL IDRETRY again
        Push ${EXIT_CLIENT_RUNNING}
        Call ${un}QuitWith
        Quit
    again:
    ${Loop}
FunctionEnd
!macroend
; ---------------------------------------------------------------------------------------
!insertmacro LogFunctions ""
!insertmacro LogFunctions "un."

Function .onInit
    SetRegView 64
    InitPluginsDir
    File "/oname=$PLUGINSDIR\OrvaneSetupActions.dll" "${ACTIONS_DLL}"
    StrCpy $Actions "$PLUGINSDIR\OrvaneSetupActions.dll"
    ; The switches as the setup steps' DLL reads them from the whole command line: each must
    ; match whole, and one it does not know ends the run before anything is changed.
    System::Call '$Actions::qmk_setup_switches(w .r1, i ${NSIS_MAX_STRLEN}) i .r0 ? u'
    StrCpy $UnknownSwitch $1
    IntOp $3 $0 & ${SWITCH_USAGE}
    ${If} $3 <> 0
        Call ShowUsage
        SetErrorLevel 0
        Quit
    ${EndIf}
    ; NSIS has already taken /D= (and cut it off the parameters): a folder other than the
    ; default one came from there and wins over the mode's folder.
    StrCpy $GivenDir ""
    ${If} $INSTDIR != "$PROGRAMFILES64\OrvaneClient"
        StrCpy $GivenDir $INSTDIR
    ${EndIf}
    IntOp $PerUser $0 & ${SWITCH_CURRENTUSER}
    ${If} $PerUser <> 0
        StrCpy $PerUser 1
    ${EndIf}
    ; A standard user's interactive run can only install for that user: offer that first.
    ${IfNot} ${Silent}
        IntOp $1 $0 & ${SWITCH_ALLUSERS}
        ${If} $1 = 0
            UserInfo::GetAccountType
            Pop $2
            ${If} $2 != "Admin"
                StrCpy $PerUser 1
            ${EndIf}
        ${EndIf}
    ${EndIf}
    IntOp $NoDesktop $0 & ${SWITCH_NODESKTOP}
    ${If} $NoDesktop <> 0
        StrCpy $NoDesktop 1
    ${EndIf}
    Call SetMode
    ; The log's folder: all users' application data, or the user's own for a per-user run.
    ${If} $PerUser = 1
        StrCpy $0 "$LOCALAPPDATA\OrvaneClient"
    ${Else}
        SetShellVarContext all
        StrCpy $0 "$APPDATA\OrvaneClient"
    ${EndIf}
    Call OpenSetupLog
    ${If} $GivenDir != ""
        StrCpy $INSTDIR $GivenDir
    ${EndIf}
    ${If} $UnknownSwitch != ""
        !insertmacro SetupLog "未知的选项 $UnknownSwitch，未安装任何内容"
        MessageBox MB_OK|MB_ICONSTOP "未知的选项：$UnknownSwitch$\r$\n$\r$\n安装已取消，未做任何更改。运行 $EXEFILE /? 查看可用的选项。" /SD IDOK
        Push ${EXIT_USAGE}
        Call QuitWith
        Quit
    ${EndIf}
    Call RefuseOverTheMsi

    Call CheckHomeUrl
    ${If} $HomeUrlState != ""
    ${AndIf} $HomeUrlState != "ok"
        !insertmacro SetupLog "/HOMEURL= 的值无效（$HomeUrlState），未安装任何内容"
        MessageBox MB_OK|MB_ICONSTOP "/HOMEURL= 的值无效（$HomeUrlState）：$\r$\n$HomeUrl$\r$\n$\r$\n安装已取消，未做任何更改。地址须以 http:// 或 https:// 开头，主机名和端口有效，不超过 2048 个字符，且不含空格、引号、<>{}|\^、换行或控制字符。" /SD IDOK
        Push ${EXIT_BAD_HOMEURL}
        Call QuitWith
        Quit
    ${EndIf}
    ; A silent per-machine installation cannot ask for elevation; without it nothing could be
    ; written to Program Files or HKLM.
    ${If} $PerUser = 0
    ${AndIf} ${Silent}
        UserInfo::GetAccountType
        Pop $0
        ${If} $0 != "Admin"
            !insertmacro SetupLog "为所有用户安装需要管理员权限（可用 /CURRENTUSER 仅为当前用户安装）"
            Push ${EXIT_NEEDS_ADMIN}
            Call QuitWith
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; One product per PC: over the MSI's installation this one would install a second copy with
; a second Apps & features entry, and removing either would break the other.
Function RefuseOverTheMsi
    System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r1) i .r0'
    ${If} $0 = 0
        !insertmacro SetupLog "已通过 MSI 包安装了 ${PRODUCT_NAME}（$1），未安装任何内容"
        MessageBox MB_OK|MB_ICONSTOP "此计算机上已通过 MSI 包安装了 ${DISPLAY_NAME}。$\r$\n$\r$\n安装已取消，未做任何更改。请继续用 MSI 包升级它，或先在“应用和功能”中卸载它。" /SD IDOK
        Push ${EXIT_MSI_INSTALLED}
        Call QuitWith
        Quit
    ${EndIf}
FunctionEnd

; $R0: a file the installation will write. Ends the run with 5 when it cannot be replaced: a
; folder in its place, or a file that cannot be opened for writing. Run for every file before
; the first is replaced, so a refusal leaves the earlier installation as it was.
Function CheckReplaceable
    Push $0
    ${If} ${FileExists} "$R0\*.*"
        StrCpy $0 -1
    ${ElseIf} ${FileExists} $R0
        ; GENERIC_WRITE, no sharing, OPEN_EXISTING
        System::Call 'kernel32::CreateFileW(w R0, i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .r0'
        ${If} $0 P<> -1
            System::Call 'kernel32::CloseHandle(p r0)'
            StrCpy $0 0
        ${EndIf}
    ${Else}
        StrCpy $0 0
    ${EndIf}
    ${If} $0 != 0
        !insertmacro SetupLog "无法写入或替换 $R0，未做任何更改"
        MessageBox MB_OK|MB_ICONSTOP "无法写入或替换 $R0。$\r$\n$\r$\n安装已取消，未做任何更改。请关闭正在使用它的程序后重新运行安装程序。" /SD IDOK
        Push ${EXIT_FILE_ERROR}
        Call QuitWith
        Quit
    ${EndIf}
    Pop $0
FunctionEnd

Function CheckAllReplaceable
    Push $R0
    StrCpy $R0 "$INSTDIR\${EXE_NAME}"
    Call CheckReplaceable
    StrCpy $R0 "$INSTDIR\${GUIDE_NAME}"
    Call CheckReplaceable
    StrCpy $R0 "$INSTDIR\${UNINSTALLER}"
    Call CheckReplaceable
    StrCpy $R0 "$INSTDIR\${POLICY_FOLDER}\OrvaneClient.admx"
    Call CheckReplaceable
    StrCpy $R0 "$INSTDIR\${POLICY_FOLDER}\en-US\OrvaneClient.adml"
    Call CheckReplaceable
    StrCpy $R0 "$INSTDIR\${POLICY_FOLDER}\zh-CN\OrvaneClient.adml"
    Call CheckReplaceable
    ${If} $HomeUrlState == "ok"
        StrCpy $R0 "$INSTDIR\${CONFIG_NAME}"
        Call CheckReplaceable
    ${EndIf}
    Pop $R0
FunctionEnd

Function OnAbort
    !insertmacro SetupLog "用户取消了安装"
    Push ${EXIT_CANCELLED}
    Call QuitWith
FunctionEnd

; The package's files go in under new names first (GetTempFileName creates each as a new file
; of our own, so no link planted in the folder is written through) and are moved into place
; only once all of them are written: a failure on the way leaves the earlier installation as
; it was, and the move replaces whatever has the name, link or file, never what a link names.
Var StagedExe
Var StagedGuide
Var StagedUninstaller
Var StagedAdmx
Var StagedAdmlEn
Var StagedAdmlZh

Function DiscardStaged
    ${If} $StagedAdmx != ""
        Delete $StagedAdmx
    ${EndIf}
    ${If} $StagedAdmlEn != ""
        Delete $StagedAdmlEn
    ${EndIf}
    ${If} $StagedAdmlZh != ""
        Delete $StagedAdmlZh
    ${EndIf}
    ${If} $StagedExe != ""
        Delete $StagedExe
    ${EndIf}
    ${If} $StagedGuide != ""
        Delete $StagedGuide
    ${EndIf}
    ${If} $StagedUninstaller != ""
        Delete $StagedUninstaller
    ${EndIf}
FunctionEnd

; $R0: the file that could not be written or replaced. Ends the run with 5.
Function FailOnFile
    Call DiscardStaged
    !insertmacro SetupLog "无法写入或替换 $R0"
    MessageBox MB_OK|MB_ICONSTOP "无法写入或替换 $R0。$\r$\n$\r$\n请关闭正在使用它的程序后重新运行安装程序。" /SD IDOK
    Push ${EXIT_FILE_ERROR}
    Call QuitWith
    Abort
FunctionEnd

!macro StageFile var name source
    GetTempFileName ${var} "$INSTDIR"
    ClearErrors
    ${If} ${var} != ""
        File "/oname=${var}" "${source}"
    ${EndIf}
    ${If} ${Errors}
    ${OrIf} ${var} == ""
        StrCpy $R0 "$INSTDIR\${name}"
        Call FailOnFile
    ${EndIf}
!macroend

; Ends the run with 5 when `path` is a link (a reparse point) instead of a real folder.
!macro RefuseLinkedFolder path
    StrCpy $R1 "${path}"
    System::Call 'kernel32::GetFileAttributesW(w R1) i .r0'
    ${If} $0 <> -1
        IntOp $0 $0 & 0x400
        ${If} $0 <> 0
            StrCpy $R0 $R1
            Call FailOnFile
        ${EndIf}
    ${EndIf}
!macroend

!macro PlaceStaged var name
    StrCpy $R0 "$INSTDIR\${name}"
    StrCpy $R1 ${var}
    ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
    System::Call 'kernel32::MoveFileExW(w R1, w R0, i 9) i .r0'
    ${If} $0 = 0
        Call FailOnFile
    ${EndIf}
    StrCpy ${var} ""
!macroend

Section "main"
    SetOutPath "$INSTDIR"
    SetOverwrite try
    ${If} $PerUser = 1
        !insertmacro SetupLog "为当前用户安装 ${PRODUCT_NAME} ${PRODUCT_VERSION} 到 $INSTDIR"
    ${Else}
        !insertmacro SetupLog "为所有用户安装 ${PRODUCT_NAME} ${PRODUCT_VERSION} 到 $INSTDIR"
    ${EndIf}
    Call RuntimeNotice
    Call EnsureClientClosed
    Call CheckAllReplaceable
    StrCpy $StagedExe ""
    StrCpy $StagedGuide ""
    StrCpy $StagedUninstaller ""
    !insertmacro StageFile $StagedExe "${EXE_NAME}" "${EXE_FILE}"
    !insertmacro StageFile $StagedGuide "${GUIDE_NAME}" "${GUIDE_FILE}"
    GetTempFileName $StagedUninstaller "$INSTDIR"
    ; The Group Policy templates, staged like the rest, in folders of their own that must be
    ; real folders: a link planted in their place would carry the files elsewhere.
    CreateDirectory "$INSTDIR\${POLICY_FOLDER}\en-US"
    CreateDirectory "$INSTDIR\${POLICY_FOLDER}\zh-CN"
    !insertmacro RefuseLinkedFolder "$INSTDIR\${POLICY_FOLDER}"
    !insertmacro RefuseLinkedFolder "$INSTDIR\${POLICY_FOLDER}\en-US"
    !insertmacro RefuseLinkedFolder "$INSTDIR\${POLICY_FOLDER}\zh-CN"
    StrCpy $StagedAdmx ""
    StrCpy $StagedAdmlEn ""
    StrCpy $StagedAdmlZh ""
    !insertmacro StageFile $StagedAdmx "${POLICY_FOLDER}\OrvaneClient.admx" "${POLICY_DIR}\OrvaneClient.admx"
    !insertmacro StageFile $StagedAdmlEn "${POLICY_FOLDER}\en-US\OrvaneClient.adml" "${POLICY_DIR}\en-US\OrvaneClient.adml"
    !insertmacro StageFile $StagedAdmlZh "${POLICY_FOLDER}\zh-CN\OrvaneClient.adml" "${POLICY_DIR}\zh-CN\OrvaneClient.adml"
    ClearErrors
    ${If} $StagedUninstaller != ""
        WriteUninstaller $StagedUninstaller
    ${EndIf}
    ${If} ${Errors}
    ${OrIf} $StagedUninstaller == ""
        StrCpy $R0 "$INSTDIR\${UNINSTALLER}"
        Call FailOnFile
    ${EndIf}
    !insertmacro PlaceStaged $StagedExe "${EXE_NAME}"
    !insertmacro PlaceStaged $StagedGuide "${GUIDE_NAME}"
    !insertmacro PlaceStaged $StagedUninstaller "${UNINSTALLER}"
    !insertmacro PlaceStaged $StagedAdmx "${POLICY_FOLDER}\OrvaneClient.admx"
    !insertmacro PlaceStaged $StagedAdmlEn "${POLICY_FOLDER}\en-US\OrvaneClient.adml"
    !insertmacro PlaceStaged $StagedAdmlZh "${POLICY_FOLDER}\zh-CN\OrvaneClient.adml"
    ; An address file from an earlier installation stays as it is unless /HOMEURL= asks
    ; for a new address.
    Call WriteHomeUrlFile

    CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
    ${If} $NoDesktop = 1
        ; An earlier installation's shortcut goes too: the administrator asked for none.
        Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
    ${Else}
        CreateShortcut "$DESKTOP\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
    ${EndIf}

    Call WriteUninstallEntry
    !insertmacro SetupLog "安装完成"
    Push 0
    Call QuitWith
SectionEnd

!macro UninstallValues root
    WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
    WriteRegStr ${root} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; _?= runs the uninstaller in place, so whoever starts it sees it end only when the
    ; files are gone (without it, it hands over to a copy of itself and returns at once).
    WriteRegStr ${root} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
    WriteRegStr ${root} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "VersionMajor" ${PRODUCT_VERSION_MAJOR}
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "VersionMinor" ${PRODUCT_VERSION_MINOR}
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD ${root} "${UNINSTALL_KEY}" "EstimatedSize" $0
!macroend

Function WriteUninstallEntry
    ${If} $PerUser = 1
        !insertmacro UninstallValues HKCU
    ${Else}
        !insertmacro UninstallValues HKLM
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------------------
Var RemoveConfig

Function un.onInit
    SetRegView 64
    InitPluginsDir
    File "/oname=$PLUGINSDIR\OrvaneSetupActions.dll" "${ACTIONS_DLL}"
    StrCpy $Actions "$PLUGINSDIR\OrvaneSetupActions.dll"
    ; Per user when the user's own entry names this folder, per machine when the machine's
    ; does; any other folder is no installation of ours.
    ClearErrors
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ClearErrors
    ${If} $0 != ""
    ${AndIf} $0 == $INSTDIR
        StrCpy $PerUser 1
        SetShellVarContext current
        StrCpy $0 "$LOCALAPPDATA\OrvaneClient"
    ${Else}
        StrCpy $PerUser 0
        SetShellVarContext all
        StrCpy $0 "$APPDATA\OrvaneClient"
    ${EndIf}
    Call un.OpenSetupLog
    Call un.RefuseOtherFolder
    ; Options match whole, as the installer's do: "/REMOVECONFIGX" is no /REMOVECONFIG.
    System::Call '$Actions::qmk_uninstall_switches(w .r1, i ${NSIS_MAX_STRLEN}) i .r0 ? u'
    StrCpy $RemoveConfig $0
    ${If} $1 != ""
        !insertmacro SetupLog "未知的选项 $1，未做任何更改"
        MessageBox MB_OK|MB_ICONSTOP "未知的选项：$1$\r$\n$\r$\n卸载已取消，未做任何更改。可用的选项：/S、/REMOVECONFIG（写在 _?= 之前）。" /SD IDOK
        Push ${EXIT_USAGE}
        Call un.QuitWith
        Quit
    ${EndIf}
FunctionEnd

; $1: the machine's InstallLocation. _?= takes the rest of the command line as the folder, so
; an option written after it becomes part of the folder's name; removing from a folder that is
; not the installed one would delete the entry and the shortcuts and leave the files.
Function un.RefuseOtherFolder
    ${If} $PerUser = 0
    ${AndIf} $1 != $INSTDIR
        StrCpy $2 "not installed"
    ${ElseIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        StrCpy $2 "not installed"
    ${Else}
        Return
    ${EndIf}
    !insertmacro SetupLog "$INSTDIR 不是 ${PRODUCT_NAME} 的安装目录（选项须写在 _?= 之前），未做任何更改"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR 不是 ${PRODUCT_NAME} 的安装目录，未做任何更改。$\r$\n$\r$\n卸载选项（/S、/REMOVECONFIG）须写在 _?= 之前。" /SD IDOK
    Push ${EXIT_NOT_INSTALLED_HERE}
    Call un.QuitWith
    Quit
FunctionEnd

Function un.OnAbort
    !insertmacro SetupLog "用户取消了卸载"
    Push ${EXIT_CANCELLED}
    Call un.QuitWith
FunctionEnd

Section "Uninstall"
    !insertmacro SetupLog "卸载 $INSTDIR"
    Call un.EnsureClientClosed
    ClearErrors
    Delete "$INSTDIR\${EXE_NAME}"
    ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
        !insertmacro SetupLog "无法删除 $INSTDIR\${EXE_NAME}"
        MessageBox MB_OK|MB_ICONSTOP "无法删除 $INSTDIR\${EXE_NAME}，卸载未完成。" /SD IDOK
        Push ${EXIT_FILE_ERROR}
        Call un.QuitWith
        Abort
    ${EndIf}
    Delete "$INSTDIR\${GUIDE_NAME}"
    ; Only the templates this package put there: anything else an administrator added keeps
    ; its folder.
    Delete "$INSTDIR\${POLICY_FOLDER}\OrvaneClient.admx"
    Delete "$INSTDIR\${POLICY_FOLDER}\en-US\OrvaneClient.adml"
    Delete "$INSTDIR\${POLICY_FOLDER}\zh-CN\OrvaneClient.adml"
    RMDir "$INSTDIR\${POLICY_FOLDER}\en-US"
    RMDir "$INSTDIR\${POLICY_FOLDER}\zh-CN"
    RMDir "$INSTDIR\${POLICY_FOLDER}"
    Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
    Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
    ; What the client leaves beside itself when an administrator ran it from here: the
    ; write probe, its data directory (normally deleted after every run) and its log.
    ; The folder may be writable by users this program runs above: the data directory goes
    ; through the setup steps' removal, which never follows a link (RMDir /r would).
    Delete "$INSTDIR\${WRITE_PROBE_NAME}"
    StrCpy $1 "$INSTDIR\${DATA_DIR_NAME}"
    System::Call '$Actions::qmk_remove_tree(w r1) i .r0 ? u'
    ${If} $0 != 0
        !insertmacro SetupLog "未能删除 $1"
    ${EndIf}
    Delete "$INSTDIR\${LOG_NAME}"

    ; The two configuration files are the administrator's: kept for a later installation
    ; unless asked otherwise.
    ${If} $RemoveConfig == 0
        ${If} ${FileExists} "$INSTDIR\${CONFIG_NAME}"
        ${OrIf} ${FileExists} "$INSTDIR\${DEBUG_MARKER_NAME}"
            MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "是否同时删除配置文件（${CONFIG_NAME}、${DEBUG_MARKER_NAME}）？$\r$\n$\r$\n选择“否”将保留它们，重新安装后继续生效。" /SD IDNO IDNO keep
            StrCpy $RemoveConfig 1
        keep:
        ${EndIf}
    ${EndIf}
    ${If} $RemoveConfig == 1
        Delete "$INSTDIR\${CONFIG_NAME}"
        Delete "$INSTDIR\${DEBUG_MARKER_NAME}"
    ${EndIf}

    ; Run in place (_?=), this program's own file is in use: it is moved out of the folder
    ; (Windows allows that for a running program on the same volume) and removed at the
    ; next restart, so the folder itself can go now. Where it cannot be moved, it and the
    ; folder are removed at the next restart.
    Delete "$INSTDIR\${UNINSTALLER}"
    ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        GetTempFileName $0
        Delete $0
        Rename "$INSTDIR\${UNINSTALLER}" $0
        Delete /REBOOTOK $0
        Delete /REBOOTOK "$INSTDIR\${UNINSTALLER}"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        !insertmacro SetupLog "$INSTDIR\${UNINSTALLER} 正在运行，将在下次重启时删除"
    ${EndIf}
    RMDir /REBOOTOK "$INSTDIR"
    ${If} $PerUser = 1
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${Else}
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
    !insertmacro SetupLog "卸载完成"
    Push 0
    Call un.QuitWith
SectionEnd
