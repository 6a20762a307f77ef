#pragma once
// Splitting a Windows command line into arguments the way the Microsoft C
// run-time does it (the rules of msvcr100 and later and of the UCRT), over
// UTF-16 text so that it serves the Windows build and runs in tests anywhere.

#include <string>
#include <string_view>
#include <vector>

namespace quelm::os {

// Every argument of `command_line`, the program's own name first.
//
// The program name runs to the first blank or tab outside double quotes; the
// quotes are removed and backslashes are plain characters in it. After it,
// blanks and tabs outside quotes separate arguments; a double quote starts or
// ends a quoted run; 2n backslashes before a double quote give n backslashes
// and the quote delimits, 2n+1 give n backslashes and a literal quote;
// backslashes not before a quote are literal; inside a quoted run two double
// quotes give one literal quote and the run goes on.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// The arguments after the program's own name.
std::vector<std::u16string> command_line_arguments(std::u16string_view command_line);

}  // namespace quelm::os
