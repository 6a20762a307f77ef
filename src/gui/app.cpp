#include "gui/app.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <utility>

#include "gui/chooser.h"
#include "gui/text_block.h"
#include "gui/texts.h"
#include "gui/window.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "lang/lang.h"
#include "os/fnv1a.h"
#include "os/process.h"
#include "plan/media.h"
#include "plan/openers.h"

// The keyboard focus handling below (tab_stop, move_focus,
// forget_keyboard_focus) and draw_block read and write fields of ImGui's
// context and windows that imgui_internal.h does not promise to keep: checked
// against Dear ImGui 1.86, the version of Debian's libimgui-dev and of the
// sources scripts/fetch-imgui takes for the Windows build. Another version
// must be checked field by field before it is let in here.
static_assert(IMGUI_VERSION_NUM == 18600,
              "app.cpp uses ImGui internals as Dear ImGui 1.86 lays them out: check them against this version");

namespace quelm {
namespace {

namespace t = gui_text;

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
constexpr ImU32 RED = rgb(208, 48, 48);
constexpr ImU32 ORANGE = rgb(224, 144, 32);
constexpr ImU32 WHITE = rgb(255, 255, 255);
constexpr ImU32 LINK_LIGHT = rgb(40, 42, 57);

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

std::string num(std::uint64_t n) { return std::to_string(n); }

ImFont* or_default(ImFont* font) { return font ? font : ImGui::GetIO().Fonts->Fonts[0]; }

bool theme_is_dark() {
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    return 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
}

ImU32 weak_text() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
ImU32 strong_text() { return theme_is_dark() ? WHITE : rgb(0, 0, 0); }

// The controls that Tab moves between, as the frame drew them.
struct Control {
    ImGuiID id;
    ImGuiWindow* window;
    ImRect rect;
};

}  // namespace

// What the frame being drawn gathers as it goes; draw_frame starts it afresh.
struct FrameState {
    std::vector<Control> tab_order;  // in the order the frame drew them
    std::optional<Control> footer_control;  // drawn first, reached last
    int key_presses = 0;  // Enter and Space key-downs of this frame (one at most, from a queue)
    bool section_focused = false;  // set by the "Show all" header when it has the keyboard focus
};

namespace {

// Whether the item just drawn has the keyboard focus.
bool has_keyboard_focus() {
    ImGuiContext& g = *GImGui;
    return g.NavId != 0 && g.NavId == g.LastItemData.ID && !g.NavDisableHighlight;
}

// Makes the item just drawn a stop of Tab. Returns true when Enter or Space
// was pressed while it has the keyboard focus: it then counts as clicked.
bool tab_stop(GuiApp& app, bool footer = false) {
    ImGuiContext& g = *GImGui;
    FrameState& frame = *app.frame_state;
    Control control{g.LastItemData.ID, g.CurrentWindow, g.LastItemData.NavRect};
    if (footer)
        frame.footer_control = control;
    else
        frame.tab_order.push_back(control);
    return frame.key_presses > 0 && has_keyboard_focus() && g.ActiveId == 0;
}

// Moves the keyboard focus `steps` controls on (back when negative), from
// nothing focused to the first (or, backwards, the last) control.
void move_focus(GuiApp& app, int steps) {
    std::vector<Control> order = app.frame_state->tab_order;
    if (app.frame_state->footer_control) order.push_back(*app.frame_state->footer_control);
    if (steps == 0 || order.empty()) return;
    ImGuiContext& g = *GImGui;
    const int n = static_cast<int>(order.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (order[i].id == g.NavId && !g.NavDisableHighlight) at = i;
    if (at < 0) at = steps > 0 ? -1 : n;
    at = ((at + steps) % n + n) % n;
    const Control& to = order[at];
    ImGui::FocusWindow(to.window);
    ImGui::SetFocusID(to.id, to.window);
    const ImVec2 pos = to.window->Pos;
    to.window->NavRectRel[0] =
        ImRect(to.rect.Min.x - pos.x, to.rect.Min.y - pos.y, to.rect.Max.x - pos.x, to.rect.Max.y - pos.y);
    ImGui::ScrollToBringRectIntoView(to.window, to.rect);
    // Shown as ImGui shows keyboard focus, and the pointer no longer takes it away.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

void note_missing_glyphs(GlyphWants& wants, ImFont* font, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        // Line breaks are never drawn; U+FFFD stands for what was no text at all.
        if (c < 0x20 || c == IM_UNICODE_CODEPOINT_INVALID) continue;
        if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c))) wants.add(c);
    }
}

