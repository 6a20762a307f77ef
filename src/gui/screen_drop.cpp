#include <algorithm>
#include <cmath>

#include "gui/chooser.h"
#include "gui/screens.h"

namespace quelm::screens {

namespace {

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

}  // namespace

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

}  // namespace quelm::screens
