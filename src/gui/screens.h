#pragma once
// What the window's screens share: colours, text and list helpers, Tab's
// stops and each screen's drawing function (one file per screen), all drawn
// by draw_frame. Internal to the window.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.h"
#include "gui/text_block.h"
#include "gui/texts.h"
#include "imgui.h"
#include "imgui_internal.h"

// The keyboard focus handling (tab_stop, move_focus, forget_keyboard_focus)
// and draw_block read and write fields of ImGui's
// context and windows that imgui_internal.h does not promise to keep: checked
// against Dear ImGui 1.86, the version of Debian's libimgui-dev and of the
// sources scripts/fetch-imgui takes for the Windows build. Another version
// must be checked field by field before it is let in here.
static_assert(IMGUI_VERSION_NUM == 18600,
              "the window's screens use ImGui internals as Dear ImGui 1.86 lays them out: check them against this version");

namespace quelm {
namespace screens {

namespace t = gui_text;

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
inline constexpr ImU32 RED = rgb(208, 48, 48);
inline constexpr ImU32 ORANGE = rgb(224, 144, 32);
inline constexpr ImU32 WHITE = rgb(255, 255, 255);
inline constexpr ImU32 LINK_LIGHT = rgb(40, 42, 57);

std::string num(std::uint64_t n);
ImFont* or_default(ImFont* font);
bool theme_is_dark();
ImU32 weak_text();
ImU32 strong_text();
ImU32 normal_text();

// The controls that Tab moves between, as the frame drew them.
struct Control {
    ImGuiID id;
    ImGuiWindow* window;
    ImRect rect;
};

}  // namespace screens

// What the frame being drawn gathers as it goes; draw_frame starts it afresh.
struct FrameState {
    std::vector<screens::Control> tab_order;  // in the order the frame drew them
    std::optional<screens::Control> footer_control;  // drawn first, reached last
    int key_presses = 0;  // Enter and Space key-downs of this frame (one at most, from a queue)
    bool section_focused = false;  // set by the "Show all" header when it has the keyboard focus
};

// The lines of a screen's lists as laid out for the current fonts; made
// again when the fonts change.
struct ListCache {
    unsigned generation = 0;
    std::optional<TextBlock> selected, skipped, entries, results;
    std::string text;  // what `message` was made from
    std::optional<TextBlock> message;
};

namespace screens {

// Whether the item just drawn has the keyboard focus.
bool has_keyboard_focus();
// Makes the item just drawn a stop of Tab. Returns true when Enter or Space
// was pressed while it has the keyboard focus: it then counts as clicked.
bool tab_stop(GuiApp& app, bool footer = false);
// Moves the keyboard focus `steps` controls on (back when negative), from
// nothing focused to the first (or, backwards, the last) control.
void move_focus(GuiApp& app, int steps);
// A new screen starts with nothing focused or held, so a key meant for the
// previous one (Space on "Delete permanently") cannot act on it; Tab or the
// arrows start a fresh navigation.
void forget_keyboard_focus();

void label(GuiApp& app, std::string_view text);
void coloured(GuiApp& app, ImU32 colour, std::string_view text);
// As coloured(), broken into lines at the window's edge.
void coloured_wrapped(GuiApp& app, ImU32 colour, std::string_view text);
void space(float pixels, float scale);

ListCache& lists_of(std::shared_ptr<ListCache>& lists, const GuiApp& app);
ShownLine shown(GuiApp& app, ImFont* font, std::string_view text, ImU32 colour);
ShownLine shown(GuiApp& app, ImFont* font, const os::PathString& path, ImU32 colour);
// `templ` with its {path} shown as a path and its other placeholders filled with `values`.
ShownLine shown(GuiApp& app, ImFont* font, std::string_view templ, const os::PathString& path,
                std::initializer_list<std::string_view> values, ImU32 colour);
// A list of lines as one item; only the rows inside the window's clip are drawn.
void draw_block(GuiApp& app, TextBlock& lines, float width);

// The rows of a scrolling list, described once: a column measuring them adds
// up their heights at a width the way ImGui lays them out, a drawing column
// draws them. So a list is as tall as what it draws.
class Column {
public:
    // Measures the rows wrapped at `width`.
    explicit Column(float width) : width_(width) {}
    // Draws the rows wrapped at `width` into the current window.
    Column(GuiApp& app, float width) : app_(&app), width_(width) {}

