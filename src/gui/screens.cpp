/*
 * Draws text and list blocks for the window's screens and moves the keyboard focus among their
 * controls. While a frame is drawn, tab_stop records controls in app.frame_state, and move_focus
 * steps through that record with the footer's control put last. label notes characters the font
 * lacks in app.glyph_wants, which the shells hand to fonts.update before drawing the next frame.
 * has_keyboard_focus and tab_stop read ImGui's last item, so they must be called right after the
 * control, before another item replaces it.
 */
#include "gui/screens.h"

namespace quelm::screens {

std::string num(std::uint64_t n) { return std::to_string(n); }

// With a null font the atlas must already hold at least one.
ImFont* or_default(ImFont* font) { return font ? font : ImGui::GetIO().Fonts->Fonts[0]; }

bool theme_is_dark() {
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // Weighted brightness of the window background: white gives 1.0 and counts as light, a grey of
    // 0.06 gives 0.06 and counts as dark.
    return 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
}

ImU32 weak_text() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
ImU32 strong_text() { return theme_is_dark() ? WHITE : rgb(0, 0, 0); }

ImU32 normal_text() { return ImGui::GetColorU32(ImGuiCol_Text); }

bool has_keyboard_focus() {
    ImGuiContext& g = *GImGui;
    return g.NavId != 0 && g.NavId == g.LastItemData.ID && !g.NavDisableHighlight;
}

bool tab_stop(GuiApp& app, bool footer) {
    ImGuiContext& g = *GImGui;
    FrameState& frame = *app.frame_state;
    Control control{g.LastItemData.ID, g.CurrentWindow, g.LastItemData.NavRect};
    if (footer)
        frame.footer_control = control;
    else
        frame.tab_order.push_back(control);
    // While an item is active, such as a button held by the mouse, the key does not count as a
    // click.
    return frame.key_presses > 0 && has_keyboard_focus() && g.ActiveId == 0;
}

void move_focus(GuiApp& app, int steps) {
    std::vector<Control> order = app.frame_state->tab_order;
    if (app.frame_state->footer_control) order.push_back(*app.frame_state->footer_control);
    // An empty order must end here, as the remainder by n below would divide by zero.
    if (steps == 0 || order.empty()) return;
    ImGuiContext& g = *GImGui;
    const int n = static_cast<int>(order.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (order[i].id == g.NavId && !g.NavDisableHighlight) at = i;
    // Starting just outside the list makes one step land on an end: -1 + 1 is the first, n - 1 the
    // last.
    if (at < 0) at = steps > 0 ? -1 : n;
    // The remainder can be negative in C++, so n is added and it is taken again: with n = 3, one
    // step back from 0 gives -1, then 2.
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
        // Moves on at least one byte, so the loop ends whatever the decoder returns.
        p += n > 0 ? n : 1;
        // Line breaks are never drawn; U+FFFD stands for what was no text at all.
        if (c < 0x20 || c == IM_UNICODE_CODEPOINT_INVALID) continue;
        // A plain FindGlyph would return the fallback glyph and hide that the character is
        // missing.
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

void coloured_wrapped(GuiApp& app, ImU32 colour, std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    coloured(app, colour, text);
    ImGui::PopTextWrapPos();
}

// Dummy is an item, so the style's item spacing is added to this height.
void space(float pixels, float scale) { ImGui::Dummy(ImVec2(0.0f, pixels * scale)); }

ListCache& lists_of(std::shared_ptr<ListCache>& lists, const GuiApp& app) {
    if (!lists || lists->generation != app.fonts.generation) {
        // A new object instead of clearing the old one: other holders of the old pointer keep
        // their lines unchanged.
        lists = std::make_shared<ListCache>();
        lists->generation = app.fonts.generation;
    }
    return *lists;
}

ShownLine shown(GuiApp& app, ImFont* font, std::string_view text, ImU32 colour) {
    return shown_line(*font, text, colour, &app.glyph_wants);
}

ShownLine shown(GuiApp& app, ImFont* font, const os::PathString& path, ImU32 colour) {
    return shown_path(*font, path, colour, &app.glyph_wants);
}

ShownLine shown(GuiApp& app, ImFont* font, std::string_view templ, const os::PathString& path,
                std::initializer_list<std::string_view> values, ImU32 colour) {
    constexpr std::string_view PLACEHOLDER = "{path}";
    // Without a placeholder, `at` is the template's length, so the path goes at the end.
    const std::size_t at = std::min(templ.find(PLACEHOLDER), templ.size());
    ShownLine line = shown(app, font, templ.substr(0, at), colour);
    const ShownLine name = shown(app, font, path, colour);
    // The path's offsets move by the length of the text before it: after 8 bytes, 0 to 1 becomes 8
    // to 9. This must come before the path is appended, which changes that length.
    for (const auto& [b, e] : name.code_points)
        line.code_points.emplace_back(b + line.text.size(), e + line.text.size());
    line.text += name.text;
    // substr throws when it starts past the end, hence the min: without a placeholder in a
    // template of 5 bytes, 11 becomes 5 and the rest is empty.
    append_text(line, *font, format_text(templ.substr(std::min(at + PLACEHOLDER.size(), templ.size())), values),
                &app.glyph_wants);
    return line;
}

void draw_block(GuiApp& app, TextBlock& lines, float width) {
    // No item at all, so no spacing either, which matches what Column::block measures for an empty
    // block.
    if (lines.empty()) return;
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float height = lines.height(width);
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    app.list_rows_drawn += lines.draw(*ImGui::GetWindowDrawList(), origin, width, clip.Min.y, clip.Max.y, weak_text(),
                                      &app.list_rows_continued);
    // Drawing into the draw list does not move the cursor. This reserves the full height, clipped
    // rows included, so the scroll range stays right.
    ImGui::Dummy(ImVec2(0.0f, height));
}

void forget_keyboard_focus() {
    ImGuiContext& g = *GImGui;
    ImGui::ClearActiveID();
    g.NavId = 0;
    g.NavFocusScopeId = 0;
    g.NavIdIsAlive = false;
    // Drops an activation already queued for the next frame, which would otherwise still press its
    // item.
    g.NavNextActivateId = 0;
    g.NavDisableHighlight = true;
    // Otherwise a window regaining focus brings its last focused item back.
    for (ImGuiWindow* window : g.Windows) {
        window->NavLastIds[0] = window->NavLastIds[1] = 0;
        window->NavLastChildNavWindow = nullptr;
    }
}

}  // namespace quelm::screens
