#include <map>
#include <string>

#include "gui/screens.h"
#include "lang/lang.h"
#include "plan/media.h"
#include "plan/openers.h"
#include "plan/trash_texts.h"

namespace quelm::screens {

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
    if (outcome.verified_at_old_blocks != 0)
        label(app, format_text(VERIFIED_AT_OLD_BLOCKS.pick(), {num(outcome.verified_at_old_blocks)}));
    if (outcome.verified_by_reading_back != 0)
        label(app, format_text(VERIFIED_BY_READING_BACK.pick(), {num(outcome.verified_by_reading_back)}));
    if (!outcome.not_verified.empty())
        coloured(app, ORANGE, format_text(NOT_VERIFIED_COUNT.pick(), {num(outcome.not_verified.size())}));

    ImFont* body = or_default(app.fonts.body);
    ListCache& lists = lists_of(done.lists, app);
    if (!lists.results) {
        lists.results.emplace(body, ImGui::GetStyle().ItemSpacing.y);
        const std::map<std::string, std::string> originals =
            done.trash ? trash_originals(*done.trash) : std::map<std::string, std::string>{};
        for (const auto& failure : outcome.failures) {
            // An item of the trash first by where it came from, then as the trash stores it.
            if (auto original = originals.find(path_key(failure.path)); original != originals.end())
                lists.results->add(shown(app, body, std::string_view(original->second), ORANGE));
            lists.results->add(shown(app, body, t::PATH_DASH_REASON, failure.path, {describe(failure.reason)}, ORANGE));
        }
        for (const auto& path : outcome.name_only)
            lists.results->add(shown(app, body, t::NAME_ONLY.pick(), path, {}, normal_text()));
        for (const auto& path : outcome.gained_name)
            lists.results->add(shown(app, body, GAINED_NAME.pick(), path, {}, normal_text()));
        for (const auto& path : outcome.read_only_layer)
            lists.results->add(shown(app, body, READ_ONLY_LAYER.pick(), path, {}, ORANGE));
        for (const auto& note : outcome.journals) {
            // A sentence, not a path: its blanks before a separator are no edge blanks of a name.
            const std::string line = journal_line(note);
            lists.results->add(shown(app, body, std::string_view(line),
                                     note.kind == JournalNote::Kind::Cleared ? normal_text() : ORANGE));
        }
        for (const auto& path : outcome.opened_meanwhile)
            lists.results->add(shown(app, body, OPENED_MEANWHILE.pick(), path, {}, normal_text()));
        for (const auto& path : outcome.old_content_found)
            lists.results->add(shown(app, body, OLD_CONTENT_FOUND.pick(), path, {}, ORANGE));
        for (const auto& entry : outcome.not_verified)
            lists.results->add(shown(app, body, NOT_VERIFIED.pick(), entry.path,
                                     {std::string(unverified_text(entry.why).pick())}, ORANGE));
    }
    scroll_area(app, "result-list", ImGui::GetContentRegionAvail().y - 50 * app.scale,
                [&](Column& column) { column.block(*lists.results); });
    bool done_clicked = ImGui::Button(t::DONE.pick().data());
    if (tab_stop(app) || done_clicked) next_screen = screen::Drop{};
}

}  // namespace quelm::screens
