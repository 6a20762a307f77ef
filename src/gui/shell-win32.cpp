// Windows shell: a Win32 window drawn with Direct3D 11, OLE drag-and-drop.
#include <windows.h>
#include <d3d11.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "backends/imgui_impl_dx11.h"
#include "backends/imgui_impl_win32.h"
#include "gui/app.h"
#include "gui/chooser.h"
#include "gui/fonts.h"
#include "gui/icon.h"
#include "gui/pacer.h"
#include "gui/texts.h"
#include "gui/window.h"
#include "imgui.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace quelm {
namespace {

// Posted by the worker (or the footer) to wake the message loop.
constexpr UINT WM_QUELM_REPAINT = WM_APP + 1;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;

struct Shell {
    HWND hwnd = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swap_chain = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    InputQueue queue;  // keys, buttons and drops in their order, one a frame
    bool hovering = false;
    bool focus_lost = false;  // since the last frame
    SIZE min_client{MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT};
    float scale = 1.0f;      // the scale the window is drawn at
    float new_scale = 1.0f;  // the scale of the monitor it is on now
    bool must_present = true;  // shown, exposed or resized: draw even an unchanged picture
    std::uint64_t presented = 0;  // digest of the picture on the screen
    GuiApp* app = nullptr;   // asked whether a close may close
};

// The window's frame size for a client area of the given logical size.
SIZE frame_size(int width, int height, float scale) {
    RECT rect{0, 0, scaled(width, scale), scaled(height, scale)};
    AdjustWindowRectEx(&rect, WINDOW_STYLE, FALSE, 0);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

SIZE min_client_size(float scale) { return SIZE{scaled(MIN_WINDOW_WIDTH, scale), scaled(MIN_WINDOW_HEIGHT, scale)}; }

Shell* the_shell = nullptr;  // the window procedure's view of the one window

void repaint_soon(HWND hwnd) { PostMessageW(hwnd, WM_QUELM_REPAINT, 0, 0); }

void create_target(Shell& s) {
    ID3D11Texture2D* back = nullptr;
    if (SUCCEEDED(s.swap_chain->GetBuffer(0, IID_PPV_ARGS(&back)))) {
        s.device->CreateRenderTargetView(back, nullptr, &s.target);
        back->Release();
    }
}

void release_target(Shell& s) {
    if (s.target) s.target->Release();
    s.target = nullptr;
}

bool create_device(Shell& s) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 2;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.RefreshRate = {60, 1};
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = s.hwnd;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL level;
    // WARP, the software rasterizer, where no hardware device is available.
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        if (SUCCEEDED(D3D11CreateDeviceAndSwapChain(nullptr, type, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &desc,
                                                    &s.swap_chain, &s.device, &level, &s.context))) {
            create_target(s);
            return true;
        }
    }
    return false;
}

void release_device(Shell& s) {
    release_target(s);
    if (s.swap_chain) s.swap_chain->Release();
    if (s.context) s.context->Release();
    if (s.device) s.device->Release();
    s.swap_chain = nullptr;
    s.context = nullptr;
    s.device = nullptr;
}

HICON make_icon(const RgbaImage& image, int size) {
    // Scale to `size` by picking source pixels; the system scales the big one itself.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // top row first
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!colour) return nullptr;
    auto* out = static_cast<unsigned char*>(bits);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const unsigned char* in =
                &image.pixels[(std::size_t(y * image.height / size) * image.width + x * image.width / size) * 4];
            unsigned char* px = out + (std::size_t(y) * size + x) * 4;
            px[0] = in[2];
            px[1] = in[1];
            px[2] = in[0];
            px[3] = in[3];
        }
    }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

class DropTarget final : public IDropTarget {
public:
    explicit DropTarget(Shell& shell) : shell_(shell) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of run_window for as long as it is registered.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        FORMATETC format = files_format();
        accept_ = data && data->QueryGetData(&format) == S_OK;
        shell_.hovering = accept_;
        *effect = accept_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        repaint_soon(shell_.hwnd);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = accept_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        shell_.hovering = false;
        repaint_soon(shell_.hwnd);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        shell_.hovering = false;
        *effect = DROPEFFECT_NONE;
        FORMATETC format = files_format();
        STGMEDIUM medium{};
        if (data && data->GetData(&format, &medium) == S_OK) {
            auto drop = static_cast<HDROP>(medium.hGlobal);
            UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            InputEvent event{InputEvent::Kind::Drop, 0, 0.0f, 0.0f, {}, std::chrono::steady_clock::now()};
            for (UINT i = 0; i < count; ++i) {
                UINT length = DragQueryFileW(drop, i, nullptr, 0);
                std::wstring path(length, L'\0');
                DragQueryFileW(drop, i, path.data(), length + 1);
                event.paths.push_back(std::move(path));
            }
            shell_.queue.push(std::move(event));
            ReleaseStgMedium(&medium);
            *effect = DROPEFFECT_COPY;
        }
        repaint_soon(shell_.hwnd);
        return S_OK;
    }

