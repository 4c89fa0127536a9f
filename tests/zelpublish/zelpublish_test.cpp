// ZelPublish against the test server: the table it creates, the rows it stores and lists, its errors.
#include "zelpublish/publish.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/text/datetime.h"
#include "platform/text/exception.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/temp_dir.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/localfile.h"
#include "zelstart/engine/patch.h"
#include "zelstart/version.h"

using testing_support::Attachment;
using testing_support::ProcessResult;
using testing_support::RandomBytes;
using testing_support::RunProcess;
using testing_support::TestDatabase;
using testing_support::WriteFile;

namespace {

using testing_support::Openssl;

// Runs the built program as a child process with the test database's connection string and the
// server user in front of the test's own arguments, so options and file names always follow
// --user. No password is added here; a test passes --password only where it checks that option.
ProcessResult ZelPublish(const TestDatabase& database, std::vector<std::string> arguments) {
  std::vector<std::string> command = {ZELPUBLISH_PATH, "--database", database.ConnectionString(), "--user",
                                      testing_support::Server().user};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProcess(command);
}

// The columns of a table in their order, each as its name, type, characters (of a text) and 1 when NOT NULL.
std::string ColumnsOf(const TestDatabase& database, const std::string& table) {
  // Each column yields four values, and both coalesce calls turn nulls into 0, so a non-text or
  // nullable column still prints as a number rather than breaking the list. The inner query orders
  // by field position before list() joins the rows with ", ". The table name is spliced into the
  // SQL as given, so callers pass it in upper case, the form Firebird keeps for unquoted names.
  return database.Scalar(
      "select cast(list(name || ' ' || type || ' ' || characters || ' ' || required, ', ') as varchar(1000)) from ("
      "select trim(rf.rdb$field_name) as name, f.rdb$field_type as type, "
      "coalesce(f.rdb$character_length, 0) as characters, coalesce(rf.rdb$null_flag, 0) as required "
      "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "where rf.rdb$relation_name = '" + table + "' order by rf.rdb$field_position)");
}

// Joins the PRIMARY KEY constraint to its index segments and lists the key columns in segment
// order, for example "端末名, フォルダー" for DSOFT_STATUS.
std::string PrimaryKeyOf(const TestDatabase& database, const std::string& table) {
  return database.Scalar("select cast(list(name, ', ') as varchar(100)) from (select trim(s.rdb$field_name) as name "
                         "from rdb$relation_constraints c join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                         "where c.rdb$relation_name = '" + table + "' and c.rdb$constraint_type = 'PRIMARY KEY' "
                         "order by s.rdb$field_position)");
}

// The line --list prints for a file, from the project's own functions.
std::string ListLine(const std::string& path, const std::string& name, const std::string& md5) {
  // Reads the date-time and size through GetFileDateTime and GetFileSizeBytes, so the expected
  // line follows the file as it sits on disk rather than a fixed clock. A three-byte a.exe gives
  // "a.exe", a tab, the date as yyyy/mm/dd hh:mm:ss, a tab, 3, a tab and the MD5.
  text::DateTimeParts p = text::DecodeDateTime(GetFileDateTime(path));
  return text::FormatRaw("%s\t%04d/%02d/%02d %02d:%02d:%02d\t%d\t%s\n", name.c_str(), p.year, p.month, p.day,
                         p.hour, p.minute, p.second, GetFileSizeBytes(path), md5.c_str());
}

}  // namespace

// A connection string splits at the colon into host and path. A host may carry "/port"; the port
// is 0 when none is given, and the host is empty when there is no colon.
TEST(ParseDatabaseTarget, SplitsHostPortAndPath) {
  struct Case {
    const char* connection;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"127.0.0.1/3051:/data/a.fdb", "127.0.0.1", 3051, "/data/a.fdb"},
      {"server:/data/a.fdb", "server", 0, "/data/a.fdb"},
      {"/data/a.fdb", "", 0, "/data/a.fdb"},
  };
  // Each case's connection string is streamed after a failure so the failing input is named.
  for (const Case& c : cases) {
    publish::DatabaseTarget target = publish::ParseDatabaseTarget(c.connection);
    EXPECT_EQ(target.hostName, c.host) << c.connection;
    EXPECT_EQ(target.port, c.port) << c.connection;
    EXPECT_EQ(target.database, c.path) << c.connection;
  }
  // "x" after the slash is not a number, so parsing throws rather than returning a target with a
  // zero port.
  EXPECT_THROW(publish::ParseDatabaseTarget("server/x:/data/a.fdb"), text::Exception);
}

// Every test gets a fresh temporary folder, and files.File(name) yields a path inside it, so tests
// never see each other's files.
class ZelPublishTest : public ::testing::Test {
 protected:
  testing_support::TempDir files;
};

TEST_F(ZelPublishTest, CreatesTheTableAndStoresEachFileAsARow) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "abc");
  // The name is kept in UTF-8, as the file system holds it, and is converted with text::FromUtf8
  // only where the project's own file functions read it below.
  std::string japanese = files.File("ソフト.txt");
  WriteFile(japanese, "message digest");
  ProcessResult published =
      ZelPublish(database, {"--password", testing_support::Server().password, files.File("a.exe"), japanese});
  // ASSERT stops the test here, so the listing is never compared after a failed publish; the
  // child's stderr is shown with the failure.
  ASSERT_EQ(published.exitCode, 0) << published.errors;

  ProcessResult listed = ZelPublish(database, {"--list"});  // the password from ISC_PASSWORD
  ASSERT_EQ(listed.exitCode, 0) << listed.errors;
  // Two lines are expected, one per file, in the order the files were given, each built from the
  // file on disk.
  EXPECT_EQ(listed.output, ListLine(files.File("a.exe"), "a.exe", "900150983cd24fb0d6963f7d28e17f72") +
                               ListLine(text::FromUtf8(japanese), "ソフト.txt", "f96b697d7cb7938d525a2f31aaf161d0"));
  // The table starts empty, so the rows must be numbered 1 and 2, one row per file.
  EXPECT_EQ(database.Scalar(
                "select cast(list(\"No\", ',') as varchar(100)) from (select \"No\" from dsoft order by \"No\")"), "1,2");
  // The cast to octets makes the stored body come back as hexadecimal bytes, compared with what
  // was written to the file.
  EXPECT_EQ(database.Scalar("select cast(\"ファイル本体\" as varchar(20) character set octets) from dsoft "
                            "where \"ファイル名\" = 'ソフト.txt'"),
            "6D65737361676520646967657374");  // "message digest"
  // Subtracting 1 from a Firebird timestamp goes back one day, so both rows must carry an upload
  // time from the last day.
  EXPECT_EQ(database.Scalar("select count(*) from dsoft where \"UpLoad日時\" > current_timestamp - 1"), "2");
}