void label(GuiApp& app, std::string_view text) {
    note_missing_glyphs(app.glyph_wants, ImGui::GetFont(), text);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void coloured(GuiApp& app, ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    label(app, text);
    ImGui::PopStyleColor();
}

// As coloured(), broken into lines at the window's edge.
void coloured_wrapped(GuiApp& app, ImU32 colour, std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    coloured(app, colour, text);
    ImGui::PopTextWrapPos();
}

void space(float pixels, float scale) { ImGui::Dummy(ImVec2(0.0f, pixels * scale)); }

}  // namespace

// The lines of a screen's lists as laid out for the current fonts; made
// again when the fonts change.
struct ListCache {
    unsigned generation = 0;
    std::optional<TextBlock> selected, skipped, entries, results;
    std::string text;  // what `message` was made from
    std::optional<TextBlock> message;
};

namespace {

ListCache& lists_of(std::shared_ptr<ListCache>& lists, const GuiApp& app) {
    if (!lists || lists->generation != app.fonts.generation) {
        lists = std::make_shared<ListCache>();
        lists->generation = app.fonts.generation;
    }
    return *lists;
}

ImU32 normal_text() { return ImGui::GetColorU32(ImGuiCol_Text); }

ShownLine shown(GuiApp& app, ImFont* font, std::string_view text, ImU32 colour) {
    return shown_line(*font, text, colour, &app.glyph_wants);
}

ShownLine shown(GuiApp& app, ImFont* font, const os::PathString& path, ImU32 colour) {
    return shown_path(*font, path, colour, &app.glyph_wants);
}

// `templ` with its {path} shown as a path and its other placeholders filled with `values`.
ShownLine shown(GuiApp& app, ImFont* font, std::string_view templ, const os::PathString& path,
                std::initializer_list<std::string_view> values, ImU32 colour) {
    constexpr std::string_view PLACEHOLDER = "{path}";
    const std::size_t at = std::min(templ.find(PLACEHOLDER), templ.size());
    ShownLine line = shown(app, font, templ.substr(0, at), colour);
    const ShownLine name = shown(app, font, path, colour);
    for (const auto& [b, e] : name.code_points)
        line.code_points.emplace_back(b + line.text.size(), e + line.text.size());
    line.text += name.text;
    append_text(line, *font, format_text(templ.substr(std::min(at + PLACEHOLDER.size(), templ.size())), values),
                &app.glyph_wants);
    return line;
}

// A list of lines as one item; only the rows inside the window's clip are drawn.
void draw_block(GuiApp& app, TextBlock& lines, float width) {
    if (lines.empty()) return;
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float height = lines.height(width);
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    app.list_rows_drawn += lines.draw(*ImGui::GetWindowDrawList(), origin, width, clip.Min.y, clip.Max.y, weak_text(),
                                      &app.list_rows_continued);
    ImGui::Dummy(ImVec2(0.0f, height));
}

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

void draw_footer(GuiApp& app) {
    ImGui::PushFont(or_default(app.fonts.small));
    // The colour follows the pointer one frame late: it reflects the previous frame.
    ImU32 colour = app.link_hovered ? RED : theme_is_dark() ? WHITE : LINK_LIGHT;
    std::string_view link = t::LINK_LABEL;
    ImVec2 size = ImGui::CalcTextSize(link.data(), link.data() + link.size());
    ImVec2 at = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##maker-link", size);
    clicked |= tab_stop(app, /*footer=*/true);
    bool hovered = ImGui::IsItemHovered();
    ImGui::GetWindowDrawList()->AddText(at, colour, link.data(), link.data() + link.size());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (hovered != app.link_hovered) {
        app.link_hovered = hovered;
        app.repaint();
    }
    if (clicked) {
        if (app.open_link)
            app.open_link();
        else
            open_maker_page();
    }

    std::string version = format_text(t::VERSION_LABEL.pick(), {VERSION});
    float width = ImGui::CalcTextSize(version.c_str()).x;
    ImGui::SameLine();
    float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    coloured(app, weak_text(), version);
    ImGui::PopFont();
}

// "Choose files…" and "Choose a folder…", centred on `bottom_centre`'s x
// with their bottom edge at its y; only where the desktop has a chooser.
void draw_choose_buttons(GuiApp& app, ImVec2 bottom_centre) {
    if (!app.chooser || !app.chooser->available()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string_view files = t::CHOOSE_FILES.pick(), folder = t::CHOOSE_FOLDER.pick();
    auto width = [&](std::string_view text) {
        return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * style.FramePadding.x;
    };
    const float gap = 12.0f * app.scale;
    const float row = width(files) + gap + width(folder);
    ImGui::SetCursorScreenPos(
        ImVec2(std::floor(bottom_centre.x - row / 2), std::floor(bottom_centre.y - ImGui::GetFrameHeight())));
    // One chooser at a time: the buttons wait while it is open.
    ImGui::BeginDisabled(app.chooser->busy());
    bool choose_files = ImGui::Button(files.data());
    choose_files |= tab_stop(app);
    ImGui::SameLine(0.0f, gap);
    bool choose_folder = ImGui::Button(folder.data());
    choose_folder |= tab_stop(app);
    ImGui::EndDisabled();
    if (choose_files) app.chooser->open(ChooseWhat::Files);
    if (choose_folder) app.chooser->open(ChooseWhat::Folder);
}

void draw_drop_area(GuiApp& app, const FrameInput& input) {
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
    float s = app.scale;
    float stroke = 2.0f * s;
    ImVec2 lo(origin.x + 8.0f * s, origin.y + 8.0f * s);
    ImVec2 hi(origin.x + avail.x - 8.0f * s, origin.y + avail.y - 8.0f * s);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Stroke centred half its width inside the edge, so all of it lies inside.
    draw->AddRect(ImVec2(lo.x + stroke / 2 - 0.5f, lo.y + stroke / 2 - 0.5f),
                  ImVec2(hi.x - stroke / 2 + 0.5f, hi.y - stroke / 2 + 0.5f), input.hovering ? RED : weak_text(),
                  12.0f * s, ImDrawFlags_RoundCornersAll, stroke);

    std::string_view text = app.message ? std::string_view(*app.message) : t::DROP_HINT.pick();
    ImFont* font = or_default(app.fonts.size16);
    ListCache& lists = lists_of(app.drop_lines, app);
    if (!lists.message || lists.text != text) {
        lists.text = text;
        lists.message.emplace(font, 0.0f);
        for (std::size_t at = 0;;) {
            std::size_t end = std::min(text.find('\n', at), text.size());
            lists.message->add(shown(app, font, text.substr(at, end - at), normal_text()));
            if (end == text.size()) break;
            at = end + 1;
        }
    }
    TextBlock& block = *lists.message;
    // The block is centred while it fits; a wider one wraps at the outline
    // and starts at its left, a taller one at its top, so its first line (the
    // heading of a message) always shows.
    const float margin = 16.0f * s;
    const float room_x = std::max(avail.x - 2 * margin, 1.0f);
    const float room_y = avail.y - 2 * margin;
    const float widest = block.widest();
    const bool wrapped = widest > room_x;
    const float width = wrapped ? room_x : 1e30f;
    const float height = block.height(width);
    ImVec2 at(wrapped ? origin.x + margin : std::floor(origin.x + (avail.x - widest) / 2),
              height > room_y ? origin.y + margin : std::floor(origin.y + (avail.y - height) / 2));
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    block.draw(*draw, at, width, clip.Min.y, clip.Max.y, weak_text());
    draw_choose_buttons(app, ImVec2((lo.x + hi.x) / 2, hi.y - 16.0f * s));
}

// A new screen starts with nothing focused or held, so a key meant for the
// previous one (Space on "Delete permanently") cannot act on it; Tab or the
// arrows start a fresh navigation.
void forget_keyboard_focus() {
    ImGuiContext& g = *GImGui;
    ImGui::ClearActiveID();
    g.NavId = 0;
    g.NavFocusScopeId = 0;
    g.NavIdIsAlive = false;
    g.NavNextActivateId = 0;
    g.NavDisableHighlight = true;
    // Otherwise a window regaining focus brings its last focused item back.
    for (ImGuiWindow* window : g.Windows) {
        window->NavLastIds[0] = window->NavLastIds[1] = 0;
        window->NavLastChildNavWindow = nullptr;
    }
}

void start_run(GuiApp& app, const Plan& plan, std::optional<Screen>& next_screen) {
    auto progress = std::make_shared<Progress>();
    if (!app.start_worker(plan, progress, app.repaint)) {
        // Without a worker nothing has been deleted; the record normally holds
        // the failures by now, and the result view shows them.
        std::lock_guard<std::mutex> lock(progress->mutex);
        if (!progress->result) {
            app.fatal = "the worker thread could not be started";
            return;
        }
    }
    next_screen = screen::Deleting{std::move(progress)};
}

// The heading and what the plan adds up to.
void draw_review_summary(GuiApp& app, const Plan& plan) {
    ImGui::PushFont(or_default(app.fonts.size20));
    coloured(app, RED, t::REVIEW_HEADING.pick());
    ImGui::PopFont();
    label(app,
        format_text(t::COUNTS.pick(), {num(plan.files), num(plan.folders), num(plan.links), format_size(plan.bytes)}));
    if (plan.hardlinked != 0) coloured(app, ORANGE, format_text(t::HARDLINKED.pick(), {num(plan.hardlinked)}));
    // Before the button, for the volumes where an overwrite may not reach the old content.
    for (const os::Medium& medium : plan.media) coloured_wrapped(app, ORANGE, medium_note(medium));
    if (plan.read_only_layer != 0)
        coloured_wrapped(app, ORANGE, format_text(READ_ONLY_LAYER_COUNT.pick(), {num(plan.read_only_layer)}));
    for (const os::PathString& volume : plan.openers_unseen) coloured_wrapped(app, ORANGE, unseen_openers_note(volume));
}

// The selected paths, what is not touched and why, and every entry behind a
// section that is closed until opened, in one scrolling list.
void draw_review_lists(GuiApp& app, screen::Review& review) {
    const Plan& plan = review.plan;
    const float s = app.scale;
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    ImFont* body = or_default(app.fonts.body);
    ImFont* mono = or_default(app.fonts.mono);
    ListCache& lists = lists_of(review.lists, app);
    if (!lists.selected) {
        lists.selected.emplace(mono, gap);
        for (const auto& path : plan.selected) lists.selected->add(shown(app, mono, path, normal_text()));
        lists.skipped.emplace(body, gap);
        for (const auto& item : plan.skipped)
            lists.skipped->add(shown(app, body, t::PATH_DASH_REASON, item.path, {describe(item.reason)}, ORANGE));
    }
    auto entries = [&]() -> TextBlock& {
        if (!lists.entries) {
            lists.entries.emplace(mono, gap);
            for (const auto& entry : plan.entries) lists.entries->add(shown(app, mono, entry.path, normal_text()));
        }
        return *lists.entries;
    };
    std::string title = format_text(t::SHOW_ALL.pick(), {num(plan.entries.size())});
    // The section's open state lives in the central window's storage, keyed by
    // its title, so it outlasts this plan for as long as the program runs.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    ImGuiID key = ImGui::GetID(title.c_str());

    scroll_area(app, "review-list", ImGui::GetContentRegionAvail().y - 60 * s, [&](Column& column) {
        column.text(body, strong_text(), t::SELECTED.pick());
        column.block(*lists.selected);
        if (!lists.skipped->empty()) {
            column.space(4 * s);
            column.text(body, ORANGE, t::NOT_TOUCHED.pick());
            column.block(*lists.skipped);
        }
        column.space(4 * s);
        if (column.section(title.c_str(), storage, key)) column.block(entries());
    });
}

struct ReviewChoice {
    bool cancel = false;
    bool confirm = false;
};

// Cancel, and the red button that deletes. That one is drawn disabled until
// the review has been watched for ARM_DELAY, and then takes only a press
// that began after it was drawn enabled: a pointer already resting on it, a
// button or key already down, or a click meant for what was there before
// does not count. The keyboard reaches it only after "Show all" and Cancel.
ReviewChoice draw_review_buttons(GuiApp& app, screen::Review& review) {
    const float s = app.scale;
    ReviewChoice choice;
    ImGui::PushFont(or_default(app.fonts.size16));
    choice.cancel = ImGui::Button(t::CANCEL.pick().data());
    choice.cancel |= tab_stop(app);
    review.cancel_focused |= has_keyboard_focus();
    ImGui::SameLine(0.0f, 20 * s);
    const bool armed = review.armed_frame != 0;
    ImGui::BeginDisabled(!armed);
    ImGui::PushStyleColor(ImGuiCol_Button, RED);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(228, 68, 68));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(176, 32, 32));
    ImGui::PushStyleColor(ImGuiCol_Text, WHITE);
    const bool clicked = ImGui::Button(t::DELETE_PERMANENTLY.pick().data());
    if (ImGui::IsItemActivated()) review.delete_press_frame = app.frames;
    const bool reachable = armed && review.show_all_focused && review.cancel_focused;
    const bool key_pressed = reachable && tab_stop(app);
    choice.confirm = key_pressed || (clicked && armed && review.delete_press_frame > review.armed_frame);
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    ImGui::PopFont();
    return choice;
}

