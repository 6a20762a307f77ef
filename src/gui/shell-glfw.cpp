// Linux shell: a GLFW window with OpenGL 3 (libimgui-dev's backends).
#include <GLFW/glfw3.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "gui/app.h"
#include "gui/chooser.h"
#include "gui/fonts.h"
#include "gui/icon.h"
#include "gui/pacer.h"
#include "gui/texts.h"
#include "gui/window.h"
#include "imgui.h"

namespace quelm {
namespace {

std::string last_glfw_error;

struct ShellState {
    InputQueue queue;  // keys, buttons and drops in their order, one a frame
    bool focused = false;  // kept by the focus callback: asking X each frame costs a round trip
    bool focus_lost = false;  // since the last frame
    bool iconified = false;
    GLFWkeyfun previous_key = nullptr;
    float scale = 1.0f;      // the content scale the window is drawn at
    float new_scale = 1.0f;  // the content scale of the monitor it is on now
    bool must_present = true;
    GuiApp* app = nullptr;   // asked whether a close may close
};

ShellState& shell(GLFWwindow* window) { return *static_cast<ShellState*>(glfwGetWindowUserPointer(window)); }

void on_drop(GLFWwindow* window, int count, const char** paths) {
    // GLFW gives no event times: each event is stamped as the shell receives it.
    InputEvent event{InputEvent::Kind::Drop, 0, 0.0f, 0.0f, {}, std::chrono::steady_clock::now()};
    for (int i = 0; i < count; ++i) event.paths.emplace_back(paths[i]);
    shell(window).queue.push(std::move(event));
}

// Where the pointer is as this event is handled: events come in order, so
// this is where it was when the button went.
void on_mouse_button(GLFWwindow* window, int button, int action, int /*mods*/) {
    if (button < 0 || button > 2 || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    shell(window).queue.push(InputEvent{action == GLFW_PRESS ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp,
                                        button, static_cast<float>(x), static_cast<float>(y), {},
                                        std::chrono::steady_clock::now()});
}

void on_focus(GLFWwindow* window, int focused) {
    ShellState& s = shell(window);
    s.focused = focused != 0;
    if (!focused) {
        s.focus_lost = true;
        s.queue.release_buttons();
    }
}

void on_iconify(GLFWwindow* window, int iconified) {
    ShellState& s = shell(window);
    s.iconified = iconified != 0;
    if (s.iconified) s.focus_lost = true;
}

// A close during a run stops the run and keeps the window for its result.
void on_close(GLFWwindow* window) {
    ShellState& s = shell(window);
    if (s.app != nullptr && !request_close(*s.app)) glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void on_key(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
    using Kind = InputEvent::Kind;
    InputQueue& queue = shell(window).queue;
    auto push = [&queue](Kind kind) {
        queue.push(InputEvent{kind, 0, 0.0f, 0.0f, {}, std::chrono::steady_clock::now()});
    };
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) push(Kind::Escape);
    if (key == GLFW_KEY_TAB && action != GLFW_RELEASE) push((mods & GLFW_MOD_SHIFT) ? Kind::BackTab : Kind::Tab);
    if ((key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) && action == GLFW_PRESS) push(Kind::Enter);
    if (key == GLFW_KEY_SPACE && action == GLFW_PRESS) push(Kind::Space);
}

// Exposed or resized: what is on the screen must be drawn again even if it has not changed.
void on_refresh(GLFWwindow* window) { shell(window).must_present = true; }

void on_content_scale(GLFWwindow* window, float x, float /*y*/) {
    if (x > 0) shell(window).new_scale = x;
}

// The scale of the primary monitor, before there is a window to ask.
float monitor_scale() {
    float x = 1.0f, y = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0 ? x : 1.0f;
}

// The style's sizes are given at 100 %: start again from them for each scale.
void scale_style(float scale) {
    ImGuiStyle fresh;
    ImGui::GetStyle() = fresh;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);
}

// GLFW's events for the loop. GLFW does not say what an event was: every one
// asks for a frame (one that draws what is on the screen already is not
// rendered again).
class GlfwEvents final : public PacedEvents {
public:
    explicit GlfwEvents(GLFWwindow* window) : window_(window) {}
    PacerClock::time_point now() override { return PacerClock::now(); }
    bool poll() override {
        glfwPollEvents();
        return true;
    }
    bool wait(std::optional<PacerClock::duration> timeout) override {
        if (!timeout) {
            glfwWaitEvents();
        } else if (*timeout > PacerClock::duration::zero()) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(*timeout).count());
        } else {
            glfwPollEvents();
        }
        return true;
    }
    bool closing() override { return glfwWindowShouldClose(window_); }
    void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

private:
    GLFWwindow* window_;
};

}  // namespace

