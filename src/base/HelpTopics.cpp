/*
 * Finds a topic's help page by scanning the table's lines for the first whose number before the
 * tab equals the topic, trimming trailing spaces and control bytes from the page before checking
 * it.
 */
#include "base/HelpTopics.h"

#include "base/NameValueLines.h"

namespace qvl {

namespace {

// A page name stays inside the help folder: relative, without "..", no scheme.
bool IsPlainPage(std::string_view page) {
  if (page.empty() || page.front() == '/' || page.find("..") != std::string_view::npos)
    return false;
  return page.find(':') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> HelpTopicPage(std::string_view table, int topic) {
  const TNameValueLines lines = TNameValueLines::Parse(table);
  for (const std::string& line : lines.Lines()) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::int64_t number = 0;
    if (!ParseDecimal(std::string_view(line).substr(0, tab), 0, 1 << 30, number)) continue;
    if (number != topic) continue;
    std::string page = line.substr(tab + 1);
    while (!page.empty() && static_cast<unsigned char>(page.back()) <= 0x20) page.pop_back();
    // A first match with an unsafe page ends the search with nullopt; a later line with the same
    // number is never tried.
    if (!IsPlainPage(page)) return std::nullopt;
    return page;
  }
  return std::nullopt;
}

}  // namespace qvl
