#include <algorithm>
#include <string>

#include "gui/screens.h"

namespace quelm::screens {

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

}  // namespace quelm::screens