TEST_F(ZelPublishTest, ReplacesTheRowOfTheSameName) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "first");
  // The first publish stores "first" under a.exe; the second publishes other bytes under the same
  // name.
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  WriteFile(files.File("a.exe"), "abc");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  // Only one line is expected, with the MD5 of the second content, so the new file took the old
  // row's place and no second row was added.
  EXPECT_EQ(ZelPublish(database, {"--list"}).output,
            ListLine(files.File("a.exe"), "a.exe", "900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(ZelPublishTest, StoresNothingWhenOneFileFails) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "abc");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  WriteFile(files.File("b.exe"), "new");
  // b.exe exists and missing.exe does not; the run must fail as a whole.
  ProcessResult failed = ZelPublish(database, {files.File("b.exe"), files.File("missing.exe")});
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_NE(failed.errors.find("missing.exe"), std::string::npos) << failed.errors;
  // Only the a.exe row from the first publish remains: b.exe, which could be read, was not stored
  // either. list() uses its default separator, which no single row shows.
  EXPECT_EQ(database.Scalar("select cast(list(\"ファイル名\") as varchar(100)) from dsoft"), "a.exe");
}

TEST_F(ZelPublishTest, WorksOnAnEmbeddedDatabase) {
  // The same publish and listing as above, this time through a database opened in-process instead
  // of over the server.
  TestDatabase database(Attachment::Embedded);
  WriteFile(files.File("a.exe"), "abc");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  EXPECT_EQ(ZelPublish(database, {"--list"}).output,
            ListLine(files.File("a.exe"), "a.exe", "900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(ZelPublishTest, ReportsErrorsWithANonZeroExit) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "abc");
  // A rejected login is a run-time error: exit code 1 and a message prefixed with the program's
  // name.
  ProcessResult wrongPassword = ZelPublish(database, {"--password", "wrong", files.File("a.exe")});
  EXPECT_EQ(wrongPassword.exitCode, 1);
  EXPECT_NE(wrongPassword.errors.find("ZelPublish: "), std::string::npos) << wrongPassword.errors;

  // Nothing has been published yet, so DSOFT does not exist and --list fails with a message naming
  // the table.
  ProcessResult noTable = ZelPublish(database, {"--list"});
  EXPECT_EQ(noTable.exitCode, 1);
  EXPECT_NE(noTable.errors.find("DSOFT"), std::string::npos) << noTable.errors;

#ifndef _WIN32  // on Windows no file has a backslash in its name
  WriteFile(files.File("sub\\a.exe"), "abc");  // a bare name here, a folder part on a Windows workstation
  // The valid a.exe comes first on the command line, yet the count check below expects no row at
  // all, so names are checked before anything is stored.
  ProcessResult refusedName = ZelPublish(database, {files.File("a.exe"), files.File("sub\\a.exe")});
  EXPECT_EQ(refusedName.exitCode, 1);
  // The refusal names the offending file with its backslash intact.
  EXPECT_NE(refusedName.errors.find("ファイル名=sub\\a.exe"), std::string::npos) << refusedName.errors;
  EXPECT_EQ(database.Scalar("select count(*) from dsoft"), "0");
#endif

  // The message reaches the terminal as UTF-8, converted once from the program's own text.
  ProcessResult badPort = RunProcess({ZELPUBLISH_PATH, "--database", "127.0.0.1/ポート:/data/a.fdb", "--user",
                                      testing_support::Server().user, "--list"});
  // The whole of stderr is compared, so the message must carry exactly one prefix and one trailing
  // newline, with the Japanese text intact.
  EXPECT_EQ(badPort.exitCode, 1);
  EXPECT_EQ(badPort.errors, "ZelPublish: ポート番号が正しくありません: ポート\n");

  // Neither files nor an action are given, which is a command-line error: exit code 2 and the
  // usage text.
  ProcessResult usage = RunProcess({ZELPUBLISH_PATH, "--database", database.ConnectionString()});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.errors.find("usage: ZelPublish"), std::string::npos);
}

TEST(ZelPublishCommandLine, HelpAndVersionExitZeroAndAWrongCommandLineGivesTheSameSynopsisWithTwo) {
  // Help goes to stdout with an empty stderr and exit code 0; its text is reused below as the
  // exact expected error output.
  const ProcessResult help = RunProcess({ZELPUBLISH_PATH, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with a start position of 0 only matches at the beginning, so this checks that the output
  // starts with the synopsis.
  EXPECT_EQ(help.output.rfind("usage: ZelPublish ", 0), 0u) << help.output;
  EXPECT_EQ(help.errors, "");
  const ProcessResult version = RunProcess({ZELPUBLISH_PATH, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The version line must be exactly the program's name and kZelStartVersion on one line.
  EXPECT_EQ(version.output, std::string("ZelPublish ") + kZelStartVersion + "\n");

  // Each entry is a combination the program must refuse: unknown or short options, --help or
  // --version with anything else, --no-patch or --fast-patch without files to publish, both patch
  // options together, and --verify with two keys.
  const std::vector<std::string> wrong[] = {
      {"--unknown"}, {"-h"}, {"--help", "--version"}, {"--help", "a.exe"}, {"--version", "--user", "SYSDBA"},
      {"--help", "--list"}, {"--database", "d", "--user", "u", "--no-patch", "--list"},
      {"--database", "d", "--user", "u", "--no-patch", "--sign", "k.key"},
      {"--database", "d", "--user", "u", "--fast-patch", "--list"},
      {"--database", "d", "--user", "u", "--fast-patch", "--sign", "k.key"},
      {"--database", "d", "--user", "u", "--no-patch", "--fast-patch", "a.exe"},
      {"--database", "d", "--user", "u", "--verify", "a.pub", "b.pub"},
  };
  // Every refused command line gets exit code 2, no stdout and a stderr equal byte for byte to the
  // help text captured above.
  for (const auto& arguments : wrong) {
    std::vector<std::string> command = {ZELPUBLISH_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult refused = RunProcess(command);
    EXPECT_EQ(refused.exitCode, 2) << arguments[0];
    EXPECT_EQ(refused.output, "") << arguments[0];
    EXPECT_EQ(refused.errors, help.output) << arguments[0];
  }
}

namespace {

// The signed text as the documentation gives it, written out here rather than by the program's own function.
// `path` is UTF-8, as the system names the file.
std::string DocumentedReleaseText(const std::string& path, const std::string& name, const std::string& bytes) {
  // The bytes are written to a separate ".tmp" file for openssl to hash, so the file at `path` and
  // its date-time stay untouched. "dgst -r" prints the digest first, so the first 64 characters
  // are the SHA-256 in hex. For "abc" under a.exe the text has five lines: the header, a.exe, the
  // date with dashes, 3 and the digest.
  text::DateTimeParts p = text::DecodeDateTime(GetFileDateTime(text::FromUtf8(path)));
  WriteFile(path + ".tmp", bytes);
  const std::string sha256 = Openssl({"dgst", "-sha256", "-r", path + ".tmp"}).substr(0, 64);
  return text::FormatRaw("ZelStart release 1\n%s\n%04d-%02d-%02d %02d:%02d:%02d\n%zu\n%s\n", name.c_str(), p.year,
                         p.month, p.day, p.hour, p.minute, p.second, bytes.size(), sha256.c_str());
}

// Each test gets a key pair named "admin" in the temporary folder. `key` is built from `files`, a
// member of the base class, which is constructed first. --new-key writes key + ".key" and key +
// ".pub", as the tests read them.
class SignedReleaseTest : public ZelPublishTest {
 protected:
  TestDatabase database{Attachment::Server};
  std::string key = files.File("admin");
  void SetUp() override {
    // Failing key generation aborts SetUp, so no test body runs without a key.
    ProcessResult made = RunProcess({ZELPUBLISH_PATH, "--new-key", key});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    EXPECT_EQ(made.errors, "");  // nothing the user need not read, such as a library's notes
    // These are the same two files as in the first test, the second with a non-ASCII name.
    WriteFile(files.File("a.exe"), "abc");
    WriteFile(files.File("ソフト.txt"), "message digest");
  }
  // Signs both files with the private key in a single publish: a.exe becomes row 1 and ソフト.txt row
  // 2.
  ProcessResult PublishSigned() {
    return ZelPublish(database, {"--sign", key + ".key", files.File("a.exe"), files.File("ソフト.txt")});
  }
  ProcessResult Verify(const std::string& publicKey) { return ZelPublish(database, {"--verify", publicKey}); }
};

}  // namespace

// On other systems the private key must be readable and writable by its owner alone.
TEST_F(SignedReleaseTest, KeysAreOpensslsFormAndSignaturesCoverTheDocumentedText) {
#ifndef _WIN32  // Windows gives the key an access list for its owner alone, which Wine does not keep
  struct stat privateKey {};
  ASSERT_EQ(stat((key + ".key").c_str(), &privateKey), 0);
  EXPECT_EQ(privateKey.st_mode & 0777, 0600u);
#endif
  // The public key file must be exactly what openssl derives from the private key, so both files
  // are in openssl's own form.
  EXPECT_EQ(Openssl({"pkey", "-in", key + ".key", "-pubout"}), testing_support::ReadFile(key + ".pub"));
  // A second --new-key on the same name fails with exit code 1 instead of overwriting, and the
  // message names the existing private key file.
  ProcessResult again = RunProcess({ZELPUBLISH_PATH, "--new-key", key});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.errors.find("admin.key"), std::string::npos) << again.errors;

  ASSERT_EQ(PublishSigned().exitCode, 0);
  // The expected text is built without the program's code, from the file's date-time and a SHA-256
  // made by openssl. Row 2 is ソフト.txt, the second file given to PublishSigned.
  const std::string text = DocumentedReleaseText(files.File("ソフト.txt"), "ソフト.txt", "message digest");
  WriteFile(files.File("release.txt"), text);
  WriteFile(files.File("release.sig"),
            text::FromUtf8(database.Scalar("select cast(signature as varchar(100)) from dsoft where \"No\" = 2")));
  // "-A" reads the base64 as one line with no breaks, the form in which the signature column holds
  // it.
  Openssl({"base64", "-d", "-A", "-in", files.File("release.sig"), "-out", files.File("release.bin")});
  // "-rawin" makes pkeyutl verify the whole text itself rather than a precomputed digest, so this
  // passes only if the program signed exactly the documented text.
  EXPECT_NE(Openssl({"pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", key + ".pub", "-in", files.File("release.txt"),
                     "-sigfile", files.File("release.bin")})
                .find("Signature Verified Successfully"),
            std::string::npos);

  // The program's own --verify must agree, printing one "name<TAB>OK" line per row.
  ProcessResult verified = Verify(key + ".pub");
  EXPECT_EQ(verified.exitCode, 0) << verified.errors;
  EXPECT_EQ(verified.output, "a.exe\tOK\nソフト.txt\tOK\n");
}

TEST_F(SignedReleaseTest, ARowSignedByOpensslVerifies) {
  // A publish without --sign creates no signature column, and --verify reports that per row
  // instead of failing to run.
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);  // unsigned: no column yet
  EXPECT_EQ(Verify(key + ".pub").output, "a.exe\t署名の列がありません\n");
  // The column is added by hand with the width the program would use, so a signature made outside
  // the program can be stored.
  database.Isql("alter table dsoft add signature varchar(100); commit;");
  // A key pair made by openssl alone shows that --verify accepts any key in openssl's form, not
  // only its own.
  Openssl({"genpkey", "-algorithm", "ed25519", "-out", files.File("theirs.key")});
  Openssl({"pkey", "-in", files.File("theirs.key"), "-pubout", "-out", files.File("theirs.pub")});
  WriteFile(files.File("release.txt"), DocumentedReleaseText(files.File("a.exe"), "a.exe", "abc"));
  Openssl({"pkeyutl", "-sign", "-rawin", "-inkey", files.File("theirs.key"), "-in", files.File("release.txt"), "-out",
           files.File("release.bin")});
  // "-A" keeps the base64 on one line so it fits a single SQL literal.
  const std::string signature = Openssl({"base64", "-A", "-in", files.File("release.bin")});
  // The update has no where clause; a.exe is the only row in the table.
  database.Isql("update dsoft set signature = '" + signature + "'; commit;");
  ProcessResult verified = Verify(files.File("theirs.pub"));
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_EQ(verified.output, "a.exe\tOK\n");
}

TEST_F(SignedReleaseTest, EveryChangeAfterSigningIsFound) {
  ASSERT_EQ(PublishSigned().exitCode, 0);
  // Row 1 is a.exe. Its valid signature is kept so every case can restore it.
  const std::string valid = database.Scalar("select signature from dsoft where \"No\" = 1");
  WriteFile(files.File("b.exe"), "b");
  // b.exe is signed on its own to obtain a second valid signature over a different text, used
  // below to swap a signature between rows.
  ASSERT_EQ(ZelPublish(database, {"--sign", key + ".key", files.File("b.exe")}).exitCode, 0);
  const std::string other = database.Scalar("select signature from dsoft where \"ファイル名\" = 'b.exe'");
  const struct {
    std::string change;  // SQL on the row of a.exe
    std::string problem;
  } cases[] = {
      {"", "OK"},
      {"update dsoft set \"ファイル本体\" = 'abd'", "署名が一致しません"},
      {"update dsoft set \"ファイル名\" = 'A.exe'", "署名が一致しません"},
      {"update dsoft set \"ファイル日時\" = \"ファイル日時\" + 1", "署名が一致しません"},
      {"update dsoft set \"ファイルサイズ\" = 99", "ファイルサイズが一致しません"},
      {"update dsoft set \"ファイルサイズ\" = null", "ファイルサイズが一致しません"},
      {"update dsoft set signature = '" + other + "'", "署名が一致しません"},
      {"update dsoft set signature = ''", "署名がありません"},
      {"update dsoft set signature = null", "署名がありません"},
      {"update dsoft set signature = 'not base64!'", "署名の形式が正しくありません"},
      {"update dsoft set signature = 'YWJj'", "署名の形式が正しくありません"},
      {"update dsoft set \"ファイル本体\" = null", "ファイル名、ファイル日時またはファイル本体がありません"},
  };
  // Every case starts from row 1 as signed and then applies one change, so the cases cannot affect
  // each other.
  for (const auto& c : cases) {
    // This restores each field a case may change: name, body, size and signature.
    database.Isql("update dsoft set \"ファイル名\" = 'a.exe', \"ファイル本体\" = 'abc', \"ファイルサイズ\" = 3, "
                  "signature = '" + valid + "' where \"No\" = 1; commit;");
    // The date-time is copied from row 2 rather than written as a literal, because one case moves
    // it forward by a day and the next case needs it restored.
    database.Isql("update dsoft set \"ファイル日時\" = (select \"ファイル日時\" from dsoft where \"No\" = 2) "
                  "where \"No\" = 1; commit;");
    // The change is completed with a where clause so it touches row 1 only.
    if (!c.change.empty()) database.Isql(c.change + " where \"No\" = 1; commit;");
    ProcessResult verified = Verify(key + ".pub");
    // Only the unchanged case may exit with 0; any fault found gives 1.
    EXPECT_EQ(verified.exitCode, c.problem == "OK" ? 0 : 1) << c.change;
    // Row 1's line is followed by the other two rows, still OK, so a fault in one row neither
    // stops verification nor marks its neighbours.
    EXPECT_NE(verified.output.find("\t" + c.problem + "\nソフト.txt\tOK\nb.exe\tOK\n"), std::string::npos)
        << c.change << "\n" << verified.output;
  }
}

TEST_F(SignedReleaseTest, AKeyFileThatIsNoKeyStopsBeforeAnythingIsStored) {
  // These are the sign and verify runs that are given an unusable key. The public key given to
  // --sign, the private key given to --verify, garbage and a missing file must all fail the same
  // way.
  WriteFile(files.File("garbage.key"), "garbage");
  const struct {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"--sign", files.File("garbage.key"), files.File("a.exe")}},
      {{"--sign", key + ".pub", files.File("a.exe")}},
      {{"--sign", files.File("missing.key"), files.File("a.exe")}},
      {{"--verify", files.File("garbage.key")}},
      {{"--verify", key + ".key"}},
  };
  // The rows are published first, so --verify has rows to check and the final count shows whether
  // a failed --sign stored anything.
  ASSERT_EQ(PublishSigned().exitCode, 0);
  for (const auto& c : cases) {
    ProcessResult failed = ZelPublish(database, c.arguments);
    // The second argument is the key path, which labels the failing case.
    EXPECT_EQ(failed.exitCode, 1) << c.arguments[1];
    // The message is followed by a newline and the key path exactly as it was given.
    EXPECT_NE(failed.errors.find("鍵ファイルが使えません\n" + c.arguments[1]), std::string::npos) << failed.errors;
  }
  // These are still the two rows from PublishSigned, so a bad key stops --sign before any file is
  // stored.
  EXPECT_EQ(database.Scalar("select count(*) from dsoft"), "2");
}

// ---- The workstations' reports ----

namespace {

// A row of "dsoft_status" as a workstation writes it, at `time` (an SQL timestamp expression).
void Reported(const TestDatabase& database, const std::string& folder, const std::string& result,
              const std::string& time, const std::string& message = "null") {
  // The terminal, user, version and counts are fixed, so the primary key (terminal, folder) makes
  // `folder` decide which row a report is. `time` and `message` are spliced in as SQL expressions;
  // the default "null" leaves the message empty, and a text must come with its own quotes.
  database.Isql("insert into dsoft_status values ('PC01', '" + folder + "', '山田', '0.07', " + time + ", '" + result +
                "', 'なし', 2, 30, 120, " + message + "); commit;");
}

// Every test starts with a.exe published and the status table enabled, so the publish time lies
// between the two fixed timestamps below.
class StatusTest : public ZelPublishTest {
 protected:
  void SetUp() override {
    WriteFile(files.File("a.exe"), "abc");
    // Reports are judged against this publish, the last release.
    ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
    ProcessResult enabled = ZelPublish(database, {"--enable-status"});
    ASSERT_EQ(enabled.exitCode, 0) << enabled.errors;
  }
  TestDatabase database{Attachment::Server};
};

// These timestamps come after and before any publish the tests make, so a report is placed on
// either side of the last release without reading the clock.
const std::string kAfterThePublish = "timestamp '2099-01-02 03:04:05'";
const std::string kBeforeThePublish = "timestamp '2001-01-02 03:04:05'";

}  // namespace

TEST_F(StatusTest, EnableStatusCreatesTheTableOfTheReportsOnceAndLeavesItsRows) {
  // VARCHAR is 37, TIMESTAMP 35, INTEGER 8, BIGINT 16.
  EXPECT_EQ(ColumnsOf(database, "DSOFT_STATUS"),
            "端末名 37 63 1, フォルダー 37 255 1, 利用者 37 63 0, 版 37 20 0, 日時 35 0 0, 結果 37 20 0, "
            "構造変更 37 20 0, ファイル数 8 0 0, バイト数 16 0 0, 所要ミリ秒 8 0 0, メッセージ 37 1000 0");
  EXPECT_EQ(PrimaryKeyOf(database, "DSOFT_STATUS"), "端末名, フォルダー");
  // A stored report lets the second --enable-status show that it keeps rows instead of recreating
  // the table.
  Reported(database, "C:\\ZelStart", "最新", kAfterThePublish);
  ProcessResult again = ZelPublish(database, {"--enable-status"});
  EXPECT_EQ(again.exitCode, 0) << again.errors;
  // The earlier report survives, and the second run neither fails nor empties the table.
  EXPECT_EQ(database.Scalar("select count(*) from dsoft_status"), "1");
}

TEST_F(StatusTest, StatusPrintsALinePerWorkstationAndASumAsTextOrAsCsv) {
  Reported(database, "C:\\ZelStart", "更新", kAfterThePublish);
  // The folder holds a comma and double quotes for the CSV quoting below; the message holds a
  // carriage return.
  Reported(database, "D:\\Zel, \"2\"", "失敗", kAfterThePublish,
           "'列がありません' || ascii_char(13) || 'テーブル名=dsoft'");
  // This failure is reported before the last publish.
  Reported(database, "E:\\ZelStart", "失敗", kBeforeThePublish, "'MD5確認NG'");

  ProcessResult text = ZelPublish(database, {"--status"});
  // Fields are tab-separated, dates use slashes, and the carriage return prints as a space. The
  // failure from before the publish prints as 未確認 instead of its stored result. The sum line
  // counts the results as printed: 3 rows, 1 更新, 1 失敗, 1 未確認.
  EXPECT_EQ(text.output,
            "PC01\tC:\\ZelStart\t山田\t0.07\t2099/01/02 03:04:05\t更新\tなし\t2\t30\t120\t\n"
            "PC01\tD:\\Zel, \"2\"\t山田\t0.07\t2099/01/02 03:04:05\t失敗\tなし\t2\t30\t120\t列がありません テーブル名=dsoft\n"
            "PC01\tE:\\ZelStart\t山田\t0.07\t2001/01/02 03:04:05\t未確認\tなし\t2\t30\t120\tMD5確認NG\n"
            "合計 3\t最新 0\t更新 1\t失敗 1\t中止 0\t未確認 1\n");
  ProcessResult csv = ZelPublish(database, {"--status", "--csv"});
  // In CSV only the field with a comma and quotes is quoted, with its inner quotes doubled; the
  // other fields and the sum line appear as in the text output, with commas for tabs.
  EXPECT_EQ(csv.output,
            "PC01,C:\\ZelStart,山田,0.07,2099/01/02 03:04:05,更新,なし,2,30,120,\n"
            "PC01,\"D:\\Zel, \"\"2\"\"\",山田,0.07,2099/01/02 03:04:05,失敗,なし,2,30,120,列がありません テーブル名=dsoft\n"
            "PC01,E:\\ZelStart,山田,0.07,2001/01/02 03:04:05,未確認,なし,2,30,120,MD5確認NG\n"
            "合計 3,最新 0,更新 1,失敗 1,中止 0,未確認 1\n");
  // Both forms exit with 1 because one workstation failed after the last release.
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(csv.exitCode, 1);
}

TEST_F(StatusTest, StatusExitsWithOneOnlyWhenAWorkstationFailedSinceTheLastRelease) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> reports;  // result and time
    int exitCode;
  } cases[] = {
      {"no workstation yet", {}, 0},
      {"current, updated and stopped", {{"最新", kAfterThePublish}, {"更新", kAfterThePublish}, {"中止", kAfterThePublish}}, 0},
      {"one failed", {{"最新", kAfterThePublish}, {"失敗", kAfterThePublish}}, 1},
      {"a failure before the last release", {{"最新", kAfterThePublish}, {"失敗", kBeforeThePublish}}, 0},
  };
  // The trace names the failing case, and the table is emptied so each case counts only its own
  // reports.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    database.Isql("delete from dsoft_status; commit;");
    std::string folder = "C:\\Zel";
    // `folder` grows to C:\Zel1, C:\Zel11 and so on, so each report has its own primary key
    // instead of replacing the previous one.
    for (const auto& [result, time] : c.reports) Reported(database, folder += "1", result, time);
    ProcessResult status = ZelPublish(database, {"--status"});
    EXPECT_EQ(status.exitCode, c.exitCode) << status.output << status.errors;
    std::string sum = "合計 ";
    sum += std::to_string(c.reports.size());
    // The sum line starts with the number of reports and a tab, even when there are none.
    EXPECT_NE(status.output.find(sum + "\t"), std::string::npos) << status.output;
  }

  database.Isql("drop table dsoft_status; commit;");
  // Without the table, --status fails with exit code 1 and names the table.
  ProcessResult noTable = ZelPublish(database, {"--status"});
  EXPECT_EQ(noTable.exitCode, 1);
  EXPECT_NE(noTable.errors.find("DSOFT_STATUS"), std::string::npos) << noTable.errors;

  // --csv only goes with --status. --status takes neither --list nor files, and --enable-status
  // does not combine with --status: each is a command-line error with exit code 2.
  for (const std::vector<std::string>& misused :
       {std::vector<std::string>{"--csv"}, {"--list", "--csv"}, {"--status", "--list"}, {"--status", files.File("a.exe")},
        {"--enable-status", "--status"}}) {
    EXPECT_EQ(ZelPublish(database, misused).exitCode, 2) << misused[0];
  }
}