    // A line of text in `font`, wrapped at the width.
    void text(ImFont* font, ImU32 colour, std::string_view s) {
        if (!app_) {
            item(font->CalcTextSizeA(font->FontSize, 1e30f, width_, s.data(), s.data() + s.size()).y);
            return;
        }
        const bool other_font = font != ImGui::GetFont();
        if (other_font) ImGui::PushFont(font);
        coloured(*app_, colour, s);
        if (other_font) ImGui::PopFont();
    }
    // Lines laid out beforehand; nothing when there are none.
    void block(TextBlock& lines) {
        if (app_)
            draw_block(*app_, lines, width_);
        else if (!lines.empty())
            item(lines.height(width_));
    }
    void space(float pixels) {
        if (app_)
            ImGui::Dummy(ImVec2(0.0f, pixels));
        else
            item(pixels);
    }
    // The header of a section that opens and closes, its state kept under
    // `key` in `storage`. Returns whether the section is open: when drawing,
    // after this frame's click or Enter on the header.
    bool section(const char* title, ImGuiStorage& storage, ImGuiID key) {
        const bool open = storage.GetBool(key, false);
        if (!app_) {
            item(ImGui::GetFrameHeight());
            return open;
        }
        ImGui::SetNextItemOpen(open, ImGuiCond_Always);
        bool now_open = ImGui::CollapsingHeader(title);
        if (tab_stop(*app_)) now_open = !now_open;
        app_->frame_state->section_focused |= has_keyboard_focus();
        storage.SetBool(key, now_open);
        return now_open;
    }

    float height() const { return total_; }

private:
    void item(float height) {
        total_ += height + (count_ ? ImGui::GetStyle().ItemSpacing.y : 0.0f);
        ++count_;
    }

    GuiApp* app_ = nullptr;  // null: measuring
    float width_;
    float total_ = 0.0f;
    int count_ = 0;
};

// A child window holding the rows that `rows` describes into a Column, as
// tall as they are but at most `max_height`. They are measured at the full
// width, and at the width left beside a scroll bar when they do not fit.
template <typename Rows>
void scroll_area(GuiApp& app, const char* id, float max_height, Rows&& rows) {
    auto measure = [&](float width) {
        Column column(width);
        rows(column);
        return column.height();
    };
    float width = ImGui::GetContentRegionAvail().x;
    float content_height = measure(width);
    if (content_height > max_height) {
        width -= ImGui::GetStyle().ScrollbarSize;
        content_height = measure(width);
    }
    float height = std::max(1.0f, std::min(content_height, max_height));
    ImGui::BeginChild(id, ImVec2(0.0f, height), /*border=*/false);
    ImGui::PushTextWrapPos(0.0f);
    Column column(app, width);
    rows(column);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

// The screens, each drawn into the central window (the footer into its own).
void draw_footer(GuiApp& app);
void draw_drop_area(GuiApp& app, const FrameInput& input);
void draw_planning(GuiApp& app, screen::Planning& planning, const FrameInput& input,
                   std::optional<Screen>& next_screen);
// A drop being planned is given up: its thread stops at the next item, and its plan is never shown.
void stop_planning(GuiApp& app);
// When the planning on the screen has ended, on to what its plan leads to.
// Returns whether it had.
bool take_plan(GuiApp& app);
void draw_review(GuiApp& app, screen::Review& review, const FrameInput& input, std::optional<Screen>& next_screen);
void draw_progress(GuiApp& app, screen::Deleting& deleting, std::optional<Screen>& next_screen);
void draw_result(GuiApp& app, screen::Done& done, std::optional<Screen>& next_screen);

}  // namespace screens
}  // namespace quelm