// Starts the review's arming clock once the window has the focus, and arms
// "Delete permanently" when it has run; asks for the frame that draws it armed.
void arm_review(GuiApp& app, screen::Review& review, const FrameInput& input) {
    if (review.armed_frame != 0) return;
    const auto now = app.now();
    if (!review.watched_since && input.focused) review.watched_since = now;
    if (!review.watched_since) return;
    if (now - *review.watched_since >= ARM_DELAY) {
        review.armed_frame = app.frames;
        return;
    }
    app.wake_at = *review.watched_since + ARM_DELAY;
}

void draw_review(GuiApp& app, screen::Review& review, const FrameInput& input, std::optional<Screen>& next_screen) {
    const Plan& plan = review.plan;
    arm_review(app, review, input);
    draw_review_summary(app, plan);
    space(6, app.scale);
    draw_review_lists(app, review);
    review.show_all_focused |= app.frame_state->section_focused;
    space(8, app.scale);
    const ReviewChoice choice = draw_review_buttons(app, review);

    if (choice.cancel || input.escape_presses > 0) next_screen = screen::Drop{};
    // Decided after Cancel, so a click here wins over Escape in the same frame.
    if (choice.confirm) start_run(app, plan, next_screen);
}

// What planning has found so far, and Cancel, which stops it and returns to the drop area.
// A drop being planned is given up: its thread stops at the next item, and its plan is never shown.
void stop_planning(GuiApp& app) {
    if (auto* planning = std::get_if<screen::Planning>(&app.screen)) planning->job->watch.stop = true;
}