private:
    static FORMATETC files_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }
    Shell& shell_;
    bool accept_ = false;
};

// When the message being handled happened, on the steady clock: its
// GetMessageTime, which a stall of this process does not move.
std::chrono::steady_clock::time_point message_time() {
    const DWORD age = GetTickCount() - static_cast<DWORD>(GetMessageTime());
    return std::chrono::steady_clock::now() - std::chrono::milliseconds(age);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (ImGui_ImplWin32_WndProcHandler(hwnd, message, wparam, lparam)) return 1;
    Shell* s = the_shell;
    switch (message) {
        case WM_SIZE:
            if (s) s->must_present = true;
            if (s && s->device && wparam != SIZE_MINIMIZED) {
                release_target(*s);
                s->swap_chain->ResizeBuffers(0, LOWORD(lparam), HIWORD(lparam), DXGI_FORMAT_UNKNOWN, 0);
                create_target(*s);
                repaint_soon(hwnd);
            }
            return 0;
        // Sent messages are handled inside GetMessageW, which then goes on waiting:
        // the window shown, moved, activated or exposed needs a posted wake to be
        // drawn. (Wine maps the window after the first frames and shows black
        // until the next one.)
        case WM_SHOWWINDOW:
        case WM_WINDOWPOSCHANGED:
        case WM_ACTIVATE:
        case WM_PAINT:
            if (s) s->must_present = true;
            repaint_soon(hwnd);
            break;
        case WM_GETMINMAXINFO:
            if (s) {
                RECT rect{0, 0, s->min_client.cx, s->min_client.cy};
                AdjustWindowRectEx(&rect, WINDOW_STYLE, FALSE, 0);
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = POINT{rect.right - rect.left, rect.bottom - rect.top};
            }
            return 0;
        case WM_DPICHANGED:
            // Moved to a monitor of another scale: take the size the system suggests for it.
            if (s) {
                s->new_scale = LOWORD(wparam) / 96.0f;
                s->min_client = min_client_size(s->new_scale);
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        case WM_KEYDOWN:
            if (s) {
                using Kind = InputEvent::Kind;
                const auto at = message_time();
                auto push = [s, at](Kind kind) { s->queue.push(InputEvent{kind, 0, 0.0f, 0.0f, {}, at}); };
                // Bit 30: the key was down already (a repeat).
                const bool repeat = (lparam & (1 << 30)) != 0;
                if (wparam == VK_ESCAPE) push(Kind::Escape);
                if (wparam == VK_TAB) push(GetKeyState(VK_SHIFT) < 0 ? Kind::BackTab : Kind::Tab);
                if (wparam == VK_RETURN && !repeat) push(Kind::Enter);
                if (wparam == VK_SPACE && !repeat) push(Kind::Space);
            }
            break;
        // The pointer where it was when the button went: events are queued in order.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (s) {
                const bool down = message != WM_LBUTTONUP && message != WM_RBUTTONUP && message != WM_MBUTTONUP;
                const int button = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_LBUTTONUP ? 0
                                   : message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK || message == WM_RBUTTONUP
                                       ? 1
                                       : 2;
                const float x = static_cast<float>(static_cast<short>(LOWORD(lparam)));
                const float y = static_cast<float>(static_cast<short>(HIWORD(lparam)));
                s->queue.push(InputEvent{down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp,
                                         button,
                                         x,
                                         y,
                                         {},
                                         message_time()});
            }
            break;
        case WM_KILLFOCUS:
            if (s) {
                s->focus_lost = true;
                s->queue.release_buttons();
            }
            break;
        case WM_SYSCOMMAND:
            if ((wparam & 0xfff0) == SC_KEYMENU) return 0;  // no window menu on Alt
            break;
        case WM_CLOSE:
            // A close during a run stops the run and keeps the window for its result.
            if (s && s->app && !request_close(*s->app)) return 0;
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The window's scale: its monitor's DPI where the system has GetDpiForWindow
// (Windows 10), else the system DPI. 96 DPI is 100 %.
float window_scale(HWND hwnd) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    auto for_window =
        reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    UINT dpi = for_window && hwnd ? for_window(hwnd) : 0;
    if (dpi == 0) {
        HDC dc = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
        ReleaseDC(nullptr, dc);
    }
    return dpi ? dpi / 96.0f : 1.0f;
}

// The style's sizes are given at 100 %: start again from them for each scale.
void scale_style(float scale) {
    ImGuiStyle fresh;
    ImGui::GetStyle() = fresh;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);
}

