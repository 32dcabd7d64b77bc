; Per-machine installer of the client, built by makensis on Linux.
;
; makensis -INPUTCHARSET UTF8 -DPRODUCT_NSH=<generated product.nsh> -DEXE_FILE=<exe>
;          -DGUIDE_FILE=<guide> -DOUT_FILE=<setup.exe> [-DICON_FILE=<ico>] orvane_client.nsi
;
; Options of the finished installer:
;   /S                 silent install
;   /HOMEURL=<url>     write the address configuration file beside the exe
;   /D=<folder>        install folder (NSIS's own option, must come last)
; Options of the uninstaller:
;   /S                 silent uninstall
;   /REMOVECONFIG      also remove the configuration files an administrator put there

Unicode true
; The client is x64 only; a 64-bit installer sees the 64-bit registry and Program Files
; without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
ManifestSupportedOS all

!include "${PRODUCT_NSH}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define EXE_NAME "OrvaneClient.exe"
!define UNINSTALLER "uninstall.exe"
!define GUIDE_NAME "部署说明.md"
!define CONFIG_NAME "地址配置.txt"
!define DEBUG_MARKER_NAME "调试模式.txt"
!define LOG_NAME "客户端诊断.log"
!define DATA_DIR_NAME "OrvaneClient"
!define WRITE_PROBE_NAME ".qmk_write_probe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneClient"
; The stable WebView2 Runtime's client id; its "pv" value is the documented way to see
; whether the runtime is installed.
!define WEBVIEW2_CLIENT_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define SETUP_LOG "$TEMP\OrvaneClient-setup.log"

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\OrvaneClient"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${PRODUCT_VERSION}"
ShowInstDetails show
ShowUninstDetails show

!ifdef ICON_FILE
    !define MUI_ICON "${ICON_FILE}"
    !define MUI_UNICON "${ICON_FILE}"
!endif
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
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
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© ${PUBLISHER}"

Var HomeUrl          ; the /HOMEURL= value as given
Var HomeUrlState     ; "" (option absent), "ok" or the reason it was refused
Var Utf8Path
Var Utf8Text
Var Utf8Mode         ; FileOpen mode: "w" replaces the file, "a" appends

; ---------------------------------------------------------------------------------------
; Writing text as UTF-8. NSIS's own FileWrite converts to the ANSI code page, which would
; turn Chinese text and non-ASCII addresses into GBK on a Chinese system, and the client
; reads the address file as UTF-8 only. Clears the error flag on success, sets it on failure.
Function WriteUtf8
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

; One line of the setup log in %TEMP%: the only trace a silent install leaves.
!macro SetupLog text
    StrCpy $Utf8Path "${SETUP_LOG}"
    StrCpy $Utf8Mode "a"
    StrCpy $Utf8Text "${text}$\r$\n"
    Call WriteUtf8
!macroend

; ---------------------------------------------------------------------------------------
; /HOMEURL=. NSIS's GetOptions ends a value at the next "/", which would cut every address
; after "https:", so the command line is read here: the value runs to the next space, or,
; when it starts with a quote, to the closing quote; a quoted whole option
; ("/HOMEURL=...") is accepted too. The option name is not case-sensitive.
Function FindHomeUrlOption
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $HomeUrlState ""
    StrCpy $HomeUrl ""
    ${GetParameters} $0
    StrCpy $0 " $0"
    StrLen $1 $0
    StrCpy $2 0
    ${Do}
        ${If} $2 >= $1
            Goto done
        ${EndIf}
        StrCpy $3 $0 10 $2
        ${If} $3 == " /HOMEURL="
            IntOp $2 $2 + 10
            StrCpy $3 " "
            ${ExitDo}
        ${EndIf}
        StrCpy $3 $0 11 $2
        ${If} $3 == ' "/HOMEURL='
            IntOp $2 $2 + 11
            StrCpy $3 '"'
            ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    ; $3 is the character that ends the value.
    StrCpy $0 $0 "" $2
    StrCpy $1 $0 1
    ${If} $3 == " "
    ${AndIf} $1 == '"'
        StrCpy $0 $0 "" 1
        StrCpy $3 '"'
    ${EndIf}
    StrLen $1 $0
    StrCpy $2 0
    ${Do}
        ${If} $2 >= $1
            ${ExitDo}
        ${EndIf}
        StrCpy $4 $0 1 $2
        ${If} $4 == $3
            ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    StrCpy $HomeUrl $0 $2
    StrCpy $HomeUrlState "ok"
    ; The installer keeps at most NSIS_MAX_STRLEN characters of its command line; a value
    ; near that limit may have lost its end, and a shortened address must not be written.
    StrLen $1 $CMDLINE
    IntOp $2 ${NSIS_MAX_STRLEN} - 1
    ${If} $1 >= $2
        StrCpy $HomeUrlState "命令行过长，地址可能不完整"
    ${EndIf}
done:
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; The value goes into a file the client reads as its start address, so only what the client
; itself would take as an address is written: it begins with http:// or https:// (exactly,
; as the client compares), has something after that, and holds no line break or control
; character that could start a second line or hide part of the address.
Function CheckHomeUrl
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    ${If} $HomeUrlState != "ok"
        Goto done
    ${EndIf}
    StrCpy $0 $HomeUrl 8
    StrCpy $1 $HomeUrl 7
    ${If} $0 S== "https://"
        StrCpy $2 8
    ${ElseIf} $1 S== "http://"
        StrCpy $2 7
    ${Else}
        StrCpy $HomeUrlState "须以 http:// 或 https:// 开头"
        Goto done
    ${EndIf}
    StrLen $1 $HomeUrl
    ${If} $1 <= $2
        StrCpy $HomeUrlState "地址为空"
        Goto done
    ${EndIf}
    ; C0 controls (line feed and carriage return among them), DEL, C1 controls and the
    ; two Unicode line separators.
    StrCpy $0 1
    ${Do}
        IntFmt $3 "%c" $0
        StrCpy $2 0
        ${Do}
            ${If} $2 >= $1
                ${ExitDo}
            ${EndIf}
            StrCpy $4 $HomeUrl 1 $2
            ${If} $4 S== $3
                StrCpy $HomeUrlState "不得含换行或控制字符"
                Goto done
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
        IntOp $0 $0 + 1
        ${If} $0 = 32
            StrCpy $0 127
        ${ElseIf} $0 = 160
            StrCpy $0 8232
        ${ElseIf} $0 = 8234
            ${ExitDo}
        ${EndIf}
    ${Loop}
    ; A lone surrogate has no UTF-8 form.
    StrCpy $3 $HomeUrl
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0x80, w r3, i -1, p 0, i 0, p 0, p 0) i .r0'
    ${If} $0 = 0
        StrCpy $HomeUrlState "含无效字符"
    ${EndIf}