void draw_planning(GuiApp& app, screen::Planning& planning, const FrameInput& input,
                   std::optional<Screen>& next_screen) {
    PlanningWatch& watch = planning.job->watch;
    const auto now = app.now();
    if (now >= planning.count_due) {
        planning.items_shown = watch.items.load(std::memory_order_relaxed);
        planning.count_due = now + PLANNING_REDRAW;
    }
    ImGui::PushFont(or_default(app.fonts.heading));
    label(app, format_text(t::PLANNING.pick(), {num(planning.items_shown)}));
    ImGui::PopFont();
    space(8, app.scale);
    ImGui::PushFont(or_default(app.fonts.size16));
    bool cancel = ImGui::Button(t::CANCEL.pick().data());
    cancel |= tab_stop(app);
    ImGui::PopFont();
    if (cancel || input.escape_presses > 0) {
        stop_planning(app);
        app.message.reset();
        next_screen = screen::Drop{};
        return;
    }
    // The count moves without input.
    app.wake_at = planning.count_due;
}

void draw_progress(GuiApp& app, screen::Deleting& deleting, std::optional<Screen>& next_screen) {
    Progress& progress = *deleting.progress;
    std::uint64_t done, total, bytes_done, bytes_total;
    {
        std::lock_guard<std::mutex> lock(progress.mutex);
        done = progress.done;
        total = progress.total;
        bytes_done = progress.bytes_done;
        bytes_total = progress.bytes_total;
        if (progress.result) next_screen = screen::Done{*progress.result, {}};
    }
    ImGui::PushFont(or_default(app.fonts.heading));
    label(app, t::DELETING.pick());
    ImGui::PopFont();
    float fraction = progress_fraction(done, total, bytes_done, bytes_total);
    float width = std::max(ImGui::GetContentRegionAvail().x, 96 * app.scale);
    ImGui::ProgressBar(fraction, ImVec2(width, 0.0f), percent_text(fraction).c_str());
    label(app, format_text(t::ENTRY_COUNT.pick(), {num(done), num(total)}));
    // As a close does: the run stops at its next chunk and the result follows.
    space(8, app.scale);
    ImGui::BeginDisabled(progress.stop.load());
    bool stop = ImGui::Button(t::STOP.pick().data());
    stop |= tab_stop(app);
    ImGui::EndDisabled();
    if (stop) progress.stop = true;
    if (deleting.drop_refused) coloured_wrapped(app, ORANGE, t::DROP_DURING_RUN.pick());
}

