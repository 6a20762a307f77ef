#include "gui/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "gui/texts.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "lang/lang.h"
#include "os/process.h"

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

// Where the frame being drawn notes the characters its fonts lack; set by draw_frame.
GlyphWants* glyph_wants = nullptr;

void note_missing_glyphs(ImFont* font, std::string_view text) {
    if (!glyph_wants) return;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        // Line breaks are never drawn; U+FFFD stands for what was no text at all.
        if (c < 0x20 || c == IM_UNICODE_CODEPOINT_INVALID) continue;
        if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c))) glyph_wants->add(c);
    }
}

void label(std::string_view text) {
    note_missing_glyphs(ImGui::GetFont(), text);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void coloured(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    label(text);
    ImGui::PopStyleColor();
}

void space(float pixels, float scale) { ImGui::Dummy(ImVec2(0.0f, pixels * scale)); }

// Adds up the heights of a column of items the way ImGui lays them out, so a
// scroll area can be as tall as its content and no taller than allowed.
class ColumnHeight {
public:
    explicit ColumnHeight(float wrap_width) : wrap_width_(wrap_width) {}
    void item(float height) {
        total_ += height + (count_ ? ImGui::GetStyle().ItemSpacing.y : 0.0f);
        ++count_;
    }
    void text(ImFont* font, std::string_view s) {
        item(font->CalcTextSizeA(font->FontSize, 1e30f, wrap_width_, s.data(), s.data() + s.size()).y);
    }
    float total() const { return total_; }

private:
    float wrap_width_;
    float total_ = 0.0f;
    int count_ = 0;
};

// A child window holding `content`, as tall as its lines but at most
// `max_height`. `measure` adds up the lines wrapped at a given width: the full
// width, or the width left beside a scroll bar when they do not fit.
template <typename Measure, typename F>
void scroll_area(const char* id, Measure&& measure, float max_height, F&& content) {
    float width = ImGui::GetContentRegionAvail().x;
    float content_height = measure(width);
    if (content_height > max_height) content_height = measure(width - ImGui::GetStyle().ScrollbarSize);
    float height = std::max(1.0f, std::min(content_height, max_height));
    ImGui::BeginChild(id, ImVec2(0.0f, height), /*border=*/false);
    ImGui::PushTextWrapPos(0.0f);
    content();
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
    coloured(weak_text(), version);
    ImGui::PopFont();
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
    note_missing_glyphs(font, text);
    ImVec2 block = font->CalcTextSizeA(font->FontSize, 1e30f, 0.0f, text.data(), text.data() + text.size());
    ImVec2 centre(origin.x + avail.x / 2, origin.y + avail.y / 2);
    draw->AddText(font, font->FontSize, ImVec2(std::floor(centre.x - block.x / 2), std::floor(centre.y - block.y / 2)),
                  ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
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
            std::fputs("quelm: the worker thread could not be started\n", stderr);
            std::exit(1);
        }
    }
    next_screen = screen::Deleting{std::move(progress)};
}

// The heading and what the plan adds up to.
void draw_review_summary(GuiApp& app, const Plan& plan) {
    ImGui::PushFont(or_default(app.fonts.size20));
    coloured(RED, t::REVIEW_HEADING.pick());
    ImGui::PopFont();
    label(
        format_text(t::COUNTS.pick(), {num(plan.files), num(plan.folders), num(plan.links), format_size(plan.bytes)}));
    if (plan.hardlinked != 0) coloured(ORANGE, format_text(t::HARDLINKED.pick(), {num(plan.hardlinked)}));
}

