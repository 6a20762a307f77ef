#pragma once
// The window's application record and its frame function, independent of the
// platform shell: the shell feeds one FrameInput per frame and renders what
// draw_frame described. Tests drive it with an ImGui context and no renderer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/path.h"
#include "plan/plan.h"
#include "wipe/run.h"

struct ImFont;

namespace quelm {

inline constexpr std::string_view VERSION = "0.1.1";
// The maker's home page, opened by the footer link.
inline constexpr std::string_view MAKER_ADDRESS = "https://brovant.com";

namespace screen {
struct Drop {};
struct Review {
    Plan plan;
};
struct Deleting {
    std::shared_ptr<Progress> progress;
};
struct Done {
    Outcome outcome;
};
}  // namespace screen
using Screen = std::variant<screen::Drop, screen::Review, screen::Deleting, screen::Done>;

// What the shell collected since the previous frame.
struct FrameInput {
    bool hovering = false;               // files are being dragged over the window now
    std::vector<PathString> dropped;     // items dropped since the last frame, in order
    int escape_presses = 0;              // Escape key-down events since the last frame
};

// Fonts the shell loaded into the atlas; a null entry falls back to the default font.
struct Fonts {
    ImFont* body = nullptr;
    ImFont* small = nullptr;
    ImFont* mono = nullptr;
    ImFont* heading = nullptr;
    ImFont* size16 = nullptr;
    ImFont* size18 = nullptr;
    ImFont* size20 = nullptr;
};

using RunStarter = std::function<bool(Plan, std::shared_ptr<Progress>, RepaintRequest)>;

struct GuiApp {
    std::optional<std::string> message;
    Screen screen;
    bool link_hovered = false;

    // Wiring from the shell.
    RepaintRequest repaint = [] {};
    Fonts fonts;
    float scale = 1.0f;  // logical to physical pixels
    RunStarter start_worker = start_window_run;
    std::function<void()> open_link;  // empty: open_maker_page
};

// Plans `paths` and switches to the review, or to the drop area with a message.
void load_paths(GuiApp& app, const std::vector<PathString>& paths);

// Describes one whole frame; call between ImGui::NewFrame and ImGui::Render.
void draw_frame(GuiApp& app, const FrameInput& input);

// The progress bar's fraction: bytes when the plan has any, else entries; at most 1.
float progress_fraction(std::uint64_t done, std::uint64_t total, std::uint64_t bytes_done,
                        std::uint64_t bytes_total);
// "75%": the fraction times 100, truncated.
std::string percent_text(float fraction);

// Opens MAKER_ADDRESS in the browser without waiting; failures are ignored.
void open_maker_page();

// ImGui settings the window relies on: nothing persisted, keyboard navigation.
void configure_imgui();

}  // namespace quelm
