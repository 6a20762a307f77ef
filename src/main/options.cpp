/*
 * Turns the argument list into one ParsedArguments in a single pass from left to right, then
 * checks the collected options against each other. Help, version, an unknown option and a bad
 * digest return from inside the loop, so what follows them is not looked at. The check of
 * combinations and missing paths runs only when the loop reaches the end. Nothing is printed here:
 * an error travels back as an action, a pointer to its text and the values to fill in.
 */
#include "main/options.h"

#include "plan/digest.h"

namespace quelm {
namespace {

bool is(const os::PathString& arg, const char* option) {
    // Options are ASCII: compare unit by unit so that the same code serves UTF-16 and bytes.
    std::size_t i = 0;
    for (; option[i] != '\0'; ++i) {
        // The size test comes first so that arg[i] stays in range: "--js" against "--json" stops
        // at i = 4.
        if (i >= arg.size() || arg[i] != static_cast<os::PathChar>(option[i])) return false;
    }
    // Up to here `option` is only a prefix of `arg`; equal length rules out "--jsonx" for
    // "--json".
    return i == arg.size();
}

// The rest of `arg` after `prefix`, or nullopt when it does not begin so.
std::optional<os::PathString> after(const os::PathString& arg, std::string_view prefix) {
    if (arg.size() < prefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (arg[i] != static_cast<os::PathChar>(prefix[i])) return std::nullopt;
    }
    // An argument equal to the prefix gives an empty text, not nullopt, so the caller can tell
    // "--confirm-plan=" from another option.
    return arg.substr(prefix.size());
}

// Keeps the address of `text`, not a copy: pass only constants that outlive the result.
ParsedArguments usage_error(ParsedArguments parsed, const BiText& text, std::vector<std::string> values = {}) {
    parsed.action = ParsedArguments::Action::UsageError;
    parsed.usage = &text;
    parsed.usage_values = std::move(values);
    return parsed;
}

// The script options that do not go together, or need paths; nullopt when the line is sound.
std::optional<ParsedArguments> misused(const ParsedArguments& parsed) {
    const CommandLine& line = parsed.command_line;
    // The first clash found is the one reported: with --confirm-plan, --dry-run and --gui
    // together, only the first two are named.
    if (line.confirm_plan && line.dry_run) return usage_error(parsed, DO_NOT_COMBINE, {"--confirm-plan", "--dry-run"});
    if (line.confirm_plan && line.gui) return usage_error(parsed, DO_NOT_COMBINE, {"--confirm-plan", "--gui"});
    if (line.json && line.gui) return usage_error(parsed, DO_NOT_COMBINE, {"--json", "--gui"});
    // The other run modes have no plan digest, no JSON report and no read-back.
    for (const auto& [mode, given] : {std::pair{"--free-space", line.free_space}, std::pair{"--trash", line.trash}}) {
        if (!given) continue;
        if (line.confirm_plan) return usage_error(parsed, DO_NOT_COMBINE, {"--confirm-plan", mode});
        if (line.json) return usage_error(parsed, DO_NOT_COMBINE, {"--json", mode});
        if (line.verify) return usage_error(parsed, DO_NOT_COMBINE, {"--verify", mode});
    }
    if (line.paths.empty() && line.confirm_plan) return usage_error(parsed, NEEDS_PATHS, {"--confirm-plan"});
    if (line.paths.empty() && line.json) return usage_error(parsed, NEEDS_PATHS, {"--json"});
    return std::nullopt;
}

}  // namespace

ParsedArguments parse_arguments(const std::vector<os::PathString>& args) {
    ParsedArguments parsed;
    CommandLine& line = parsed.command_line;
    bool separator = false;
    for (const os::PathString& arg : args) {
        // An argument that is not valid Unicode is a path even before "--" and even if it begins
        // with '-'. After "--" everything is a path, a second "--" included.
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
        } else if (is(arg, "--trash")) {
            line.trash = true;
        } else if (is(arg, "--json")) {
            line.json = true;
        } else if (is(arg, "--confirm-plan")) {
            // Without '=' the next argument is not taken as the value.
            return usage_error(std::move(parsed), NO_DIGEST);
        } else if (const auto given = after(arg, "--confirm-plan=")) {
            // The only option with an attached value, and only in this exact form.
            if (given->empty()) return usage_error(std::move(parsed), NO_DIGEST);
            const std::optional<std::string> digest = parse_digest(os::to_utf8(*given));
            if (!digest) return usage_error(std::move(parsed), BAD_DIGEST, {os::to_display(*given)});
            // Compares the parsed digests; repeating the same one is accepted.
            if (line.confirm_plan && *line.confirm_plan != *digest) return usage_error(std::move(parsed), TWO_DIGESTS);
            line.confirm_plan = digest;
        } else if (!arg.empty() && arg[0] == static_cast<os::PathChar>('-')) {
            // A lone "-" and joined short options such as "-hV" end here too; an empty argument
            // does not and becomes a path.
            parsed.action = ParsedArguments::Action::UnknownOption;
            parsed.unknown = arg;
            return parsed;
        } else {
            line.paths.push_back(arg);
        }
    }
    if (auto error = misused(parsed)) return std::move(*error);
    return parsed;
}

}  // namespace quelm
