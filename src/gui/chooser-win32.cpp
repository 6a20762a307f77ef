// The file chooser on Windows: the common item dialog, modal to the window.
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "gui/chooser.h"
#include "gui/texts.h"
#include "lang/lang.h"

namespace quelm {
namespace {

namespace t = gui_text;

template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

std::wstring wide(std::string_view text) {
    std::wstring out;
    if (text.empty()) return out;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string failed(HRESULT hr) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
    return format_text(t::CHOOSER_FAILED.pick(), {code});
}

class Win32Chooser final : public ChooserBackend {
public:
    explicit Win32Chooser(HWND owner) : owner_(owner) {}

    bool available() override { return true; }

    Chosen choose(ChooseWhat what) override {
        Chosen chosen;
        // This thread's own apartment, as the dialog wants one.
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(init)) {
            chosen.error = failed(init);
            return chosen;
        }
        chosen = show(what);
        CoUninitialize();
        return chosen;
    }

private:
    Chosen show(ChooseWhat what) {
        Chosen chosen;
        Com<IFileOpenDialog> dialog;
        HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()));
        if (FAILED(hr)) {
            chosen.error = failed(hr);
            return chosen;
        }
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // Items of the file system only, and a shortcut as itself: the link
        // is what would be deleted, never its target.
        options |= FOS_FORCEFILESYSTEM | FOS_NODEREFERENCELINKS | FOS_DONTADDTORECENT;
        options |= what == ChooseWhat::Files ? (FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST) : FOS_PICKFOLDERS;
        dialog->SetOptions(options);
        const std::wstring title =
            wide(what == ChooseWhat::Files ? t::CHOOSE_FILES_TITLE.pick() : t::CHOOSE_FOLDER_TITLE.pick());
        dialog->SetTitle(title.c_str());
        hr = dialog->Show(owner_);
        if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return chosen;
        if (FAILED(hr)) {
            chosen.error = failed(hr);
            return chosen;
        }
        Com<IShellItemArray> items;
        hr = dialog->GetResults(items.out());
        DWORD count = 0;
        if (SUCCEEDED(hr)) hr = items->GetCount(&count);
        for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
            Com<IShellItem> item;
            hr = items->GetItemAt(i, item.out());
            PWSTR path = nullptr;
            if (SUCCEEDED(hr)) hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
            if (SUCCEEDED(hr)) {
                chosen.paths.emplace_back(path);
                CoTaskMemFree(path);
            }
        }
        if (FAILED(hr)) {
            chosen.paths.clear();
            chosen.error = failed(hr);
        }
        return chosen;
    }

    HWND owner_;
};

}  // namespace

std::unique_ptr<ChooserBackend> system_chooser_backend(std::uintptr_t native_window) {
    return std::make_unique<Win32Chooser>(reinterpret_cast<HWND>(native_window));
}

}  // namespace quelm