// The selected paths, what is not touched and why, and every entry behind a
// section that is closed until opened, in one scrolling list.
void draw_review_lists(GuiApp& app, const Plan& plan) {
    const float s = app.scale;
    ImFont* body = or_default(app.fonts.body);
    ImFont* mono = or_default(app.fonts.mono);
    std::vector<std::string> selected;
    for (const auto& path : plan.selected) selected.push_back(os::to_display(path));
    std::vector<std::string> skipped;
    for (const auto& item : plan.skipped)
        skipped.push_back(format_text(t::PATH_DASH_REASON, {os::to_display(item.path), item.reason}));
    std::string title = format_text(t::SHOW_ALL.pick(), {num(plan.entries.size())});
    // The section's open state lives in the central window's storage, keyed by
    // its title, so it outlasts this plan for as long as the program runs.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiID key = ImGui::GetID(title.c_str());
    bool open = storage->GetBool(key, false);

    std::vector<std::string> entries;
    if (open)
        for (const auto& entry : plan.entries) entries.push_back(os::to_display(entry.path));

    auto measure = [&](float wrap_width) {
        ColumnHeight height(wrap_width);
        height.text(body, t::SELECTED.pick());
        for (const auto& line : selected) height.text(mono, line);
        if (!skipped.empty()) {
            height.item(4 * s);
            height.text(body, t::NOT_TOUCHED.pick());
            for (const auto& line : skipped) height.text(body, line);
        }
        height.item(4 * s);
        height.item(ImGui::GetFrameHeight());
        for (const auto& line : entries) height.text(mono, line);
        return height.total();
    };

    scroll_area("review-list", measure, ImGui::GetContentRegionAvail().y - 60 * s, [&] {
        coloured(strong_text(), t::SELECTED.pick());
        ImGui::PushFont(mono);
        for (const auto& line : selected) label(line);
        ImGui::PopFont();
        if (!skipped.empty()) {
            space(4, s);
            coloured(ORANGE, t::NOT_TOUCHED.pick());
            for (const auto& line : skipped) coloured(ORANGE, line);
        }
        space(4, s);
        ImGui::SetNextItemOpen(open, ImGuiCond_Always);
        bool now_open = ImGui::CollapsingHeader(title.c_str());
        if (now_open) {
            ImGui::PushFont(mono);
            if (open) {
                for (const auto& line : entries) label(line);
            } else {
                for (const auto& entry : plan.entries) label(os::to_display(entry.path));
            }
            ImGui::PopFont();
        }
        storage->SetBool(key, now_open);
    });
}

struct ReviewChoice {
    bool cancel = false;
    bool confirm = false;
};

// Cancel, and the red button that deletes.
ReviewChoice draw_review_buttons(GuiApp& app) {
    const float s = app.scale;
    ReviewChoice choice;
    ImGui::PushFont(or_default(app.fonts.size16));
    choice.cancel = ImGui::Button(t::CANCEL.pick().data());
    ImGui::SameLine(0.0f, 20 * s);
    ImGui::PushStyleColor(ImGuiCol_Button, RED);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(228, 68, 68));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(176, 32, 32));
    ImGui::PushStyleColor(ImGuiCol_Text, WHITE);
    choice.confirm = ImGui::Button(t::DELETE_PERMANENTLY.pick().data());
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    return choice;
}

void draw_review(GuiApp& app, const Plan& plan, const FrameInput& input, std::optional<Screen>& next_screen) {
    draw_review_summary(app, plan);
    space(6, app.scale);
    draw_review_lists(app, plan);
    space(8, app.scale);
    const ReviewChoice choice = draw_review_buttons(app);

    if (choice.cancel || input.escape_presses > 0) next_screen = screen::Drop{};
    // Decided after Cancel, so a click here wins over Escape in the same frame.
    if (choice.confirm) start_run(app, plan, next_screen);
}

void draw_progress(GuiApp& app, Progress& progress, std::optional<Screen>& next_screen) {
    std::uint64_t done, total, bytes_done, bytes_total;
    {
        std::lock_guard<std::mutex> lock(progress.mutex);
        done = progress.done;
        total = progress.total;
        bytes_done = progress.bytes_done;
        bytes_total = progress.bytes_total;
        if (progress.result) next_screen = screen::Done{*progress.result};
    }
    ImGui::PushFont(or_default(app.fonts.heading));
    label(t::DELETING.pick());
    ImGui::PopFont();
    float fraction = progress_fraction(done, total, bytes_done, bytes_total);
    float width = std::max(ImGui::GetContentRegionAvail().x, 96 * app.scale);
    ImGui::ProgressBar(fraction, ImVec2(width, 0.0f), percent_text(fraction).c_str());
    label(format_text(t::ENTRY_COUNT.pick(), {num(done), num(total)}));
}