done:
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

Function WriteHomeUrlFile
    ${If} $HomeUrlState == ""
        Return
    ${EndIf}
    ${If} $HomeUrlState != "ok"
        DetailPrint "未写入 ${CONFIG_NAME}：/HOMEURL= 的值无效（$HomeUrlState）"
        !insertmacro SetupLog "未写入 ${CONFIG_NAME}：/HOMEURL= 的值无效（$HomeUrlState）"
        MessageBox MB_OK|MB_ICONEXCLAMATION "/HOMEURL= 的值无效（$HomeUrlState），未写入地址配置文件 ${CONFIG_NAME}。$\r$\n$\r$\n客户端将使用已有的地址配置文件或内置首页地址。" /SD IDOK
        Return
    ${EndIf}
    StrCpy $Utf8Path "$INSTDIR\${CONFIG_NAME}"
    StrCpy $Utf8Mode "w"
    StrCpy $Utf8Text "# 客户端首页地址：本文件中第一行以 http:// 或 https:// 开头的内容即为首页地址（由安装程序按 /HOMEURL= 写入，可用记事本修改，保存为 UTF-8）。$\r$\n$HomeUrl$\r$\n"
    Call WriteUtf8
    ${If} ${Errors}
        !insertmacro SetupLog "写入 ${CONFIG_NAME} 失败"
        MessageBox MB_OK|MB_ICONEXCLAMATION "无法写入地址配置文件 $INSTDIR\${CONFIG_NAME}。" /SD IDOK
    ${Else}
        DetailPrint "已写入 ${CONFIG_NAME}：$HomeUrl"
        !insertmacro SetupLog "已写入 ${CONFIG_NAME}：$HomeUrl"
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------------------
; Present when either the per-machine or the per-user "pv" value holds a real version;
; missing, empty or 0.0.0.0 in both places means no runtime.
Function CheckWebView2Runtime
    Push $0
    Push $1
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT_ID}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT_ID}" "pv"
    ${EndIf}
    ${If} $0 != ""
    ${AndIf} $0 != "0.0.0.0"
        DetailPrint "已检测到 Microsoft Edge WebView2 Runtime $0"
        !insertmacro SetupLog "已检测到 Microsoft Edge WebView2 Runtime $0"
    ${Else}
        StrCpy $1 "未检测到 Microsoft Edge WebView2 Runtime，客户端需要它才能运行。"
        DetailPrint $1
        !insertmacro SetupLog "$1"
        ; Informs only: the administrator may install the runtime before or after this.
        MessageBox MB_OK|MB_ICONINFORMATION "$1$\r$\n$\r$\n请从 Microsoft 官网的 WebView2 下载页面获取“常青版独立安装程序”（Evergreen Standalone Installer，x64）并安装；Windows 11 一般已内置。安装程序本身不会下载任何内容。$\r$\n$\r$\n详见安装目录中的 ${GUIDE_NAME}。" /SD IDOK
    ${EndIf}
    Pop $1
    Pop $0
FunctionEnd

; ---------------------------------------------------------------------------------------
Function .onInit
    SetShellVarContext all
    SetRegView 64
    Call FindHomeUrlOption
    Call CheckHomeUrl
FunctionEnd

Section "main"
    SetOutPath "$INSTDIR"
    !insertmacro SetupLog "安装 ${PRODUCT_NAME} ${PRODUCT_VERSION} 到 $INSTDIR"
    File "/oname=${EXE_NAME}" "${EXE_FILE}"
    File "/oname=${GUIDE_NAME}" "${GUIDE_FILE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ; An address file from an earlier installation stays as it is unless /HOMEURL= asks
    ; for a new address.
    Call WriteHomeUrlFile

    CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
    CreateShortcut "$DESKTOP\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${PRODUCT_VERSION_MAJOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${PRODUCT_VERSION_MINOR}
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

    Call CheckWebView2Runtime
    !insertmacro SetupLog "安装完成"
SectionEnd

; ---------------------------------------------------------------------------------------
Var RemoveConfig

Function un.onInit
    SetShellVarContext all
    SetRegView 64
    StrCpy $RemoveConfig 0
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVECONFIG" $1
    ${IfNot} ${Errors}
        StrCpy $RemoveConfig 1
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Delete "$INSTDIR\${EXE_NAME}"
    Delete "$INSTDIR\${GUIDE_NAME}"
    Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
    Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
    ; What the client leaves beside itself when an administrator ran it from here: the
    ; write probe, its data directory (normally deleted after every run) and its log.
    Delete "$INSTDIR\${WRITE_PROBE_NAME}"
    RMDir /r "$INSTDIR\${DATA_DIR_NAME}"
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

    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