std::optional<std::string> run_window(const std::vector<os::PathString>& paths, const WindowHooks& hooks,
                                      bool empty_trash) {
    glfwSetErrorCallback([](int, const char* text) { last_glfw_error = text ? text : "GLFW error"; });
    if (!glfwInit()) return "GLFW: " + last_glfw_error;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "quelm");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quelm");
    std::string title(gui_text::TITLE.pick());
    // Sizes are at 100 %; X11 window sizes are in pixels.
    float start_scale = monitor_scale();
    GLFWwindow* window = glfwCreateWindow(scaled(WINDOW_WIDTH, start_scale), scaled(WINDOW_HEIGHT, start_scale),
                                          title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string error = "GLFW: " + last_glfw_error;
        glfwTerminate();
        return error;
    }
    glfwSetWindowSizeLimits(window, scaled(MIN_WINDOW_WIDTH, start_scale), scaled(MIN_WINDOW_HEIGHT, start_scale),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    RgbaImage icon = window_icon();
    GLFWimage image{icon.width, icon.height, icon.pixels.data()};
    glfwSetWindowIcon(window, 1, &image);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    ShellState state;
    state.scale = state.new_scale = start_scale;
    // Without a monitor to ask (a bare X server), the window itself knows the
    // scale (X11: Xft.dpi).
    float window_x = 0, window_y = 0;
    glfwGetWindowContentScale(window, &window_x, &window_y);
    if (window_x > 0 && window_x != start_scale) {
        state.scale = state.new_scale = window_x;
        glfwSetWindowSizeLimits(window, scaled(MIN_WINDOW_WIDTH, window_x), scaled(MIN_WINDOW_HEIGHT, window_x),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
        glfwSetWindowSize(window, scaled(WINDOW_WIDTH, window_x), scaled(WINDOW_HEIGHT, window_x));
    }
    glfwSetWindowUserPointer(window, &state);
    glfwSetWindowContentScaleCallback(window, on_content_scale);
    glfwSetDropCallback(window, on_drop);
    glfwSetWindowRefreshCallback(window, on_refresh);
    // Set before the ImGui backend installs its own, which then chains to ours.
    glfwSetKeyCallback(window, on_key);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetWindowIconifyCallback(window, on_iconify);
    state.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    configure_imgui();
    scale_style(state.scale);
    WindowFonts fonts(find_system_fonts());
    GuiApp app;
    app.scale = state.scale;
    state.app = &app;
    glfwSetWindowCloseCallback(window, on_close);
    fonts.update(*ImGui::GetIO().Fonts, app.glyph_wants, app.scale, app.fonts);
    ImGui_ImplGlfw_InitForOpenGL(window, /*install_callbacks=*/true);
    ImGui_ImplOpenGL3_Init("#version 130");

    auto gate = std::make_shared<RepaintGate>([] { glfwPostEmptyEvent(); });
    app.repaint = [gate] { gate->request(); };
    app.chooser = std::make_shared<FileChooser>(system_chooser_backend(0), app.repaint);
    app.plan_paths = hooks.plan_paths;
    app.start_worker = hooks.start_worker;
    app.read_trash_contents = hooks.read_trash_contents;
    app.plan_trash_contents = hooks.plan_trash_contents;
    app.rewrite_trash_caches = hooks.rewrite_trash_caches;
    app.start_planning = start_planning_thread;
    if (empty_trash) load_trash(app);
    else if (!paths.empty()) load_paths(app, paths);

    // Signals stop a run as a close does.
    auto after_wake = answer_outside_stops(app, hooks, gate);

    // Moved to a monitor of another scale: the window keeps its logical size.
    auto rescale = [&] {
        float ratio = state.new_scale / state.scale;
        state.scale = state.new_scale;
        app.scale = state.scale;
        scale_style(state.scale);
        glfwSetWindowSizeLimits(window, scaled(MIN_WINDOW_WIDTH, state.scale), scaled(MIN_WINDOW_HEIGHT, state.scale),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
        int width = 0, height = 0;
        glfwGetWindowSize(window, &width, &height);
        glfwSetWindowSize(window, scaled(width, ratio), scaled(height, ratio));
    };

    std::uint64_t presented = 0;
    auto frame = [&] {
        if (state.new_scale != state.scale) rescale();
        // Characters the last frame could not draw, or a new scale: a new atlas.
        if (fonts.update(*ImGui::GetIO().Fonts, app.glyph_wants, app.scale, app.fonts)) {
            state.must_present = true;
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        FrameInput input = state.queue.next();
        input.focused = state.focused && !state.iconified;
        input.focus_lost = std::exchange(state.focus_lost, false);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        feed_imgui(state.queue);
        ImGui::NewFrame();
        draw_frame(app, input);
        ImGui::Render();
        // A frame that looks like the one on the screen (a pointer move over
        // nothing that reacts) is not rendered again.
        std::uint64_t digest = draw_digest(ImGui::GetDrawData());
        if (digest == presented && !state.must_present) return ImGui::GetDrawData();
        presented = digest;
        state.must_present = false;
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        frame_presented(app);
        return ImGui::GetDrawData();
    };

    GlfwEvents events(window);
    run_paced(events, *gate, app, state.queue, frame, after_wake);

    gate->shut();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return app.fatal;
}

}  // namespace quelm