void draw_result(GuiApp& app, screen::Done& done, std::optional<Screen>& next_screen) {
    const Outcome& outcome = done.outcome;
    ImGui::PushFont(or_default(app.fonts.size18));
    if (!outcome.failures.empty()) {
        coloured(app, ORANGE, format_text(t::SOME_FAILED.pick(), {num(outcome.deleted), num(outcome.failures.size())}));
    } else if (reports_securely_deleted(outcome)) {
        label(app, std::string(t::ALL_DELETED_MARK) + format_text(SECURELY_DELETED.pick(), {num(securely_deleted(outcome))}));
    }
    if (outcome.old_content_may_remain != 0)
        coloured_wrapped(app, ORANGE, format_text(DELETED_OLD_CONTENT_MAY_REMAIN.pick(), {num(outcome.old_content_may_remain)}));
    if (outcome.names_may_remain != 0)
        coloured_wrapped(app, ORANGE, format_text(NAMES_MAY_REMAIN.pick(), {num(outcome.names_may_remain)}));
    for (const auto& note : outcome.journals)
        if (note.content_kept != 0)
            coloured_wrapped(app, ORANGE, format_text(JOURNAL_CONTENT_KEPT.pick(),
                                                      {num(note.content_kept), os::to_display(note.volume)}));
    if (!outcome.name_only.empty())
        label(app, format_text(HARD_LINKS_KEPT.pick(), {num(outcome.name_only.size())}));
    ImGui::PopFont();

    ImFont* body = or_default(app.fonts.body);
    ListCache& lists = lists_of(done.lists, app);
    if (!lists.results) {
        lists.results.emplace(body, ImGui::GetStyle().ItemSpacing.y);
        for (const auto& failure : outcome.failures)
            lists.results->add(shown(app, body, t::PATH_DASH_REASON, failure.path, {describe(failure.reason)}, ORANGE));
        for (const auto& path : outcome.name_only)
            lists.results->add(shown(app, body, t::NAME_ONLY.pick(), path, {}, normal_text()));
        for (const auto& path : outcome.gained_name)
            lists.results->add(shown(app, body, GAINED_NAME.pick(), path, {}, normal_text()));
        for (const auto& path : outcome.read_only_layer)
            lists.results->add(shown(app, body, READ_ONLY_LAYER.pick(), path, {}, ORANGE));
        for (const auto& note : outcome.journals)
            lists.results->add(
                shown(app, body, journal_line(note), note.kind == JournalNote::Kind::Cleared ? normal_text() : ORANGE));
        for (const auto& path : outcome.opened_meanwhile)
            lists.results->add(shown(app, body, OPENED_MEANWHILE.pick(), path, {}, normal_text()));
    }
    scroll_area(app, "result-list", ImGui::GetContentRegionAvail().y - 50 * app.scale,
                [&](Column& column) { column.block(*lists.results); });
    bool done_clicked = ImGui::Button(t::DONE.pick().data());
    if (tab_stop(app) || done_clicked) next_screen = screen::Drop{};
}

