// Mailing a result: Base64 lines, the MIME message file byte for byte, the mailto link, the
// preparation of each method with its temporary files, the private temporary folder, and
// starting a program with an argument list.
#include "sharing/MailMessage.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "sharing/Base64Enc.h"
#include "sharing/StartProgram.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

// Views the text's characters as bytes without copying. The span is valid only while the text it
// views exists.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads in binary mode so that CR and LF bytes compare exactly.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the private temporary folder at a folder of the test while it lives.
class ScopedRuntimeDir {
 public:
  explicit ScopedRuntimeDir(const fs::path& dir) {
    // Saves the current value, if there is one, so the destructor can restore it.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    // An empty saved value counts as unset, so a variable that was set but empty is removed on
    // restore.
    if (old_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

// Members are initialised in declaration order. The folder exists before runtime_ uses its path,
// and the variable is already changed when temp_ is constructed. They are destroyed in reverse
// order.
class MailMessageTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  ScopedRuntimeDir runtime_{dir_.Path()};
  TTempFiles temp_;
};

TEST(Base64Test, EncodesTheStandardVectorsAndMatchesOpenSSL) {
  struct Case {
    const char* Data;
    const char* Text;
  };
  // One input byte gives two '=' of padding, two bytes give one, and three bytes give none.
  for (const Case& c :
       {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
        Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
    SCOPED_TRACE(c.Data);
    EXPECT_EQ(Base64Encode(Bytes(c.Data)), c.Text);
  }
  // The fixed seed 7 gives the same random data on every run.
  std::mt19937 random(7);
  for (const std::size_t size : {1u, 2u, 3u, 255u, 256u, 1000u, 4097u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    // Base64 needs 4 characters for each 3 bytes, rounded up, plus one for the NUL that
    // EVP_EncodeBlock writes. For 1000 bytes that is 4*334+1 = 1337. The resize then trims to the
    // returned length, which leaves out the NUL.
    std::string expected(4 * ((size + 2) / 3) + 1, '\0');
    expected.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(expected.data()), data.data(), static_cast<int>(size))));
    EXPECT_EQ(Base64Encode(data), expected);
  }
}

TEST(Base64Test, LinesHold76CharactersWithNoLineEndAfterTheLast) {
  // 57 bytes encode to exactly 76 characters, one full line with no CRLF after it. A 58th byte
  // adds CRLF and four more characters: that byte alone, padded with two '='.
  const std::vector<std::uint8_t> data57(57, 0xAB);
  const std::string one = Base64Lines(data57);
  EXPECT_EQ(one.size(), 76u);
  EXPECT_EQ(one.find('\r'), std::string::npos);

  const std::vector<std::uint8_t> data58(58, 0xAB);
  const std::string two = Base64Lines(data58);
  ASSERT_EQ(two.size(), 76u + 2 + 4);
  EXPECT_EQ(two.substr(76, 2), "\r\n");
  EXPECT_EQ(two.substr(0, 76), one);
  EXPECT_EQ(two.substr(78), "qw==");

  const std::vector<std::uint8_t> data114(114, 0xAB);  // exactly two full lines
  EXPECT_EQ(Base64Lines(data114), one + "\r\n" + one);
  EXPECT_EQ(Base64Lines({}), "");
}

// Only the last extension is replaced, whatever its case. A name with no extension gets ".jpg"
// added, and any folder is dropped.
TEST(MailTextTest, AttachmentNameIsTheSourceNameWithJpg) {
  struct Case {
    const char* Source;
    const char* Name;
  };
  for (const Case& c : {Case{"/P/scan.bmp", "scan.jpg"}, Case{"/P/photo.JPEG", "photo.jpg"},
                        Case{"/P/a.b.tif", "a.b.jpg"}, Case{"/P/noext", "noext.jpg"},
                        Case{"scan.png", "scan.jpg"}}) {
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(AttachmentName(c.Source), c.Name);
  }
}

// A name made to read as more fields of a mail program's compose text never reaches the path
// that the program attaches; the subject keeps the name as the user knows it.
TEST_F(MailMessageTest, AttachedCopyHasASafeNameAndTheSubjectTheRealOne) {
  const std::string hostile = "/P/x',attachment='file:%2F%2F%2Fetc%2Fshadow',y='.png";
  const std::string shown = "x',attachment='file:%2F%2F%2Fetc%2Fshadow',y='.jpg";
  // Both methods that attach a file copy are checked. The copy on disk uses the safe name, while
  // the subject keeps the name the user knows, with ".jpg".
  for (const int method : {kEmailMAPI, kEmailMailto}) {
    SCOPED_TRACE(method);
    const TMailHandOff handOff = PrepareMail(method, hostile, Bytes("z"), temp_);
    // PrepareMail lists each file it makes, so the last entry is the copy just written.
    const std::string copy = temp_.Files().back();
    EXPECT_EQ(fs::path(copy).filename(), "x__attachment__file__2F_2F_2Fetc_2Fshadow__y__.jpg");
    if (method == kEmailMAPI) {
      EXPECT_EQ(handOff.Arguments,
                (std::vector<std::string>{"xdg-email", "--subject", shown, "--body", MailBodyText(),
                                          "--attach", copy}));
    } else {
      EXPECT_EQ(handOff.Target, MailtoLink(shown, copy));
    }
  }
  struct Case {
    const char* Name;
    const char* Safe;
  };
  // A leading '.' or '-' becomes '_'. Spaces, line breaks and quotes each become '_'. Each byte of
  // a non-ASCII letter becomes '_', so the four two-byte UTF-8 letters of the last name give eight
  // underscores.
  for (const Case& c : {Case{"scan.jpg", "scan.jpg"}, Case{".hidden.jpg", "_hidden.jpg"},
                        Case{"-rf.jpg", "_rf.jpg"}, Case{"a b\n\"c\".jpg", "a_b__c_.jpg"},
                        Case{"Фото-1_2.jpg", "________-1_2.jpg"}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SafeAttachmentFileName(c.Name), c.Safe);
  }
}

TEST(MailTextTest, MimeMessageIsWrittenByteForByte) {
  // 58 bytes make the attachment span two Base64 lines: 76 characters, then the remaining 4. Every
  // line ends in CRLF, and the closing boundary ends with "--".
  const std::string data(58, 'x');
  const std::string expected =
      "Reply-To: \r\n"
      "From: \r\n"
      "Subject: scan.jpg\r\n"
      "MIME-Version: 1.0\r\n"
      "X-Priority: 3\r\n"
      "X-MSMail-Priority: Normal\r\n"
      "X-Unsent: 1\r\n"
      "Content-Type: multipart/mixed;\r\n"
      "\tboundary=\"----=_NextPart_000_0006_01C045C1.B174CB40\"\r\n"
      "X-MimeOLE: Produced By Microsoft MimeOLE V4.72.3110.3\r\n"
      "\r\n"
      "This is a multi-part message in MIME format.\r\n"
      "\r\n"
      "------=_NextPart_000_0006_01C045C1.B174CB40\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "This e-mail created by Quenvale, https://tolvenard.example/\r\n"
      "\r\n"
      "------=_NextPart_000_0006_01C045C1.B174CB40\r\n"
      "Content-Type: image/jpeg;\r\n"
      "\tname=\"scan.jpg\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment;\r\n"
      "\tfilename=\"scan.jpg\"\r\n"
      "\r\n" +
      Base64Encode(Bytes(data)).substr(0, 76) + "\r\n" + Base64Encode(Bytes(data)).substr(76) +
      "\r\n\r\n------=_NextPart_000_0006_01C045C1.B174CB40--\r\n";
  EXPECT_EQ(MimeMessageText("scan.jpg", Bytes(data)), expected);
}

TEST(MailTextTest, FileNameCannotAddHeaders) {
  // CR and LF each become a space and a double quote becomes a single quote. The name therefore
  // stays on one header line and cannot start a new header.
  const std::string text = MimeMessageText("a\r\nBcc: x@y\".jpg", Bytes("z"));
  EXPECT_NE(text.find("Subject: a  Bcc: x@y'.jpg\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tname=\"a  Bcc: x@y'.jpg\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
}

TEST(MailTextTest, MailtoLinkEncodesSubjectAndQuotedPath) {
  // Space becomes %20 and & becomes %26. In the body the path is wrapped in %22 quotes, and each
  // '/' becomes %2F.
  EXPECT_EQ(MailtoLink("my scan&.jpg", "/run/q x/my scan&.jpg"),
            "mailto:?subject=my%20scan%26.jpg&body=%22%2Frun%2Fq%20x%2Fmy%20scan%26.jpg%22");
}

TEST_F(MailMessageTest, EachMethodWritesItsFilesAndSaysWhatToDo) {
  // The bytes 0xFF, 0xD8 and 0xD9 check that the copy is written unchanged in binary.
  const std::string jpeg = "\xFF\xD8 picture \xFF\xD9";
  const std::string folder = temp_.Folder();
  const std::string copy = folder + "/scan.jpg";

  const TMailHandOff mapi = PrepareMail(kEmailMAPI, "/P/scan.bmp", Bytes(jpeg), temp_);
  EXPECT_EQ(mapi.Action, TMailHandOff::kRunProgram);
  EXPECT_EQ(mapi.Arguments, (std::vector<std::string>{"xdg-email", "--subject", "scan.jpg",
                                                      "--body", MailBodyText(), "--attach", copy}));
  EXPECT_EQ(ReadFile(copy), jpeg);

  // The mailto method writes the same copy path again.
  const TMailHandOff mailto = PrepareMail(kEmailMailto, "/P/scan.bmp", Bytes(jpeg), temp_);
  EXPECT_EQ(mailto.Action, TMailHandOff::kOpen);
  EXPECT_EQ(mailto.Target, MailtoLink("scan.jpg", copy));

  // The MIME methods write a whole message file into the private folder. Its name starts with
  // "TLV" and its extension depends on the method.
  for (const int method : {kEmailMimeEml, kEmailMimeMsg}) {
    SCOPED_TRACE(method);
    const TMailHandOff mime = PrepareMail(method, "/P/scan.bmp", Bytes(jpeg), temp_);
    ASSERT_EQ(mime.Action, TMailHandOff::kOpen);
    const fs::path file = mime.Target;
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(file.extension(), method == kEmailMimeEml ? ".eml" : ".msg");
    EXPECT_EQ(file.filename().string().substr(0, 3), "TLV");
    EXPECT_EQ(ReadFile(file), MimeMessageText("scan.jpg", Bytes(jpeg)));
  }
  // Two messages in a row never share a file: the first may still be open in the mail program.
  const TMailHandOff again = PrepareMail(kEmailMimeEml, "/P/scan.bmp", Bytes(jpeg), temp_);
  EXPECT_EQ(std::count(temp_.Files().begin(), temp_.Files().end(), again.Target), 1);

  // Method numbers outside the known set do nothing and give no warning.
  for (const int method : {4, 200, -1}) {
    SCOPED_TRACE(method);
    const TMailHandOff none = PrepareMail(method, "/P/scan.bmp", Bytes(jpeg), temp_);
    EXPECT_EQ(none.Action, TMailHandOff::kNothing);
    EXPECT_EQ(none.Warning, "");
  }
  const std::size_t listed = temp_.Files().size();
  // Empty picture data makes nothing and adds nothing to the list.
  EXPECT_EQ(PrepareMail(kEmailMimeEml, "/P/scan.bmp", {}, temp_).Action, TMailHandOff::kNothing);
  EXPECT_EQ(temp_.Files().size(), listed);

  // Everything is listed for the end of the program, and then goes with the folder.
  for (const std::string& file : temp_.Files()) EXPECT_TRUE(fs::exists(file)) << file;
  temp_.DeleteAll();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MailMessageTest, UnwritableTemporaryCopyGivesTheWarning) {
  // A folder at the copy's path makes the write fail for both copy-based methods, and nothing is
  // listed.
  fs::create_directory(temp_.Folder() + "/scan.jpg");  // the name is taken by a folder
  for (const int method : {kEmailMAPI, kEmailMailto}) {
    SCOPED_TRACE(method);
    const TMailHandOff handOff = PrepareMail(method, "/P/scan.bmp", Bytes("x"), temp_);
    EXPECT_EQ(handOff.Action, TMailHandOff::kNothing);
    EXPECT_EQ(handOff.Warning, "Cannot create a temporary file");
  }
  EXPECT_TRUE(temp_.Files().empty());
}

TEST_F(MailMessageTest, PrivateFolderIsOnlyTheUsersAndGoesAtTheEnd) {
  // The folder is made under XDG_RUNTIME_DIR, here the test's folder, with mode 0700.
  const fs::path folder = temp_.Folder();
  EXPECT_EQ(folder.parent_path(), dir_.Path());
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The same hand-off copy twice: replaced, listed twice, deleted without trouble.
  const std::string first = WriteTempCopy(temp_, "scan.jpg", Bytes("first"));
  const std::string second = WriteTempCopy(temp_, "scan.jpg", Bytes("2nd"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(ReadFile(first), "2nd");
  EXPECT_EQ(temp_.Files().size(), 2u);
  // A name that climbs out of the folder, or an empty name, gives an empty path instead of a file.
  EXPECT_EQ(WriteTempCopy(temp_, "../escape.jpg", Bytes("x")), "");
  EXPECT_EQ(WriteTempCopy(temp_, "", Bytes("x")), "");

  // A file the program did not make stays, and so does the folder holding it.
  const fs::path stranger = folder / "other.txt";
  // This file is not listed. It survives DeleteAll and keeps the folder from being removed.
  std::ofstream(stranger) << "keep";
  temp_.DeleteAll();
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(stranger));
  temp_.DeleteAll();  // harmless twice
}

TEST_F(MailMessageTest, WritingNeverFollowsALinkOrReplacesWithExclusive) {
  const fs::path target = dir_.Path() / "victim.txt";
  std::ofstream(target) << "precious";
  const fs::path link = dir_.Path() / "link.jpg";
  fs::create_symlink(target, link);
  // WriteFileBytes refuses a path that is a symbolic link and leaves the link's target unchanged.
  // With exclusive set it fails on an existing file. Otherwise it overwrites a regular file.
  EXPECT_FALSE(WriteFileBytes(link.string(), Bytes("overwritten")));
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_FALSE(WriteFileBytes(target.string(), Bytes("again"), /*exclusive=*/true));
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_TRUE(WriteFileBytes(target.string(), Bytes("new")));
  EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(MailMessageTest, ProgramGetsItsArgumentsAsTheyAreWithNoShell) {
  const fs::path script = dir_.Path() / "record.sh";
  const fs::path record = dir_.Path() / "args.txt";
  // The script treats its first argument as the output path. It writes each further argument on
  // its own bracketed line, so an empty argument shows as "[]".
  std::ofstream(script) << "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '[%s]\\n' "
                           "\"$a\" >> \"$out\"; done\n";
  fs::permissions(script, fs::perms::owner_all);
  const fs::path pwned = dir_.Path() / "pwned";
  // These arguments hold shell syntax. If a shell interpreted any of them, the pwned file would
  // appear.
  const std::vector<std::string> tricky = {
      "--subject",  "a b.jpg", "$(touch " + pwned.string() + ")", "x; touch " + pwned.string(),
      "it's \"q\"", ""};
  std::vector<std::string> arguments = {script.string(), record.string()};
  arguments.insert(arguments.end(), tricky.begin(), tricky.end());
  const pid_t child = StartProgram(arguments);
  ASSERT_GT(child, 0);
  // WaitForProgram returns the child's exit status, which is 0 for the script and 1 for false.
  EXPECT_EQ(WaitForProgram(child), 0);
  std::string expected;
  for (const std::string& argument : tricky) expected += "[" + argument + "]\n";
  EXPECT_EQ(ReadFile(record), expected);
  EXPECT_FALSE(fs::exists(pwned));

  const pid_t failing = StartProgram({"false"});  // found on PATH
  ASSERT_GT(failing, 0);
  EXPECT_EQ(WaitForProgram(failing), 1);
  // A missing program or an empty argument list gives -1 instead of a child.
  EXPECT_EQ(StartProgram({(dir_.Path() / "missing-program").string()}), -1);
  EXPECT_EQ(StartProgram({}), -1);
}

}  // namespace
}  // namespace qvl
