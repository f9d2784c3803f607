// The desktop's programs for JPEG files and starting one with a file, on a desktop made for the
// test: its own application folder, default choice and a program that records its arguments.
#include "sharing/OpenWith.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string DesktopEntry(const std::string& name, const std::string& exec, const std::string& types,
                         bool hidden = false) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
         "\nIcon=image-viewer\nMimeType=" + types + "\n" + (hidden ? "NoDisplay=true\n" : "");
}

// GIO reads the desktop's folders once per process, so the whole desktop is set up in one test.
TEST(OpenWithTest, ListsTheProgramsForJpegAndStartsOneWithAFile) {
  test::TempDir dir;
  const fs::path data = dir.Path() / "data";
  const fs::path config = dir.Path() / "config";
  fs::create_directories(dir.Path() / "none");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir.Path() / "none").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir.Path() / "none").c_str(), 1);

  const fs::path script = dir.Path() / "record.sh";
  const fs::path record = dir.Path() / "opened.txt";
  WriteText(script, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"" + record.string() + ".part\"\nmv \"" +
                        record.string() + ".part\" \"" + record.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);
  const fs::path apps = data / "applications";
  WriteText(apps / "qvl-viewer.desktop",
            DesktopEntry("Test Viewer", script.string() + " %f", "image/jpeg;"));
  WriteText(apps / "qvl-editor.desktop",
            DesktopEntry("Test Editor", script.string() + " %f", "image/jpeg;image/png;"));
  WriteText(apps / "qvl-hidden.desktop",
            DesktopEntry("Hidden", script.string() + " %f", "image/jpeg;", /*hidden=*/true));
  WriteText(apps / "qvl-png.desktop", DesktopEntry("PNG Only", "/bin/true %f", "image/png;"));
  // The index a desktop's update-desktop-database keeps of which program opens which type.
  WriteText(apps / "mimeinfo.cache",
            "[MIME Cache]\nimage/jpeg=qvl-viewer.desktop;qvl-editor.desktop;qvl-hidden.desktop;\n"
            "image/png=qvl-editor.desktop;qvl-png.desktop;\n");
  WriteText(config / "mimeapps.list", "[Default Applications]\nimage/jpeg=qvl-editor.desktop\n");

  const std::vector<TOpenWithProgram> programs = ProgramsForType("image/jpeg");
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].ID, "qvl-editor.desktop");
  EXPECT_EQ(programs[0].Name, "Test Editor");
  EXPECT_TRUE(programs[0].IsDefault);
  EXPECT_EQ(programs[0].IconName, "image-viewer");
  EXPECT_EQ(programs[1].ID, "qvl-viewer.desktop");
  EXPECT_FALSE(programs[1].IsDefault);

  // The file name reaches the program as one argument, never through a shell.
  const fs::path picture = dir.Path() / "my scan;$(touch pwned) 'q'.jpg";
  WriteText(picture, "jpeg");
  std::string error;
  ASSERT_TRUE(OpenWithProgram("qvl-viewer.desktop", picture.string(), error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::stringstream opened;
  opened << in.rdbuf();
  std::string expected = picture.string();
  expected.insert(0, 1, '[').append("]\n");
  EXPECT_EQ(opened.str(), expected);
  EXPECT_FALSE(fs::exists(dir.Path() / "pwned"));

  EXPECT_FALSE(OpenWithProgram("qvl-missing.desktop", picture.string(), error));
  EXPECT_EQ(error, "No program qvl-missing.desktop is installed.");
}

}  // namespace
}  // namespace qvl