std::string error_text(const char* what) {
    return std::string(what) + " (os error " + std::to_string(GetLastError()) + ")";
}

// Timers of the system and of others change nothing on the screen: Wine's
// TrackMouseEvent polls with WM_SYSTIMER while the pointer rests inside.
constexpr UINT WM_SYSTIMER = 0x0118;
bool wakes_the_window(const MSG& m) { return m.message != WM_TIMER && m.message != WM_SYSTIMER; }

// Runs `undo` when the scope ends: each piece of setup below is paired with
// its undoing at the point it succeeds, so every way out releases exactly
// what was set up, in reverse order.
template <class F>
class Undo {
public:
    explicit Undo(F undo) : undo_(std::move(undo)) {}
    ~Undo() { undo_(); }
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

private:
    F undo_;
};

bool register_window_class(HINSTANCE instance) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_CLASSDC;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"quelm";
    return RegisterClassExW(&window_class) != 0;
}

HWND create_main_window(HINSTANCE instance, float scale) {
    const SIZE frame = frame_size(WINDOW_WIDTH, WINDOW_HEIGHT, scale);
    const std::wstring title = os::from_utf8(gui_text::TITLE.pick());
    return CreateWindowExW(0, L"quelm", title.c_str(), WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT, frame.cx, frame.cy,
                           nullptr, nullptr, instance, nullptr);
}

// The window's icons, made from the embedded image at the system's sizes.
struct WindowIcons {
    HICON big_icon = nullptr;
    HICON small_icon = nullptr;
    ~WindowIcons() {
        if (big_icon) DestroyIcon(big_icon);
        if (small_icon) DestroyIcon(small_icon);
    }
    void set_on(HWND hwnd) {
        RgbaImage image = window_icon();
        big_icon = make_icon(image, GetSystemMetrics(SM_CXICON));
        small_icon = make_icon(image, GetSystemMetrics(SM_CXSMICON));
        if (big_icon) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
        if (small_icon) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
    }
};

