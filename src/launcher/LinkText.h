// LinkText: what a vantrel: link from a web page asks the launcher to do: the parameter text it
// carries, and whether a link may ask for it. A link may only open pictures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The text after "vantrel:" (the scheme in any case) with its %XX escapes decoded; a '%' not
// followed by two hex digits stays as it is. nullopt when `link` is not a vantrel: link or its
// text holds a zero byte.
std::optional<std::string> LinkParameterText(std::string_view link);

// Why the parameter text of a link is refused, or nullopt when it may be passed on. Refused, as
// split into arguments: a command-line batch ("/cmdlineproc" first, in any case), which writes
// files without asking; the batch-window start ("." first); and any argument starting with '-',
// which the program's window toolkit takes as its own option (some load code from a folder).
std::optional<std::string> LinkRefusal(std::string_view text);

}  // namespace vantrel
