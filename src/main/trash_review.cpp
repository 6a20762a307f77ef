#include "main/trash_review.h"

#include <map>

#include "main/review.h"
#include "os/console.h"
#include "plan/plan.h"
#include "plan/trash_texts.h"

namespace quelm {
namespace {

using os::Stream;

}  // namespace

int run_console_trash(const ConsoleSystem& system, os::TrashFs& fs, bool dry_run) {
    const TrashContents contents = read_trash(fs, fs.trash_folders());
    for (const TrashFolderError& failed : contents.unreadable) {
        os::write_line(Stream::Err,
                       format_text(pick({"\u2717 NOT touched: {path} \u2013 {reason}",
                                         "\u2717 NICHT angefasst: {path} \u2013 {reason}"}),
                                   {os::to_display(failed.folder), describe_io_error(failed.error)}));
    }
    if (trash_paths(contents).empty()) {
        os::write_line(Stream::Err, pick(TRASH_EMPTY));
        return 1;
    }
    const Plan plan = plan_trash(PlanContext{system.fs, system.protected_locations}, contents);

    ReviewShape shape;
    shape.list = [&contents](const Plan& planned) {
        for (const std::string& line : trash_listing(planned, contents)) os::write_line(Stream::Out, "  " + line);
    };
    // Each item and record by the key of its path, named by where it came from.
    std::map<std::string, std::string> originals = trash_originals(contents);
    shape.shown = [originals = std::move(originals)](const os::PathString& path) {
        const auto found = originals.find(path_key(path));
        if (found == originals.end()) return os::to_display(path);
        return found->second + " (" + os::to_display(path) + ")";
    };
    shape.after_run = [&fs, &contents] {
        bool all_written = true;
        for (const TrashFolderError& failed : rewrite_caches(fs, contents)) {
            os::write_line(Stream::Err, format_text(pick({"  NOT written anew: {path} \u2013 {reason}",
                                                          "  NICHT neu geschrieben: {path} \u2013 {reason}"}),
                                                    {os::to_display(failed.folder), describe_io_error(failed.error)}));
            all_written = false;
        }
        return all_written;
    };
    return review_plan(system, plan, ReviewMode{.dry_run = dry_run, .json = false, .confirm_plan = std::nullopt, .verify = false}, shape);
}

}  // namespace quelm
