// Feeds arbitrary text to the naming of batch results: the command line's switches read into the
// batch options, the result name of a source built from them, and the file-name masks of the
// source lists. Fields of the input are separated by zero bytes: source path, source folder,
// destination folder, file name, mask, then switches. No crash, no hang, bounded output, and
// the rules that hold for every name: a source below the source folder lands below the
// destination, and every name matches the masks "*" and itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/CmdLineSwitches.h"
#include "batch/ResultName.h"

namespace {

constexpr std::size_t kFixedFields = 5;
// A result name is at most its folders, the source's name and two numerals of 255 characters
// (the cap of a padded numeral) with the texts of the switches.
constexpr std::size_t kNumeralCap = 255;

std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(data[i]));
    }
  }
  fields.resize(std::max(fields.size(), kFixedFields));
  return fields;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = Fields(data, size);
  const std::string& source = fields[0];
  const std::string& name = fields[3];
  const std::string& mask = fields[4];
  const std::vector<std::string> switches(fields.begin() + kFixedFields, fields.end());

  qvl::TBatchProcOptions options;
  options.SrcFolder = qvl::CompleteFolder(fields[1]);
  options.DestFolder = qvl::CompleteFolder(fields[2]);
  (void)qvl::ReadCmdLineSwitches(switches, options);
  // The switches' check names at most one problem per switch.
  if (qvl::SwitchProblems(switches).size() > switches.size()) __builtin_trap();
  options.ForceJpgExt = (size & 1) != 0;

  const std::string result = qvl::BuildResultName(source, options);
  if (result != qvl::BuildResultName(source, options)) __builtin_trap();
  const std::size_t bound = options.DestFolder.size() + source.size() + 2 * kNumeralCap + 8 +
                            options.PrefixText.size() + options.SuffixText.size();
  if (result.size() > bound) __builtin_trap();
  const bool below = !options.SrcFolder.empty() && source.starts_with(options.SrcFolder);
  if (below && !options.DestFolder.empty() && !result.starts_with(options.DestFolder))
    __builtin_trap();

  if (!qvl::MatchesMask(name, "*")) __builtin_trap();
  if (!HasWildcards(name) && !qvl::MatchesMask(name, name)) __builtin_trap();
  (void)qvl::MatchesMask(name, mask);
  (void)qvl::FilterMasks(mask, static_cast<int>(size % 5));
  (void)qvl::Numeral(options.PrefixNumber, options.LeadingZeros, options.NumDigits);
  return 0;
}