// The monitor the window opened on may have another scale than the system's.
float adopt_monitor_scale(Shell& shell, float scale) {
    const float on_monitor = window_scale(shell.hwnd);
    if (on_monitor != scale) {
        scale = on_monitor;
        shell.min_client = min_client_size(scale);
        const SIZE frame = frame_size(WINDOW_WIDTH, WINDOW_HEIGHT, scale);
        SetWindowPos(shell.hwnd, nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    shell.scale = shell.new_scale = scale;
    return scale;
}

// Draws one frame of the app into the window and returns what was drawn.
ImDrawData* draw_one_frame(Shell& shell, GuiApp& app, WindowFonts& fonts) {
    if (shell.new_scale != shell.scale) {
        shell.scale = app.scale = shell.new_scale;
        scale_style(shell.scale);
    }
    // Characters the last frame could not draw, or a new scale: a new atlas,
    // which the renderer uploads again in its next NewFrame.
    if (fonts.update(*ImGui::GetIO().Fonts, app.glyph_wants, app.scale, app.fonts)) {
        ImGui_ImplDX11_InvalidateDeviceObjects();
        shell.must_present = true;
    }
    FrameInput input = shell.queue.next();
    input.hovering = shell.hovering;
    input.focused = GetForegroundWindow() == shell.hwnd && !IsIconic(shell.hwnd) && IsWindowVisible(shell.hwnd);
    input.focus_lost = std::exchange(shell.focus_lost, false);
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    feed_imgui(shell.queue);
    ImGui::NewFrame();
    draw_frame(app, input);
    ImGui::Render();
    // A frame that looks like the one on the screen (a pointer move over
    // nothing that reacts) is not rendered again.
    const std::uint64_t digest = draw_digest(ImGui::GetDrawData());
    if (digest == shell.presented && !shell.must_present) return ImGui::GetDrawData();
    shell.presented = digest;
    shell.must_present = false;
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const float clear[4] = {bg.x, bg.y, bg.z, 1.0f};
    shell.context->OMSetRenderTargets(1, &shell.target, nullptr);
    shell.context->ClearRenderTargetView(shell.target, clear);
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    shell.swap_chain->Present(1, 0);
    frame_presented(app);
    return ImGui::GetDrawData();
}

// The message queue for the loop. Messages are read only here, between
// wakes: a repaint posted while a wake draws waits in the queue.
class Win32Events final : public PacedEvents {
public:
    explicit Win32Events(HWND hwnd) : hwnd_(hwnd) {}
    PacerClock::time_point now() override { return PacerClock::now(); }
    bool poll() override {
        bool wake = false;
        MSG msg;
        while (running_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) wake |= dispatch(msg);
        return wake;
    }
    bool wait(std::optional<PacerClock::duration> timeout) override {
        if (!timeout) {
            MSG msg;
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
                running_ = false;
                return false;
            }
            const bool wake = dispatch(msg);
            return poll() || wake;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
        const DWORD wait_ms = ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
        MsgWaitForMultipleObjectsEx(0, nullptr, wait_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        return poll();
    }
    bool closing() override { return !running_; }
    // WM_DESTROY posts the WM_QUIT that ends the loop.
    void close() override {
        DestroyWindow(hwnd_);
        poll();
    }

private:
    bool dispatch(MSG& m) {
        if (m.message == WM_QUIT) {
            running_ = false;
            return false;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        return wakes_the_window(m);
    }
    HWND hwnd_;
    bool running_ = true;
};

}  // namespace

std::optional<std::string> run_window(const std::vector<os::PathString>& paths, const WindowHooks& hooks,
                                      bool empty_trash) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    float scale = window_scale(nullptr);
    Shell shell;
    shell.min_client = min_client_size(scale);
    the_shell = &shell;
    Undo forget_shell([] { the_shell = nullptr; });

    const HRESULT ole = OleInitialize(nullptr);
    Undo uninitialize_ole([ole] {
        if (SUCCEEDED(ole)) OleUninitialize();
    });

    if (!register_window_class(instance)) return error_text("RegisterClassExW");
    Undo unregister_class([instance] { UnregisterClassW(L"quelm", instance); });

    WindowIcons icons;  // outlives the window that shows them
    shell.hwnd = create_main_window(instance, scale);
    if (!shell.hwnd) return error_text("CreateWindowExW");
    Undo destroy_window([&shell] {
        if (IsWindow(shell.hwnd)) DestroyWindow(shell.hwnd);
    });

    if (!create_device(shell)) return std::string("Direct3D 11: no device could be created");
    Undo release([&shell] { release_device(shell); });

    icons.set_on(shell.hwnd);
    scale = adopt_monitor_scale(shell, scale);
    ShowWindow(shell.hwnd, SW_SHOWDEFAULT);
    UpdateWindow(shell.hwnd);

    DropTarget drop_target(shell);
    const bool drop_registered = SUCCEEDED(ole) && RegisterDragDrop(shell.hwnd, &drop_target) == S_OK;
    Undo revoke_drop([&shell, drop_registered] {
        if (drop_registered) RevokeDragDrop(shell.hwnd);
    });

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    Undo destroy_context([] { ImGui::DestroyContext(); });
    configure_imgui();
    scale_style(scale);
    WindowFonts fonts(find_system_fonts());
    GuiApp app;
    app.scale = scale;
    shell.app = &app;
    fonts.update(*ImGui::GetIO().Fonts, app.glyph_wants, app.scale, app.fonts);
    ImGui_ImplWin32_Init(shell.hwnd);
    Undo shut_win32_backend([] { ImGui_ImplWin32_Shutdown(); });
    ImGui_ImplDX11_Init(shell.device, shell.context);
    Undo shut_dx11_backend([] { ImGui_ImplDX11_Shutdown(); });

    auto gate = std::make_shared<RepaintGate>([hwnd = shell.hwnd] { repaint_soon(hwnd); });
    app.repaint = [gate] { gate->request(); };
    Undo shut_gate([&gate] { gate->shut(); });
    app.chooser = std::make_shared<FileChooser>(
        system_chooser_backend(reinterpret_cast<std::uintptr_t>(shell.hwnd)), app.repaint);
    app.plan_paths = hooks.plan_paths;
    app.start_worker = hooks.start_worker;
    app.read_trash_contents = hooks.read_trash_contents;
    app.plan_trash_contents = hooks.plan_trash_contents;
    app.rewrite_trash_caches = hooks.rewrite_trash_caches;
    app.start_planning = start_planning_thread;
    if (empty_trash) load_trash(app);
    else if (!paths.empty()) load_paths(app, paths);

    // Ctrl-C, Ctrl-Break and the console's close, where the window has a
    // console, stop a run as a close does.
    auto after_wake = answer_outside_stops(app, hooks, gate);

    Win32Events events(shell.hwnd);
    run_paced(events, *gate, app, shell.queue, [&] { return draw_one_frame(shell, app, fonts); }, after_wake);
    return app.fatal;
}

}  // namespace quelm
