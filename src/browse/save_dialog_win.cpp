#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include "browse/save_dialog_win.hpp"
#include "platform/win32/co_task_string_win.hpp"
#include "platform/win32/com_apartment_win.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/error_text_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {
namespace {

// The folder is only a convenience: one the shell cannot resolve (gone, unreachable) is
// left out and the dialog opens where it chooses.
Status set_start_folder(IFileSaveDialog& dialog, const std::optional<std::string>& folder) {
    if (!folder || folder->empty()) {
        return Status::ok();
    }
    ComPtr<IShellItem> item;
    if (FAILED(SHCreateItemFromParsingName(to_wide(*folder).c_str(), nullptr, IID_IShellItem,
                                           item.put_void()))) {
        return Status::ok();
    }
    if (const HRESULT hr = dialog.SetFolder(item.get()); FAILED(hr)) {
        return call_failed("IFileDialog::SetFolder", hr);
    }
    return Status::ok();
}

Status apply_settings(IFileSaveDialog& dialog, std::string_view file_name,
                      const std::optional<std::string>& folder) {
    static const COMDLG_FILTERSPEC all_files[] = {{L"All Files", L"*.*"}};
    if (const HRESULT hr = dialog.SetFileTypes(1, all_files); FAILED(hr)) {
        return call_failed("IFileDialog::SetFileTypes", hr);
    }
    if (Status s = set_start_folder(dialog, folder); !s) {
        return s;
    }
    if (const HRESULT hr = dialog.SetFileName(to_wide(file_name).c_str()); FAILED(hr)) {
        return call_failed("IFileDialog::SetFileName", hr);
    }
    if (const HRESULT hr = dialog.SetTitle(to_wide(SAVE_DOWNLOAD_TITLE).c_str()); FAILED(hr)) {
        return call_failed("IFileDialog::SetTitle", hr);
    }
    return Status::ok();
}

Result<std::string> chosen_path(IFileSaveDialog& dialog) {
    ComPtr<IShellItem> item;
    if (const HRESULT hr = dialog.GetResult(item.put()); FAILED(hr)) {
        return call_failed("IFileDialog::GetResult", hr);
    }
    if (!item) {
        return Error{"IFileDialog::GetResult 未给出结果"};
    }
    CoTaskString path;
    if (const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, path.put()); FAILED(hr)) {
        return call_failed("IShellItem::GetDisplayName", hr);
    }
    if (!path.get()) {
        return Error{"IShellItem::GetDisplayName 未给出路径"};
    }
    return from_wide(path.get());
}

} // namespace

Result<std::optional<std::string>>
show_save_dialog(std::string_view file_name, const std::optional<std::string>& start_folder) {
    // Joined for this dialog only: the Save dialog may be asked for on a thread whose
    // apartment nobody else holds.
    const ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com.result())) {
        return call_failed("CoInitializeEx", com.result());
    }
    ComPtr<IFileSaveDialog> dialog;
    if (const HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IFileSaveDialog, dialog.put_void());
        FAILED(hr)) {
        return call_failed("CoCreateInstance(FileSaveDialog)", hr);
    }
    if (Status s = apply_settings(*dialog.get(), file_name, start_folder); !s) {
        return Error{s.message()};
    }
    // No owner: the main window stays usable while the dialog is open.
    if (const HRESULT hr = dialog->Show(nullptr); FAILED(hr)) {
        if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            return std::optional<std::string>();
        }
        return call_failed("IModalWindow::Show", hr);
    }
    auto path = chosen_path(*dialog.get());
    if (!path) {
        return Error{path.message()};
    }
    return std::optional<std::string>(std::move(path.value()));
}

} // namespace qmk::win
