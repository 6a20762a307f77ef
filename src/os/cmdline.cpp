/*
 * Splits the line in one pass: a single index runs over the program name under its own simpler
 * rules, then over the arguments, and never moves back. Backslashes are counted as a run before
 * the character after them decides their meaning. command_line_arguments uses the same split and
 * drops the first element.
 */
#include "os/cmdline.h"

namespace quelm::os {
namespace {
bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    if (n == 0) return args;

    // The program name: quotes toggle and are dropped, nothing is escaped.
    std::u16string name;
    bool quoted = false;
    for (; i < n; ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && is_blank(c)) {
            break;
        } else {
            name += c;
        }
    }
    // Pushed even when empty, as for a line that starts with a blank, so the first element is the
    // program name and not a real argument.
    args.push_back(std::move(name));

    for (;;) {
        while (i < n && is_blank(line[i])) ++i;
        if (i >= n) break;

        std::u16string arg;
        quoted = false;
        while (i < n) {
            std::size_t slashes = 0;
            while (i < n && line[i] == u'\\') {
                ++slashes;
                ++i;
            }
            if (i < n && line[i] == u'"') {
                // Three backslashes before a quote give 3 / 2 = 1 backslash and, 3 being odd, a
                // literal quote; after two, the branches below decide what the quote does.
                arg.append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    arg += u'"';
                    ++i;
                } else if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    // "" inside a quoted run: one literal quote, still quoted.
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            // No quote follows, so the run is literal; adding it before the end test keeps
            // backslashes that close an argument.
            arg.append(slashes, u'\\');
            if (i >= n || (!quoted && is_blank(line[i]))) break;
            arg += line[i];
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::vector<std::u16string> command_line_arguments(std::u16string_view command_line) {
    std::vector<std::u16string> args = split_command_line(command_line);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace quelm::os
