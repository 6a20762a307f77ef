#include <algorithm>
#include <mutex>

#include "gui/screens.h"

namespace quelm::screens {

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

}  // namespace quelm::screens