TEST_F(SignedReleaseTest, TheListOfTheWholeTableIsSignedOverTheDocumentedText) {
  ASSERT_EQ(PublishSigned().exitCode, 0);
  WriteFile(files.File("b.exe"), "b");
  ASSERT_EQ(ZelPublish(database, {"--sign", key + ".key", files.File("b.exe")}).exitCode, 0);
  // Two signed publishes leave a single list row, so the list of the whole table is replaced
  // rather than added to.
  EXPECT_EQ(database.Scalar("select count(*) from dsoft_release"), "1");
  // The entries in the byte order of the names' UTF-8, each with the row's date-time as isql-fb shows it.
  std::string signedText = "ZelStart release list 1\n2\n" +
                           database.Scalar("select substring(cast(\"日時\" as varchar(24)) from 1 for 19) from dsoft_release") +
                           "\n";
  // These names are already in byte order of their UTF-8: ASCII letters sort before the multibyte
  // ソ. Each entry is name, size, SHA-256 and the row's file date-time, separated by tabs.
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"a.exe", "abc"}, {"b.exe", "b"},
                                    {"ソフト.txt", "message digest"}}) {
    WriteFile(files.File("body"), bytes);
    signedText += name + "\t" + std::to_string(bytes.size()) + "\t" +
                  Openssl({"dgst", "-sha256", "-r", files.File("body")}).substr(0, 64) + "\t" +
                  database.Scalar("select substring(cast(\"ファイル日時\" as varchar(24)) from 1 for 19) from dsoft "
                                  "where \"ファイル名\" = '" + name + "'") +
                  "\n";
  }
  WriteFile(files.File("list.txt"), signedText);
  WriteFile(files.File("list.sig"), database.Scalar("select signature from dsoft_release"));
  Openssl({"base64", "-d", "-A", "-in", files.File("list.sig"), "-out", files.File("list.bin")});
  EXPECT_NE(Openssl({"pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", key + ".pub", "-in", files.File("list.txt"),
                     "-sigfile", files.File("list.bin")})
                .find("Signature Verified Successfully"),
            std::string::npos);
}

