// The Windows command-line rules, shared by CreateProcessW, CommandLineToArgvW and
// GetCommandLineW.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winlayer::process {

// The environment variable through which a parent hands its child the exact command line.
inline constexpr const char* kCommandLineVariable = "WINLAYER_COMMAND_LINE";

// Splits as CommandLineToArgvW does. The program name (first token) runs to the first blank or
// tab outside quotes, quotes removed and backslashes taken literally; a line that starts with a
// blank has an empty program name.
// Later arguments: blanks and tabs separate them outside quotes; 2n backslashes before a quote
// give n backslashes and the quote opens or closes quoting; 2n+1 backslashes before a quote
// give n backslashes and a literal quote; a doubled quote inside quotes gives one literal
// quote; other backslashes are literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The first token of a command line as CreateProcessW reads the program name from it: the
// quoted text, or the text up to the first blank or tab.
std::u16string_view ProgramToken(std::u16string_view commandLine);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::u16string QuoteArgument(std::u16string_view argument);

}  // namespace winlayer::process
