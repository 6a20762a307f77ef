#pragma once
// Drives draw_frame with an ImGui context and no renderer: frames, clicks at
// the place an item was laid out, keyboard input.

#include <chrono>
#include <string>
#include <string_view>

#include "gui/app.h"
#include "imgui.h"
#include "imgui_internal.h"

// Focus requests and window fields as Dear ImGui 1.86 has them (see gui/screens.h).
#if IMGUI_VERSION_NUM != 18600
#error "headless.h uses ImGui internals as Dear ImGui 1.86 lays them out: check them against this version"
#endif

namespace quelm::test {

// A frame's input of `n` presses of Escape, Tab steps, Enter or Space presses.
inline FrameInput escapes(int n) {
    FrameInput input;
    input.escape_presses = n;
    return input;
}
inline FrameInput tabs(int steps) {
    FrameInput input;
    input.tab_steps = steps;
    return input;
}
inline FrameInput enters(int n) {
    FrameInput input;
    input.enter_presses = n;
    return input;
}
inline FrameInput spaces(int n) {
    FrameInput input;
    input.space_presses = n;
    return input;
}

class Headless {
public:
    Headless() : context_(ImGui::CreateContext()) {
        configure_imgui();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(560, 460);
        io.DeltaTime = 1.0f / 60.0f;
        // Keyboard navigation wants every key mapped, as a backend does.
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Headless() { ImGui::DestroyContext(context_); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // A frame as the shells draw one. The keys a test holds in io.KeysDown
    // (as a backend sets them) are hidden from ImGui as the shells hide them.
    void frame(GuiApp& app, const FrameInput& input = {}) {
        hide_keys_from_imgui();
        ImGui::NewFrame();
        draw_frame(app, input);
        ImGui::Render();
    }

    // Frames as the shells draw them from what arrived in one batch: one
    // event a frame, until the queue is empty.
    void frames(GuiApp& app, InputQueue& queue, bool focused = true) {
        do {
            FrameInput input = queue.next();
            input.focused = focused;
            feed_imgui(queue);
            ImGui::NewFrame();
            draw_frame(app, input);
            ImGui::Render();
        } while (!queue.empty());
    }

    // One wake as the shells handle it: `input` goes to the first frame, then
    // frames follow until the picture settles (at most `cap`). `after_frame`
    // runs after each frame with its number, to change the world in between.
    template <typename After>
    int wake(GuiApp& app, const FrameInput& input, int cap, After&& after_frame) {
        int n = 0;
        return draw_until_settled(
            [&]() {
                frame(app, n == 0 ? input : FrameInput{});
                after_frame(++n);
                return ImGui::GetDrawData();
            },
            cap);
    }
    int wake(GuiApp& app, const FrameInput& input = {}) {
        return wake(app, input, SETTLE_CAP, [](int) {});
    }

    // The app's clock is this one, which moves only when a test moves it.
    void use_clock(GuiApp& app) {
        app.now = [this] { return clock; };
    }
    // The review on the screen has been watched long enough: its Delete button is armed.
    void watch_review(GuiApp& app) {
        clock += ARM_DELAY;
        frame(app);
    }
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};

    static std::uint64_t last_digest() { return draw_digest(ImGui::GetDrawData()); }

    // A key pressed in one frame and released in the next.
    void press(GuiApp& app, ImGuiKey key) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        frame(app);
        io.KeysDown[key] = false;
        frame(app);
    }

    // The window whose name is `name` or starts with "`name`_" (child windows).
    static ImGuiWindow* window(std::string_view name) {
        for (ImGuiWindow* w : GImGui->Windows) {
            std::string_view n = w->Name;
            if (n == name || (n.size() > name.size() && n.substr(0, name.size()) == name && n[name.size()] == '_'))
                return w;
        }
        return nullptr;
    }

    // Where the item `label` of window `window_name` sits, found by giving it
    // keyboard focus for one frame; an empty rectangle when it is not drawn.
    ImRect locate(GuiApp& app, std::string_view window_name, const char* label) {
        ImGuiWindow* w = window(window_name);
        if (!w) return {};
        ImGuiID id = w->GetID(label);
        // A window that just appeared may put its first item in focus
        // instead; a second request then sticks.
        for (int attempt = 0; attempt < 3 && GImGui->NavId != id; ++attempt) {
            ImGui::FocusWindow(w);
            ImGui::SetFocusID(id, w);
            frame(app);
        }
        if (GImGui->NavId != id) return {};
        return ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
    }

    void move_mouse(ImVec2 to) { ImGui::GetIO().MousePos = to; }

    // A left click in the middle of `label`: pointer over it, press, release.
    // Returns false when the item is not on the screen.
    bool click(GuiApp& app, std::string_view window_name, const char* label) {
        ImRect rect = locate(app, window_name, label);
        if (rect.GetWidth() <= 0) return false;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = rect.GetCenter();
        frame(app);
        io.MouseDown[0] = true;
        frame(app);
        io.MouseDown[0] = false;
        frame(app);
        return true;
    }

    // Whether the last frame drew anything in `colour` into window `name`.
    static bool drew_colour(std::string_view name, ImU32 colour) {
        ImGuiWindow* w = window(name);
        if (!w) return false;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == colour) return true;
        return false;
    }

private:
    ImGuiContext* context_;
};

}  // namespace quelm::test