TEST_F(SignedReleaseTest, VerifyChecksTheListAndEachRowAgainstItsEntry) {
  ASSERT_EQ(PublishSigned().exitCode, 0);
  // Copies the rows and the list as they are into tables named after `state`.
  auto keep = [this](const std::string& state) {
    // The copies take the same columns in the same order as dsoft and dsoft_release, so "select *"
    // fills them and can restore them. A state name can only be used once, because its tables are
    // created here.
    database.Isql("create table " + state + "_rows (\"No\" integer, \"ファイル名\" varchar(255), "
                  "\"ファイル日時\" timestamp, \"UpLoad日時\" timestamp, \"ファイルサイズ\" integer, "
                  "\"ファイル本体\" blob sub_type 0, \"MD5\" varchar(32), signature varchar(100));\n"
                  "create table " + state + "_list (\"番号\" integer, \"日時\" timestamp, "
                  "\"一覧\" blob sub_type text character set utf8, signature varchar(100));\ncommit;\n"
                  "insert into " + state + "_rows select * from dsoft;\n"
                  "insert into " + state + "_list select * from dsoft_release;\n");
  };
  // "kept" holds the state just after the first signed publish: two rows and list 1.
  keep("kept");
  // A validly signed a.exe of another release, of the same size and date-time, and a validly signed b.exe.
  std::filesystem::create_directory(files.File("other"));
  // preferred_separator builds the path in the form the platform uses, so the file is found on
  // Windows as well.
  const std::string other =
      files.File("other") + static_cast<char>(std::filesystem::path::preferred_separator) + "a.exe";
  WriteFile(other, "xyz");
  // The other a.exe has the same size (3) and the same date-time as the first one, so only its
  // body and digest tell the two apart.
  SetFileDateTime(other, GetFileDateTime(files.File("a.exe")));
  WriteFile(files.File("b.exe"), "b");
  // This publish replaces a.exe's row, adds b.exe and signs list 2; all of it is copied to "other"
  // and then used only as a source of validly signed rows.
  ASSERT_EQ(ZelPublish(database, {"--sign", key + ".key", other, files.File("b.exe")}).exitCode, 0);
  keep("other");
  // This is a format with %s for a column, making a subquery that reads that column from the other
  // release's a.exe.
  const std::string otherRow = "(select %s from other_rows where \"ファイル名\" = 'a.exe')";
  const struct {
    const char* what;
    std::string sql;
    std::string output;
  } cases[] = {
      {"as signed", "", "a.exe\tOK\nソフト.txt\tOK\n"},
      {"a row deleted", "delete from dsoft where \"ファイル名\" = 'a.exe';",
       "ソフト.txt\tOK\na.exe\tリリース一覧のファイルに行がありません\n"},
      {"a signed row added", "insert into dsoft select * from other_rows where \"ファイル名\" = 'b.exe';",
       "a.exe\tOK\nソフト.txt\tOK\nb.exe\tリリース一覧にありません\n"},
      {"a row of another release",
       "update dsoft set \"ファイル本体\" = " + text::FormatRaw(otherRow.c_str(), "\"ファイル本体\"") +
           ", \"MD5\" = " + text::FormatRaw(otherRow.c_str(), "\"MD5\"") +
           ", signature = " + text::FormatRaw(otherRow.c_str(), "signature") + " where \"ファイル名\" = 'a.exe';",
       "a.exe\tファイル本体がリリース一覧と異なります\nソフト.txt\tOK\n"},
      {"a tampered list", "update dsoft_release set \"番号\" = 5;",
       "dsoft_release\tリリース一覧の署名を確認できません\na.exe\tOK\nソフト.txt\tOK\n"},
      {"the list deleted", "delete from dsoft_release;", "dsoft_release\tリリース一覧がありません\na.exe\tOK\nソフト.txt\tOK\n"},
  };
  // Every case restores the kept rows and list, then applies its SQL, so each starts from the
  // state as signed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The statements end without a commit; what isql does with the open transaction when it exits
    // decides what --verify sees.
    database.Isql("delete from dsoft;\ninsert into dsoft select * from kept_rows;\n"
                  "delete from dsoft_release;\ninsert into dsoft_release select * from kept_list;\n" + c.sql);
    ProcessResult verified = Verify(key + ".pub");
    EXPECT_EQ(verified.output, c.output);
    // Any change, including one whose rows each verify on their own, must make --verify exit with
    // 1.
    EXPECT_EQ(verified.exitCode, c.sql.empty() ? 0 : 1);
  }
  // A new list of what the table holds, after a row and the list were deleted: its number is still above every
  // list signed before.
  database.Isql("delete from dsoft where \"ファイル名\" = 'a.exe';");
  // --sign without files signs a new list of the table as it now is.
  ASSERT_EQ(ZelPublish(database, {"--sign", key + ".key"}).exitCode, 0);
  // The number is 3, even though the last case emptied dsoft_release and the kept list was number
  // 1: number 2 had already been signed in the other release.
  EXPECT_EQ(database.Scalar("select \"番号\" from dsoft_release"), "3");
  ProcessResult verified = Verify(key + ".pub");
  // Only ソフト.txt is left, and the new list matches it.
  EXPECT_EQ(verified.output, "ソフト.txt\tOK\n");
  EXPECT_EQ(verified.exitCode, 0);
}

