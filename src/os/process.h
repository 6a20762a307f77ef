#pragma once
// Process-level facilities: arguments, environment, language, clocks, threads,
// starting other programs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/path.h"

namespace quelm::os {

// The arguments after the program's own name. Windows: GetCommandLineW split
// by the C run-time rules (argv is ignored); POSIX: argv[1..].
std::vector<PathString> arguments(int argc, char** argv);

// The value of an environment variable; nullopt when it is not set.
std::optional<PathString> get_env(const char* name);

// The system's user-interface language as a setting for lang_from_setting:
// Windows: "de" when GetUserDefaultUILanguage's primary language is 7, else "en";
// POSIX: the first non-empty of LC_ALL, LC_MESSAGES, LANG (nullopt if none).
std::optional<std::string> system_language_setting();

std::uint32_t process_id();

// System clock in 100 ns units since 1601-01-01 (the FILETIME scale).
std::int64_t system_time_now();
// Monotonic clock in nanoseconds from an arbitrary start.
std::int64_t monotonic_now_ns();
void sleep_ms(unsigned milliseconds);

// Starts `body` on a new thread with the given stack reservation and detaches
// it (never joined). Returns false if the system refused to create it.
bool start_detached_thread(std::function<void()> body, std::size_t stack_bytes);

// Opens a web address in the user's browser without waiting for it
// (Windows: explorer.exe by its full path; POSIX: xdg-open, no zombie left).
// Failures are ignored.
void open_web_address(std::string_view address);

}  // namespace quelm::os
