// Reading and editing one value in the settings store's INI form and in desktop key files:
// every other byte stays, duplicates, comments, quotes and the root group are read as the owner
// of the file reads them; the settings store's text codec.
#include "IniText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel {
namespace {

constexpr TIniDialect kStore = TIniDialect::SettingsStore;

// A settings file as the store writes it, with a key of the same name in another group.
constexpr char kStoreFile[] =
    "[General]\n"
    "ComprDelay=1500\n"
    "NameDefProfile=\"Web, small\"\n"
    "\n"
    "[Toolbars]\n"
    "EXEPATH=/not/this/one\n"
    "state=@ByteArray(\\0\\0\\0\\xff)\n";

TEST(IniTextTest, SettingAndRemovingARootValueKeepsEveryOtherByte) {
  const std::string set = WithIniValue(kStoreFile, kStore, "", "EXEPATH", "/usr/bin/qvl");
  EXPECT_EQ(set,
            "[General]\n"
            "ComprDelay=1500\n"
            "NameDefProfile=\"Web, small\"\n"
            "EXEPATH=/usr/bin/qvl\n"
            "\n"
            "[Toolbars]\n"
            "EXEPATH=/not/this/one\n"
            "state=@ByteArray(\\0\\0\\0\\xff)\n");
  EXPECT_EQ(FindIniValue(set, kStore, "", "EXEPATH"), "/usr/bin/qvl");
  EXPECT_EQ(FindIniValue(set, kStore, "Toolbars", "EXEPATH"), "/not/this/one");
  EXPECT_EQ(WithIniValue(set, kStore, "", "EXEPATH", "/opt/q/qvl"),
            WithIniValue(kStoreFile, kStore, "", "EXEPATH", "/opt/q/qvl"));
  EXPECT_EQ(WithIniValue(set, kStore, "", "EXEPATH", std::nullopt), kStoreFile);
}

TEST(IniTextTest, AMissingRootGroupIsAddedFirstAsTheStoreWritesIt) {
  EXPECT_EQ(WithIniValue("", kStore, "", "EXEPATH", "/q"), "[General]\nEXEPATH=/q\n");
  EXPECT_EQ(WithIniValue("[Toolbars]\nstate=1\n", kStore, "", "EXEPATH", "/q"),
            "[General]\nEXEPATH=/q\n\n[Toolbars]\nstate=1\n");
  EXPECT_EQ(WithIniValue("\xEF\xBB\xBF[Toolbars]\n", kStore, "", "EXEPATH", "/q"),
            "\xEF\xBB\xBF[General]\nEXEPATH=/q\n\n[Toolbars]\n");
  // Removing from a file that never had the value changes nothing.
  EXPECT_EQ(WithIniValue(kStoreFile, kStore, "", "Missing", std::nullopt), kStoreFile);
}

TEST(IniTextTest, TheStoreFormIsReadAsTheStoreReadsIt) {
  struct TCase {
    const char* Text;
    std::optional<std::string> Raw;  // the raw value of EXEPATH in the root group
  };
  const TCase cases[] = {
      {"", std::nullopt},
      {"[general]\nEXEPATH=/a\n", "/a"},  // the root group's name in any case
      {"EXEPATH=/before/any/group\n[Toolbars]\n", "/before/any/group"},
      {"[%General]\nEXEPATH=/a\n", std::nullopt},  // a group that is named "General"
      {"[General]\nexepath=/a\n", std::nullopt},   // keys are case-sensitive
      {"[General]\n  EXEPATH  =/a\n", "/a"},
      {"[General]\n%45XEPATH=/escaped/key\n", "/escaped/key"},
      {"[General]\nEXEPATH=/first\nX=1\nEXEPATH=/last\n", "/last"},
      {"[General]\n; EXEPATH=/comment\n", std::nullopt},
      {"[General]\nEXEPATH=/a ; a comment\n", "/a "},
      {"[General]\nEXEPATH=\"/a;b\"\n", "\"/a;b\""},
      {"[General]\nEXEPATH=\"/a\nb\"\n", "\"/a\nb\""},  // a quote holds a line break
      {"[General]\nEXEPATH=/a\\\nb\n", "/a\\\nb"},      // so does a backslash
      {"[General]\r\nEXEPATH=/crlf\r\n", "/crlf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FindIniValue(c.Text, kStore, "", "EXEPATH"), c.Raw);
  }
}

TEST(IniTextTest, ASecondEntryOfTheKeyGoesWhenTheFirstIsSet) {
  EXPECT_EQ(
      WithIniValue("[General]\nEXEPATH=/a\nX=1\nEXEPATH=/b\nY=2\n", kStore, "", "EXEPATH", "/c"),
      "[General]\nEXEPATH=/c\nX=1\nY=2\n");
}

TEST(IniTextTest, KeyFilesKeepSemicolonsAndAddMissingGroupsAtTheEnd) {
  const std::string mimeApps =
      "# the user's choices\n"
      "[Default Applications]\n"
      "text/html=firefox.desktop;chromium.desktop;\n";
  EXPECT_EQ(FindIniValue(mimeApps, TIniDialect::KeyFile, "Default Applications", "text/html"),
            "firefox.desktop;chromium.desktop;");
  EXPECT_EQ(WithIniValue(mimeApps, TIniDialect::KeyFile, "Default Applications",
                         "x-scheme-handler/vantrel", "vantrel-open.desktop"),
            mimeApps.substr(0, mimeApps.size() - 1) +
                "\nx-scheme-handler/vantrel=vantrel-open.desktop\n");
  EXPECT_EQ(WithIniValue("[Added Associations]\na=b", TIniDialect::KeyFile, "Default Applications",
                         "k", "v"),
            "[Added Associations]\na=b\n\n[Default Applications]\nk=v\n");
}

TEST(IniTextTest, StoreTextsAreWrittenAsTheStoreWritesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/qvl", "/usr/bin/qvl"},
      {"/home/me/My Apps/qvl", "/home/me/My Apps/qvl"},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"/a,b", "\"/a,b\""},
      {"/a;b", "\"/a;b\""},
      {"/a=b", "\"/a=b\""},
      {"/a\"b\\c", "/a\\\"b\\\\c"},
      {"@home", "@@home"},
      {"/tab\there\n", "/tab\\there\\n"},
      {"\x01"
       "1x",
       "\\x1\\x31x"},  // a hex digit after a numeric escape is escaped as well
      {"/Fotoğraf/qvl", "/Fotoğraf/qvl"},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(EncodeSettingsText(text), written);
    EXPECT_EQ(DecodeSettingsText(written), text);
  }
}

TEST(IniTextTest, StoreValuesThatAreNotPlainTextsAreNotTexts) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"  padded\t ", "padded"},
      {"\"  kept  \"  ", "  kept  "},
      {"\"a\" \"b\"", "ab"},
      {"\\x41\\102\\x20", "AB "},  // blanks from escapes are not trimmed
      {"caf\\xe9", "caf\xC3\xA9"},
      {"\\q", ""},             // an unknown escape is dropped
      {"a, b", std::nullopt},  // a list of texts
      {"\"a, b\"", "a, b"},
      {"@ByteArray(abc)", std::nullopt},
      {"@Invalid()", std::nullopt},
      {"@@x", "@x"},
      {"@plain", "@plain"},
  };
  for (const auto& [raw, text] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(DecodeSettingsText(raw), text);
  }
}

}  // namespace
}  // namespace vantrel
