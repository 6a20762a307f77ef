#include "main/options.h"

namespace quelm {
namespace {

bool is(const os::PathString& arg, const char* option) {
    // Options are ASCII: compare unit by unit so that the same code serves UTF-16 and bytes.
    std::size_t i = 0;
    for (; option[i] != '\0'; ++i) {
        if (i >= arg.size() || arg[i] != static_cast<os::PathChar>(option[i])) return false;
    }
    return i == arg.size();
}

}  // namespace

ParsedArguments parse_arguments(const std::vector<os::PathString>& args) {
    ParsedArguments parsed;
    CommandLine& line = parsed.command_line;
    bool separator = false;
    for (const os::PathString& arg : args) {
        if (separator || !os::is_valid_unicode(arg)) {
            line.paths.push_back(arg);
        } else if (is(arg, "--")) {
            separator = true;
        } else if (is(arg, "-h") || is(arg, "--help")) {
            parsed.action = ParsedArguments::Action::Help;
            return parsed;
        } else if (is(arg, "-V") || is(arg, "--version")) {
            parsed.action = ParsedArguments::Action::Version;
            return parsed;
        } else if (is(arg, "--gui")) {
            line.gui = true;
        } else if (is(arg, "--dry-run")) {
            line.dry_run = true;
        } else if (is(arg, "--verify")) {
            line.verify = true;
        } else if (is(arg, "--free-space")) {
            line.free_space = true;
        } else if (!arg.empty() && arg[0] == static_cast<os::PathChar>('-')) {
            parsed.action = ParsedArguments::Action::UnknownOption;
            parsed.unknown = arg;
            return parsed;
        } else {
            line.paths.push_back(arg);
        }
    }
    return parsed;
}

}  // namespace quelm