// What a closed chooser gave goes where a drop goes; a run in progress ignores it.
void take_chosen(GuiApp& app) {
    std::optional<Chosen> chosen = app.chooser->take();
    if (!chosen || std::holds_alternative<screen::Deleting>(app.screen)) return;
    if (!chosen->paths.empty()) {
        load_paths(app, chosen->paths);
        forget_keyboard_focus();
    } else if (!chosen->error.empty() && std::holds_alternative<screen::Drop>(app.screen)) {
        app.message = chosen->error;
    }
}

}  // namespace

bool request_close(GuiApp& app) {
    stop_planning(app);
    auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    if (deleting == nullptr) return true;
    // The first close stops the run; a second one does not wait for it.
    return deleting->progress->stop.exchange(true);
}

bool take_outside_stop(GuiApp& app, OutsideStop& stop) {
    if (stop.seen) return false;
    stop.seen = true;
    if (!run_in_progress(app)) return true;
    stop.run_stopped = true;
    return request_close(app);
}

const Outcome* stopped_run_result(const GuiApp& app, OutsideStop& stop) {
    if (!stop.run_stopped || stop.reported) return nullptr;
    const auto* done = std::get_if<screen::Done>(&app.screen);
    if (!done) return nullptr;
    stop.reported = true;
    return &done->outcome;
}

