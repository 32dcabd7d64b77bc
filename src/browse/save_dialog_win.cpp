#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include "browse/save_dialog_win.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {
namespace {

Error failed(const char* call, HRESULT hr) {
    return Error{std::string(call) + " 失败 " + error_text(static_cast<unsigned long>(hr))};
}

// COM for the length of one dialog. S_FALSE (already initialised on this thread in the
// same mode) still has to be balanced; a failure such as RPC_E_CHANGED_MODE must not be.
class ComApartment {
public:
    ComApartment()
        : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(p_); }
    PWSTR* put() { return &p_; }
    const wchar_t* get() const { return p_; }

private:
    PWSTR p_ = nullptr;
};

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
        return failed("IFileDialog::SetFolder", hr);
    }
    return Status::ok();
}

Status apply_settings(IFileSaveDialog& dialog, std::string_view file_name,
                      const std::optional<std::string>& folder) {
    static const COMDLG_FILTERSPEC all_files[] = {{L"All Files", L"*.*"}};
    if (const HRESULT hr = dialog.SetFileTypes(1, all_files); FAILED(hr)) {
        return failed("IFileDialog::SetFileTypes", hr);
    }
    if (Status s = set_start_folder(dialog, folder); !s) {
        return s;
    }
    if (const HRESULT hr = dialog.SetFileName(to_wide(file_name).c_str()); FAILED(hr)) {
        return failed("IFileDialog::SetFileName", hr);
    }
    if (const HRESULT hr = dialog.SetTitle(to_wide(SAVE_DOWNLOAD_TITLE).c_str()); FAILED(hr)) {
        return failed("IFileDialog::SetTitle", hr);
    }
    return Status::ok();
}

Result<std::string> chosen_path(IFileSaveDialog& dialog) {
    ComPtr<IShellItem> item;
    if (const HRESULT hr = dialog.GetResult(item.put()); FAILED(hr)) {
        return failed("IFileDialog::GetResult", hr);
    }
    if (!item) {
        return Error{"IFileDialog::GetResult 未给出结果"};
    }
    CoTaskString path;
    if (const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, path.put()); FAILED(hr)) {
        return failed("IShellItem::GetDisplayName", hr);
    }
    if (!path.get()) {
        return Error{"IShellItem::GetDisplayName 未给出路径"};
    }
    return from_wide(path.get());
}

} // namespace

Result<std::optional<std::string>>
show_save_dialog(std::string_view file_name, const std::optional<std::string>& start_folder) {
    const ComApartment com;
    if (FAILED(com.result())) {
        return failed("CoInitializeEx", com.result());
    }
    ComPtr<IFileSaveDialog> dialog;
    if (const HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IFileSaveDialog, dialog.put_void());
        FAILED(hr)) {
        return failed("CoCreateInstance(FileSaveDialog)", hr);
    }
    if (Status s = apply_settings(*dialog.get(), file_name, start_folder); !s) {
        return Error{s.message()};
    }
    // No owner: the main window stays usable while the dialog is open.
    if (const HRESULT hr = dialog->Show(nullptr); FAILED(hr)) {
        if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            return std::optional<std::string>();
        }
        return failed("IModalWindow::Show", hr);
    }
    auto path = chosen_path(*dialog.get());
    if (!path) {
        return Error{path.message()};
    }
    return std::optional<std::string>(std::move(path.value()));
}

} // namespace qmk::win
