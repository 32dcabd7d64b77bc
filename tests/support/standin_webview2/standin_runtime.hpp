#pragma once
// The stand-in WebView2 runtime: a test DLL that behaves, as far as the client can
// observe, like the runtime. Everything the client does to it is written to a journal
// (QMK_STANDIN_JOURNAL), and tests steer it through start-up switches (QMK_STANDIN_MODE,
// comma-separated) and a command file it polls on the UI thread (QMK_STANDIN_COMMANDS).
//
// Journal lines: epoch milliseconds, TAB, kind (call, setting, script, event, result,
// unused, note), TAB, fields separated by TAB with \t, \n and \\ escaped.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace standin {

std::string utf8(const wchar_t* w);
std::string utf8(const std::wstring& w);
std::wstring wide(const std::string& s);

void journal(const std::string& kind, const std::vector<std::string>& fields);

// Start-up switches: "hang_loads", "lack_settings9", "lack_settings6" (Settings6 to 9 missing,
// as before runtime 94), "fail_environment=0x80004005",
// "fail_controller=0x...", "fail_setting=put_IsStatusBarEnabled", "fail_script=2".
bool mode_flag(const std::string& name);
std::string mode_value(const std::string& name);

// Runs `task` on the UI thread after `delay_ms`, from the stand-in's own timer.
void schedule(unsigned delay_ms, std::function<void()> task);

// Starts the timer that runs scheduled tasks and polls the command file; called on the
// thread that creates the environment (the client's UI thread).
void start_ui_thread_services();

// Executes one command line of the command file (fields separated by TAB):
//   new_window URL [user=0|1] [source=ADDRESS|source=none]
//                                 a page asks for a window (NewWindowRequested): by the
//                                 user's gesture unless user=0, from the frame at ADDRESS
//                                 (unless told: the view's current document); source=none
//                                 plays a runtime that names no source frame
//   message SENDER TEXT           a text message from the top-level document
//   json_message SENDER JSON      a message that is not text (TryGetWebMessageAsString fails)
//   permission KIND URL           PermissionRequested with the runtime's kind number
//   download URL PROPOSED_PATH    DownloadStarting; the answer is journalled as a "result"
//                                 line when the event returns or at the deferral's Complete
//   page_navigate URL             a navigation the page starts itself
//   close                         WM_CLOSE to the top-level window of the view
//   process_failed KIND           ProcessFailed with the runtime's kind number; kind 0 (the
//                                 browser process) leaves the view dead
//   fail CALL                     from now on CALL (put_Cancel, put_Handled, put_State,
//                                 put_ResultFilePath, Complete, put_Bounds, MoveFocus) fails
//   hold_paint / release_paint    the view's area stops / resumes covering the window
// Start-up switches for the close: "lack_environment5", "no_browser_exit",
// "browser_exit_ms=N".
void run_command(const std::vector<std::string>& fields);

wchar_t* co_string(const std::wstring& s);

} // namespace standin