// ---- Patches ----

namespace {

// Version `k` of a program file: a listing that compresses well, a few of its lines changed from one version to the
// next, as in a rebuilt program.
std::string Program(int k) {
  std::string text;
  for (int line = 0; line < 20000; ++line) {
    text += "line " + std::to_string(line) + ": call " + std::to_string(line % 97 == 0 ? line * 31 + k : line * 7) + "\n";
  }
  return text;
}

// MD5OfBuffer takes an int length, so this suits only buffers shorter than INT_MAX bytes, which
// the tests' files are.
std::string MD5Of(const std::string& bytes) { return MD5OfBuffer(bytes.data(), static_cast<int>(bytes.size())); }

// The key of each row, as "元MD5>MD5".
std::vector<std::string> Keys(const std::vector<PatchLink>& patches) {
  std::vector<std::string> keys;
  for (const PatchLink& patch : patches) keys.push_back(patch.baseMD5 + ">" + patch.md5);
  return keys;
}

// Each test publishes through its own server database and reads dsoft_patch on connections of its
// own.
class PatchTest : public ZelPublishTest {
 protected:
  TestDatabase database{Attachment::Server};

  // The path of the file goes after the options. EXPECT rather than ASSERT lets a failed publish
  // still report what the checks that follow find.
  ProcessResult Publish(const std::string& name, const std::string& bytes, std::vector<std::string> options = {}) {
    WriteFile(files.File(name), bytes);
    options.push_back(files.File(name));
    ProcessResult published = ZelPublish(database, options);
    EXPECT_EQ(published.exitCode, 0) << published.errors;
    return published;
  }
  // Each look on a connection of its own, which sees what ZelPublish committed last.
  void Connect(db::Connection& connection) {
    database.Configure(connection);
    connection.Connect();
  }
  // The rows of a name in the order of their keys.
  std::vector<PatchLink> Patches(const std::string& name) {
    db::Connection connection;
    Connect(connection);
    db::Query rows(connection);
    // Ordering by base MD5 then MD5 puts the whole-file row, whose base MD5 is empty, first; the
    // tests build their expected keys in that order.
    rows.SetSQL("SELECT \"元MD5\", \"MD5\", \"パッチサイズ\" FROM dsoft_patch WHERE \"ファイル名\" = :NAME ORDER BY 1, 2"_sj);
    rows.ParamByName("NAME").SetAsString(name);
    rows.Open();
    std::vector<PatchLink> patches;
    for (; !rows.Eof(); rows.Next()) {
      patches.push_back({rows.FieldAt(0).AsString(), rows.FieldAt(1).AsString(), rows.FieldAt(2).AsInteger()});
    }
    return patches;
  }
  // Opens `row` on the row of a patch, whose body it selects.
  static void OpenRow(db::Query& row, const std::string& name, const PatchLink& patch) {
    row.SetSQL("SELECT \"パッチ本体\" FROM dsoft_patch WHERE \"ファイル名\" = :NAME AND \"元MD5\" = :BASE AND \"MD5\" = :MD5"_sj);
    row.ParamByName("NAME").SetAsString(name);
    row.ParamByName("BASE").SetAsString(patch.baseMD5);
    row.ParamByName("MD5").SetAsString(patch.md5);
    row.Open();
  }
  // The stored body of a patch.
  std::string Body(const std::string& name, const PatchLink& patch) {
    db::Connection connection;
    Connect(connection);
    db::Query row(connection);
    OpenRow(row, name, patch);
    EXPECT_FALSE(row.Eof());
    // A missing row gives an empty body after the failed expectation, so the caller's comparison
    // fails instead of reading past the end.
    return row.Eof() ? "" : std::get<db::Bytes>(row.FieldAt(0).AsValue()).data;
  }
  // Applies a stored patch to the bytes `base` (none for the whole file) with the zstd command line and with
  // ApplyPatch, and expects `result` from both.
  void ExpectMakes(const std::string& name, const PatchLink& patch, const std::optional<std::string>& base,
                   const std::string& result) {
    SCOPED_TRACE(patch.baseMD5 + ">" + patch.md5);
    db::Connection connection;
    Connect(connection);
    db::Query row(connection);
    OpenRow(row, name, patch);
    ASSERT_FALSE(row.Eof());
    WriteFile(files.File("patch"), std::get<db::Bytes>(row.FieldAt(0).AsValue()).data);
    // "--long=31" lets zstd use a window of up to 2^31 bytes when decoding. The base, when there
    // is one, is written to a file and passed with --patch-from, inserted after "-d".
    std::vector<std::string> command = {"/usr/bin/zstd", "-q", "-f", "-d", "--long=31", files.File("patch"), "-o",
                                        files.File("by zstd")};
    if (base) {
      WriteFile(files.File("base"), *base);
      command.insert(command.begin() + 4, "--patch-from=" + files.File("base"));
    }
    const ProcessResult decoded = RunProcess(command);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings of hundreds
    // of kilobytes.
    EXPECT_TRUE(testing_support::ReadFile(files.File("by zstd")) == result);
    const std::unique_ptr<db::BlobReader> body = row.OpenBlob("パッチ本体"_sj);
    // The same stored body is applied by the project's ApplyPatch, reading the blob directly; an
    // empty base path stands for the whole-file row. The MD5 it returns and the file it writes
    // must both match the expected result.
    EXPECT_EQ(ApplyPatch(base ? files.File("base") : "", *body, files.File("applied"), {result.size(), true}, false).md5, MD5Of(result));
    EXPECT_TRUE(testing_support::ReadFile(files.File("applied")) == result);
  }
};

// Whether a workstation that holds a file of `from` finds a chain to `to`.
bool Reaches(const std::vector<PatchLink>& patches, const std::string& from, const std::string& to) {
  // CheapestChain gives a value only when links lead from `from` to `to`; an empty `from` is a
  // workstation with no file.
  return CheapestChain(patches, from, to).has_value();
}

}  // namespace