namespace {

// The screen a finished plan leads to: its review, or the drop area saying
// why nothing is to be deleted.
void show_plan(GuiApp& app, Plan plan) {
    if (!plan.entries.empty()) {
        app.message.reset();
        app.screen = screen::Review{std::move(plan), {}};
        return;
    }
    std::string lines;
    for (const auto& item : plan.skipped) {
        if (!lines.empty()) lines += '\n';
        lines += format_text(gui_text::PATH_REASON, {os::to_display(item.path), describe(item.reason)});
    }
    app.message = format_text(gui_text::NOTHING_TO_DELETE.pick(), {lines});
    app.screen = screen::Drop{};
}

// When the planning on the screen has ended, on to what its plan leads to.
// Returns whether it had.
bool take_plan(GuiApp& app) {
    auto* planning = std::get_if<screen::Planning>(&app.screen);
    if (planning == nullptr) return false;
    std::optional<Plan> plan;
    {
        std::lock_guard<std::mutex> lock(planning->job->mutex);
        plan = std::move(planning->job->plan);
    }
    if (!plan) return false;
    show_plan(app, std::move(*plan));
    return true;
}

std::atomic<int> plannings_running{0};
constexpr std::size_t PLANNING_STACK = 2u << 20;

}  // namespace

bool start_planning_thread(std::function<void()> body) {
    ++plannings_running;
    auto counted = [body = std::move(body)] {
        struct Running {
            ~Running() { --plannings_running; }
        } running;
        body();
    };
    if (os::start_detached_thread(std::move(counted), PLANNING_STACK)) return true;
    --plannings_running;
    return false;
}

bool window_plannings_in_flight() { return plannings_running.load() != 0; }

void load_paths(GuiApp& app, const std::vector<PathString>& paths) {
    // A drop replaces the one being planned, as it replaces a review.
    stop_planning(app);
    auto job = std::make_shared<PlanningJob>();
    auto body = [job, paths, plan_paths = app.plan_paths, repaint = app.repaint] {
        Plan plan = plan_paths(paths, job->watch);
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            job->plan = std::move(plan);
        }
        job->planned.notify_all();
        repaint();
    };
    if (!app.start_planning || !app.start_planning(body)) body();
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        job->planned.wait_for(lock, PLANNING_GRACE, [&] { return job->plan.has_value(); });
    }
    app.screen = screen::Planning{std::move(job)};
    take_plan(app);
}