void draw_result(GuiApp& app, const Outcome& outcome, std::optional<Screen>& next_screen) {
    ImGui::PushFont(or_default(app.fonts.size18));
    if (!outcome.failures.empty()) {
        coloured(ORANGE, format_text(t::SOME_FAILED.pick(), {num(outcome.deleted), num(outcome.failures.size())}));
    } else {
        label(format_text(t::ALL_DELETED.pick(), {num(outcome.deleted)}));
    }
    ImGui::PopFont();

    std::vector<std::string> failures;
    for (const auto& failure : outcome.failures)
        failures.push_back(format_text(t::PATH_DASH_REASON, {os::to_display(failure.path), failure.reason}));
    std::vector<std::string> name_only;
    for (const auto& path : outcome.name_only)
        name_only.push_back(format_text(t::NAME_ONLY.pick(), {os::to_display(path)}));
    for (const auto& path : outcome.gained_name)
        name_only.push_back(format_text(t::GAINED_NAME.pick(), {os::to_display(path)}));
    ImFont* body = or_default(app.fonts.body);
    auto measure = [&](float wrap_width) {
        ColumnHeight height(wrap_width);
        for (const auto& line : failures) height.text(body, line);
        for (const auto& line : name_only) height.text(body, line);
        return height.total();
    };

    scroll_area("result-list", measure, ImGui::GetContentRegionAvail().y - 50 * app.scale, [&] {
        for (const auto& line : failures) coloured(ORANGE, line);
        for (const auto& line : name_only) label(line);
    });
    if (ImGui::Button(t::DONE.pick().data())) next_screen = screen::Drop{};
}

}  // namespace

bool request_close(GuiApp& app) {
    auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    if (deleting == nullptr) return true;
    // The first close stops the run; a second one does not wait for it.
    return deleting->progress->stop.exchange(true);
}

void load_paths(GuiApp& app, const std::vector<PathString>& paths) {
    Plan plan = build_plan(paths);
    if (!plan.entries.empty()) {
        app.message.reset();
        app.screen = screen::Review{std::move(plan)};
        return;
    }
    std::string lines;
    for (const auto& item : plan.skipped) {
        if (!lines.empty()) lines += '\n';
        lines += format_text(gui_text::PATH_REASON, {os::to_display(item.path), item.reason});
    }
    app.message = format_text(gui_text::NOTHING_TO_DELETE.pick(), {lines});
    app.screen = screen::Drop{};
}

void draw_frame(GuiApp& app, const FrameInput& input) {
    glyph_wants = &app.glyph_wants;
    if (!input.dropped.empty() && !std::holds_alternative<screen::Deleting>(app.screen)) {
        load_paths(app, input.dropped);
        forget_keyboard_focus();
    }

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
    // Lines that may outgrow the window wrap at its edge; the drop area paints
    // its text itself and is never wrapped.
    ImGui::PushTextWrapPos(0.0f);
    std::optional<Screen> next_screen;
    if (std::holds_alternative<screen::Drop>(app.screen)) {
        draw_drop_area(app, input);
    } else if (auto* review = std::get_if<screen::Review>(&app.screen)) {
        draw_review(app, review->plan, input, next_screen);
    } else if (auto* deleting = std::get_if<screen::Deleting>(&app.screen)) {
        draw_progress(app, *deleting->progress, next_screen);
    } else if (auto* done = std::get_if<screen::Done>(&app.screen)) {
        draw_result(app, done->outcome, next_screen);
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
    // The old screen's payload goes only now, after it was drawn in full.
    if (next_screen) {
        app.screen = std::move(*next_screen);
        forget_keyboard_focus();
    }
    glyph_wants = nullptr;
}

std::uint64_t draw_digest(const ImDrawData* data) {
    // FNV-1a over the vertices, indices and commands of every list.
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    if (!data || !data->Valid) return hash;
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
    return hash;
}

float progress_fraction(std::uint64_t done, std::uint64_t total, std::uint64_t bytes_done, std::uint64_t bytes_total) {
    float fraction = bytes_total > 0 ? static_cast<float>(bytes_done) / static_cast<float>(bytes_total)
                                     : static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1));
    return std::min(fraction, 1.0f);
}

std::string percent_text(float fraction) { return std::to_string(static_cast<std::uint64_t>(fraction * 100.0f)) + "%"; }

void open_maker_page() { os::open_web_address(MAKER_ADDRESS); }

void configure_imgui() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
}

}  // namespace quelm
