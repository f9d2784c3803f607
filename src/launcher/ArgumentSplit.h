// ArgumentSplit: turns the launcher's parameter text into the program's argument list without
// any shell, so that no character of the text can start a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Splits `text` by the quoting rules of the Microsoft C runtime's command-line parser, so a
// parameter text written for the launcher's original platform splits the same here:
// - blanks (space, tab, CR, LF) outside double quotes separate arguments; runs of them count once;
// - a double quote starts or ends a quoted part, which may hold blanks; quoted parts and plain
//   text next to each other form one argument, and "" alone is an empty argument;
// - inside a quoted part, two double quotes stand for one literal double quote;
// - 2n backslashes before a double quote give n backslashes and the quote still quotes;
//   2n+1 backslashes before one give n backslashes and a literal double quote;
// - backslashes not followed by a double quote are literal ("/a\b" stays as it is).
// Nothing else is special: no variables, globs, redirections or escapes.
std::vector<std::string> SplitArguments(std::string_view text);

}  // namespace vantrel