TEST_F(PatchTest, TheTableHasTheColumnsAndKeyTheWorkstationsRead) {
  Publish("a.exe", Program(1));
  // VARCHAR is 37, INTEGER 8, BLOB 261.
  EXPECT_EQ(ColumnsOf(database, "DSOFT_PATCH"),
            "ファイル名 37 255 1, 元MD5 37 32 1, MD5 37 32 1, パッチサイズ 8 0 1, パッチ本体 261 0 1");
  EXPECT_EQ(PrimaryKeyOf(database, "DSOFT_PATCH"), "ファイル名, 元MD5, MD5");
  // Sub-type 0 makes the body a binary blob, so stored patch bytes are not treated as text.
  EXPECT_EQ(database.Scalar("select f.rdb$field_sub_type from rdb$relation_fields rf join rdb$fields f "
                            "on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'DSOFT_PATCH' "
                            "and rf.rdb$field_name = 'パッチ本体'"),
            "0");
}

TEST_F(PatchTest, AReplacedRowLeavesAPatchFromItsBodyAndTheWholeFileCompressedWhenTheySave) {
  const std::string random = RandomBytes(200000, 1);
  std::string edited = random;
  // Four bytes at offset 1000 are overwritten, so the edited file differs from the random one in 4
  // of its 200000 bytes.
  edited.replace(1000, 4, "edit");
  const struct {
    const char* name;
    std::string before, after;
    bool patch, whole;
  } cases[] = {
      {"program.exe", Program(1), Program(2), true, true},
      {"random.bin", random, edited, true, false},
      {"new.bin", random, RandomBytes(200000, 2), false, false},
      {"same.exe", Program(1), Program(1), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(c.name, c.before);
    Publish(c.name, c.after);
    std::vector<PatchLink> expected;
    // The whole-file row has an empty base MD5 and is listed first, matching the ORDER BY in
    // Patches.
    if (c.whole) expected.push_back({"", MD5Of(c.after), 0});
    if (c.patch) expected.push_back({MD5Of(c.before), MD5Of(c.after), 0});
    const std::vector<PatchLink> patches = Patches(c.name);
    // Only the keys are compared; the expected sizes of 0 are never checked.
    EXPECT_EQ(Keys(patches), Keys(expected));
    for (const PatchLink& patch : patches) {
      // The whole-file row is decoded without a base and a patch with the bytes published before;
      // both must give the bytes published after.
      ExpectMakes(c.name, patch, patch.baseMD5.empty() ? std::nullopt : std::optional(c.before), c.after);
    }
  }
  // This holds across all four names: no row's recorded size differs from its body's length.
  EXPECT_EQ(database.Scalar("select count(*) from dsoft_patch where \"パッチサイズ\" <> octet_length(\"パッチ本体\")"), "0");
  // What the workstations download is the whole file, as before.
  EXPECT_EQ(database.Scalar("select md5 from dsoft where \"ファイル名\" = 'program.exe'"), MD5Of(Program(2)));
}

TEST_F(PatchTest, NoPatchStoresWholeFilesAndThePatchesToAnEarlierFileGo) {
  // --no-patch on the very first publish does not even create the patch table.
  Publish("a.exe", Program(1), {"--no-patch"});
  EXPECT_EQ(database.Scalar("select count(*) from rdb$relations where rdb$relation_name = 'DSOFT_PATCH'"), "0");
  // --verify without a key still checks the rows, and a missing patch table is not an error.
  const ProcessResult withoutTable = ZelPublish(database, {"--verify"});
  EXPECT_EQ(withoutTable.output, "a.exe\tOK\n");
  EXPECT_EQ(withoutTable.exitCode, 0);
  Publish("a.exe", Program(2));
  Publish("a.exe", Program(3));
  // The second publish adds the whole file and a patch from the first. The third replaces them
  // with the whole third file and patches from the first and the second: 3 rows.
  EXPECT_EQ(Patches("a.exe").size(), 3u);  // from the first and the second file, and the third compressed
  Publish("a.exe", Program(4), {"--no-patch"});
  // Publishing with --no-patch again removes every patch row of the name.
  EXPECT_TRUE(Patches("a.exe").empty());
}

TEST_F(PatchTest, EachPatchIsMadeForTheGoalTheCommandLineChose) {
  const std::string before = Program(1), after = Program(2);
  WriteFile(files.File("before"), before);
  WriteFile(files.File("after"), after);
  // The base is a path, or empty for the whole file; MakePatch writes the frame it makes for the
  // given goal to "made".
  auto made = [&](const std::string& base, publish::PatchGoal goal) {
    publish::MakePatch(base, files.File("after"), files.File("made"), goal);
    return testing_support::ReadFile(files.File("made"));
  };
  const struct {
    const char* name;
    std::vector<std::string> options;
    publish::PatchGoal goal;
  } cases[] = {
      {"default.exe", {}, publish::PatchGoal::FewestBytes},
      {"fast.exe", {"--fast-patch"}, publish::PatchGoal::Speed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(c.name, before);
    Publish(c.name, after, c.options);
    const std::vector<PatchLink> patches = Patches(c.name);
    // Each name gets a patch from the file before and the whole file compressed, whichever option
    // was given.
    EXPECT_EQ(patches.size(), 2u);  // from the file before, and the whole file compressed
    for (const PatchLink& patch : patches) {
      const std::string base = patch.baseMD5.empty() ? "" : files.File("before");
      const std::string stored = Body(c.name, patch);
      // The goals make frames of other bytes, so that one taken for the other shows.
      ASSERT_NE(made(base, publish::PatchGoal::FewestBytes), made(base, publish::PatchGoal::Speed));
      // The stored body must be exactly what MakePatch makes for the case's goal: FewestBytes by
      // default, Speed with --fast-patch.
      EXPECT_TRUE(stored == made(base, c.goal)) << patch.baseMD5;
    }
  }
}

TEST_F(PatchTest, TheRowsKeptLetFiveReleasesBehindWalkToTheCurrentFileAndNoMore) {
  // gone.exe is given patches and then its row is deleted by hand, so a later publish of another
  // name shows whether patches of vanished names are cleared.
  Publish("gone.exe", Program(100));
  Publish("gone.exe", Program(101));
  database.Isql("delete from dsoft where \"ファイル名\" = 'gone.exe'; commit;");
  // Eight releases, then the one before the last again.
  const int releases[] = {0, 1, 2, 3, 4, 5, 6, 7, 6};
  std::vector<std::string> published;
  for (const int k : releases) {
    SCOPED_TRACE(k);
    Publish("a.exe", Program(k));
    published.push_back(MD5Of(Program(k)));
    const std::string& current = published.back();
    const std::vector<PatchLink> patches = Patches("a.exe");
    const auto links = std::count_if(patches.begin(), patches.end(), [](const PatchLink& p) { return !p.baseMD5.empty(); });
    // One patch is kept per earlier release, up to five: after the ninth publish, 5 links rather
    // than 8.
    EXPECT_EQ(links, std::min<std::ptrdiff_t>(published.size() - 1, 5));
    // Each of the last five earlier files must lead to the current one. After the last publish
    // these are Program 7, 6, 5, 4 and 3, and Program(6) is itself the current file.
    for (std::size_t behind = 1; behind <= 5 && behind < published.size(); ++behind) {
      EXPECT_TRUE(Reaches(patches, published[published.size() - 1 - behind], current)) << behind << " behind";
    }
    // A workstation with no file reaches the current file through the whole-file row.
    EXPECT_TRUE(Reaches(patches, "", current));
    for (const PatchLink& patch : patches) {
      // Every stored row must lead on to the current file, and none starts from it, so the rows
      // form no loop at the current file.
      EXPECT_TRUE(Reaches(patches, patch.md5, current)) << patch.baseMD5;
      EXPECT_NE(patch.baseMD5, current);
    }
  }
  // Six releases behind, the workstation downloads the whole file.
  EXPECT_FALSE(Reaches(Patches("a.exe"), MD5Of(Program(0)), MD5Of(Program(6))));
  // The publishes of a.exe left no row for gone.exe, whose dsoft row is gone.
  EXPECT_TRUE(Patches("gone.exe").empty());
}

TEST_F(PatchTest, VerifyAppliesTheWholeFilesChecksThePatchesFormAndEachRowsMD5) {
  Publish("a.exe", Program(1));
  Publish("a.exe", Program(2));
  Publish("b.exe", Program(10));
  const std::string a1 = MD5Of(Program(1)), a2 = MD5Of(Program(2)), b10 = MD5Of(Program(10));
  // The kept copy restores a.exe's and b.exe's patch rows before each case; its short column names
  // are used by bodyOf.
  database.Isql("create table kept_patch (n varchar(255), b varchar(32), m varchar(32), s integer, p blob sub_type 0);\n"
                "commit;\ninsert into kept_patch select * from dsoft_patch;\ncommit;");
  // The body and size of another row, kept.
  auto bodyOf = [](const std::string& name, const std::string& base, const std::string& md5) {
    // This builds a SET fragment that copies the body and size of another kept row, so a row gets
    // a valid zstd frame for the wrong content and a size that matches it.
    const std::string row = " from kept_patch where n = '" + name + "' and b = '" + base + "' and m = '" + md5 + "')";
    return "\"パッチ本体\" = (select p" + row + ", \"パッチサイズ\" = (select s" + row;
  };
  // These where clauses pick a.exe's whole-file row and its patch from Program(1); the loop
  // appends the name condition.
  const std::string whole = " where \"元MD5\" = ''";
  const std::string patch = " where \"元MD5\" = '" + a1 + "'";
  const struct {
    const char* what;
    std::string change;  // of a.exe's rows of "dsoft_patch"
    std::string problem;  // the start of the line after the rows' lines; none when empty
  } cases[] = {
      {"as published", "", ""},
      {"the whole file compressed that is a patch", bodyOf("a.exe", a1, a2) + whole,
       "a.exe\tパッチ 元MD5= MD5=" + a2 + ": 差分を展開できません"},
      {"the whole file compressed that is another file", bodyOf("b.exe", "", b10) + whole,
       "a.exe\tパッチ 元MD5= MD5=" + a2 + ": 作られたファイルのMD5が異なります\n"},
      {"a patch that is no zstd frame", "\"パッチ本体\" = 'garbage', \"パッチサイズ\" = 7" + patch,
       "a.exe\tパッチ 元MD5=" + a1 + " MD5=" + a2 + ": パッチ本体がzstdのフレームではありません\n"},
      {"a size that is not the body's", "\"パッチサイズ\" = 1" + patch,
       "a.exe\tパッチ 元MD5=" + a1 + " MD5=" + a2 + ": パッチサイズが本体の長さと異なります\n"},
  };
  // Each case restores the patches as published and changes at most one row of a.exe.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    database.Isql("delete from dsoft_patch;\ninsert into dsoft_patch select * from kept_patch;\n" +
                  (c.change.empty() ? "" : "update dsoft_patch set " + c.change + " and \"ファイル名\" = 'a.exe';") +
                  "\ncommit;");
    const ProcessResult verified = ZelPublish(database, {"--verify"});
    EXPECT_EQ(verified.exitCode, c.problem.empty() ? 0 : 1) << verified.errors;
    // The rows' lines, then one line per faulty patch.
    const std::string rows = "a.exe\tOK\nb.exe\tOK\n";
    if (c.problem.empty()) {
      EXPECT_EQ(verified.output, rows);
    } else {
      EXPECT_TRUE(verified.output.starts_with(rows + c.problem)) << verified.output;
      // Exactly three lines, the two rows plus one problem, show that only the changed patch is
      // reported.
      EXPECT_EQ(std::count(verified.output.begin(), verified.output.end(), '\n'), 3) << verified.output;
    }
  }
  // The patches are as published, but a.exe's row now claims b.exe's MD5.
  database.Isql("delete from dsoft_patch;\ninsert into dsoft_patch select * from kept_patch;\n"
                "update dsoft set md5 = '" + b10 + "' where \"ファイル名\" = 'a.exe';\ncommit;");
  const ProcessResult wrongMD5 = ZelPublish(database, {"--verify"});
  EXPECT_EQ(wrongMD5.exitCode, 1);
  // The row is reported against its own body, no patch line is printed, and b.exe is still OK.
  EXPECT_EQ(wrongMD5.output, "a.exe\tMD5がファイル本体と一致しません\nb.exe\tOK\n");
}
