// Linux shell: a GLFW window with OpenGL 3 (libimgui-dev's backends).
#include <GLFW/glfw3.h>

#include <memory>
#include <mutex>
#include <string>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/icon.h"
#include "gui/texts.h"
#include "gui/window.h"
#include "imgui.h"

namespace quelm {
namespace {

std::string last_glfw_error;

// The worker may outlive the window: its repaint requests must stop reaching
// GLFW once the window is gone.
struct RepaintGate {
    std::mutex mutex;
    bool open = true;
};

struct ShellState {
    FrameInput pending;
    GLFWkeyfun previous_key = nullptr;
};

ShellState& shell(GLFWwindow* window) { return *static_cast<ShellState*>(glfwGetWindowUserPointer(window)); }

void on_drop(GLFWwindow* window, int count, const char** paths) {
    for (int i = 0; i < count; ++i) shell(window).pending.dropped.emplace_back(paths[i]);
}

void on_key(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) ++shell(window).pending.escape_presses;
}

}  // namespace

std::optional<std::string> run_window(const std::vector<os::PathString>& paths) {
    glfwSetErrorCallback([](int, const char* text) { last_glfw_error = text ? text : "GLFW error"; });
    if (!glfwInit()) return "GLFW: " + last_glfw_error;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "quelm");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quelm");
    std::string title(gui_text::TITLE.pick());
    GLFWwindow* window = glfwCreateWindow(560, 460, title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string error = "GLFW: " + last_glfw_error;
        glfwTerminate();
        return error;
    }
    glfwSetWindowSizeLimits(window, 420, 320, GLFW_DONT_CARE, GLFW_DONT_CARE);
    RgbaImage icon = window_icon();
    GLFWimage image{icon.width, icon.height, icon.pixels.data()};
    glfwSetWindowIcon(window, 1, &image);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    ShellState state;
    glfwSetWindowUserPointer(window, &state);
    glfwSetDropCallback(window, on_drop);
    // Set before the ImGui backend installs its own, which then chains to ours.
    glfwSetKeyCallback(window, on_key);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    configure_imgui();
    FontFiles font_files = find_system_fonts();
    GuiApp app;
    app.fonts = build_fonts(*ImGui::GetIO().Fonts, font_files, 1.0f);
    ImGui_ImplGlfw_InitForOpenGL(window, /*install_callbacks=*/true);
    ImGui_ImplOpenGL3_Init("#version 130");

    auto gate = std::make_shared<RepaintGate>();
    app.repaint = [gate] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->open) glfwPostEmptyEvent();
    };
    if (!paths.empty()) load_paths(app, paths);

    auto frame = [&] {
        FrameInput input = std::move(state.pending);
        state.pending = FrameInput{};
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        draw_frame(app, input);
        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    };

    // Two frames per wake: a change decided in the first is drawn by the second.
    frame();
    frame();
    while (!glfwWindowShouldClose(window)) {
        glfwWaitEvents();
        frame();
        glfwPollEvents();
        frame();
    }

    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = false;
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return std::nullopt;
}

}  // namespace quelm
