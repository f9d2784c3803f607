// TTempFiles: the program's private temporary folder and the list of temporary files that outlive
// a command (mail attachments, hand-off copies), deleted when the program ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvl {

// Owned by the main window and used on its thread only.
class TTempFiles {
 public:
  TTempFiles() = default;
  ~TTempFiles() { DeleteAll(); }
  TTempFiles(const TTempFiles&) = delete;
  TTempFiles& operator=(const TTempFiles&) = delete;

  // The private folder of this run (mode 0700, no other user can look in or plant files),
  // made on first use under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. Empty when it cannot be
  // made.
  const std::string& Folder();
  // Lists a file for deletion; a path listed twice is deleted once and the second try ignored.
  void Add(std::string path) { files_.push_back(std::move(path)); }
  const std::vector<std::string>& Files() const { return files_; }
  // Deletes every listed file (errors ignored), then the private folder when it is empty.
  void DeleteAll();

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

// Writes `bytes` to `path`, replacing a file there (with `exclusive`, failing when one exists
// instead). True when the whole file was written; on failure nothing is left at `path` by
// this call. A symbolic link at `path` is never followed.
bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes,
                    bool exclusive = false);

// Writes `bytes` as `fileName` in `temp`'s folder, replacing an earlier file of that name, and
// lists it for deletion at the end of the program. The path, or empty when it could not be
// written. This is the temporary copy that mail attachments and hand-offs to other programs use.
std::string WriteTempCopy(TTempFiles& temp, const std::string& fileName,
                          std::span<const std::uint8_t> bytes);

}  // namespace qvl