void draw_frame(GuiApp& app, const FrameInput& input) {
    app.frame_state = std::make_shared<FrameState>();
    app.frame_state->key_presses = input.enter_presses + input.space_presses;
    app.list_rows_drawn = 0;
    app.list_rows_continued = 0;
    app.wake_at.reset();
    ++app.frames;
    if (!input.dropped.empty()) {
        if (auto* deleting = std::get_if<screen::Deleting>(&app.screen)) {
            deleting->drop_refused = true;
        } else {
            load_paths(app, input.dropped);
            forget_keyboard_focus();
        }
    }
    if (app.chooser) take_chosen(app);
    // Nothing focused on the new screen: a key meant for the planning line cannot act there.
    if (take_plan(app)) forget_keyboard_focus();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* small = or_default(app.fonts.small);
    float footer_height = small->FontSize + 2 * style.WindowPadding.y;
    float footer_top = viewport->WorkPos.y + std::max(0.0f, viewport->WorkSize.y - footer_height);

    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, footer_top));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, footer_height));
    ImGui::Begin("status", nullptr, PANEL_FLAGS);
    draw_footer(app);
    ImGui::End();

    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, footer_top - viewport->WorkPos.y));
    ImGui::Begin("central", nullptr, PANEL_FLAGS);
    // Lines that may outgrow the window wrap at its edge; the drop area lays
    // out its text itself.
    ImGui::PushTextWrapPos(0.0f);
    std::optional<Screen> next_screen;
    if (std::holds_alternative<screen::Drop>(app.screen)) {
        draw_drop_area(app, input);
    } else if (auto* planning = std::get_if<screen::Planning>(&app.screen)) {
        draw_planning(app, *planning, input, next_screen);
    } else if (auto* review = std::get_if<screen::Review>(&app.screen)) {
        draw_review(app, *review, input, next_screen);
    } else if (auto* deleting = std::get_if<screen::Deleting>(&app.screen)) {
        draw_progress(app, *deleting, next_screen);
    } else if (auto* done = std::get_if<screen::Done>(&app.screen)) {
        draw_result(app, *done, next_screen);
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
    // The old screen's payload goes only now, after it was drawn in full.
    if (next_screen) {
        app.screen = std::move(*next_screen);
        forget_keyboard_focus();
    } else {
        move_focus(app, input.tab_steps);
    }
}

std::uint64_t draw_digest(const ImDrawData* data) {
    // Over the vertices, indices and commands of every list.
    os::Fnv1a hash;
    auto mix = [&hash](const void* bytes, std::size_t size) { hash.mix(bytes, size); };
    if (!data || !data->Valid) return hash.value();
    mix(&data->DisplayPos, sizeof data->DisplayPos);
    mix(&data->DisplaySize, sizeof data->DisplaySize);
    mix(&data->CmdListsCount, sizeof data->CmdListsCount);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
        mix(list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return hash.value();
}

bool run_in_progress(const GuiApp& app) {
    const auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    if (!deleting) return false;
    std::lock_guard<std::mutex> lock(deleting->progress->mutex);
    return !deleting->progress->result;
}

float progress_fraction(std::uint64_t done, std::uint64_t total, std::uint64_t bytes_done, std::uint64_t bytes_total) {
    float fraction = bytes_total > 0 ? static_cast<float>(bytes_done) / static_cast<float>(bytes_total)
                                     : static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1));
    return std::min(fraction, 1.0f);
}

std::string percent_text(float fraction) { return std::to_string(static_cast<std::uint64_t>(fraction * 100.0f)) + "%"; }

FrameInput InputQueue::next() {
    FrameInput input;
    pointer_.reset();
    if (events_.empty()) return input;
    InputEvent event = std::move(events_.front());
    events_.pop_front();
    using Kind = InputEvent::Kind;
    switch (event.kind) {
        case Kind::Tab:
            input.tab_steps = 1;
            break;
        case Kind::BackTab:
            input.tab_steps = -1;
            break;
        case Kind::Enter:
            input.enter_presses = 1;
            break;
        case Kind::Space:
            input.space_presses = 1;
            break;
        case Kind::Escape:
            input.escape_presses = 1;
            break;
        case Kind::ButtonDown:
        case Kind::ButtonUp:
            if (event.button >= 0 && event.button < 3) down_[event.button] = event.kind == Kind::ButtonDown;
            pointer_ = std::make_pair(event.x, event.y);
            break;
        case Kind::Drop:
            input.dropped = std::move(event.paths);
            break;
    }
    return input;
}

void InputQueue::release_buttons() {
    for (int button = 0; button < 3; ++button) {
        if (down_[button]) push(InputEvent{InputEvent::Kind::ButtonUp, button, -FLT_MAX, -FLT_MAX, {}});
    }
}

void hide_keys_from_imgui() {
    ImGuiIO& io = ImGui::GetIO();
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

void feed_imgui(const InputQueue& queue) {
    ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < 3; ++button) io.MouseDown[button] = queue.button_down(button);
    if (auto at = queue.pointer()) io.MousePos = ImVec2(at->first, at->second);
    hide_keys_from_imgui();
}

void open_maker_page() { os::open_web_address(MAKER_ADDRESS); }

void configure_imgui() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
}

}  // namespace quelm
