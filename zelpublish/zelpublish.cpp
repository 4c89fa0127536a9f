// ZelPublish: stores program files as rows of "dsoft", signed or not, with patches from the files they replace (or
// lists them, or checks them), makes key pairs, and turns on and lists the workstations' reports, from the command
// line.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/os/console.h"
#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "zelpublish/patches.h"
#include "zelpublish/publish.h"
#include "zelpublish/status.h"
#include "zelstart/engine/texts.h"
#include "zelstart/version.h"

namespace {

// The synopsis, which the manual page ZelPublish(1) repeats.
const char kUsage[] =
    "usage: ZelPublish --database CONNECTION --user USER [--password PASSWORD] [--sign NAME.key] [--no-patch | --fast-patch] FILE...\n"
    "       ZelPublish --database CONNECTION --user USER [--password PASSWORD] --sign NAME.key\n"
    "       ZelPublish --database CONNECTION --user USER [--password PASSWORD] --list\n"
    "       ZelPublish --database CONNECTION --user USER [--password PASSWORD] --verify [NAME.pub]\n"
    "       ZelPublish --database CONNECTION --user USER [--password PASSWORD] --enable-status\n"
    "       ZelPublish --database CONNECTION --user USER [--password PASSWORD] --status [--csv]\n"
    "       ZelPublish --new-key NAME\n"
    "       ZelPublish --help | --version\n"
    "  CONNECTION: host/port:path, host:path, or a path (embedded)\n"
    "  the password may also come from the environment variable ISC_PASSWORD\n"
    "  --sign: each row is signed with the private key, and the list of the whole table is signed as the next\n"
    "          release list in dsoft_release; without FILE, only a new list of what the table holds\n"
    "  --no-patch: the files are stored whole only, without patches for the workstations that hold older ones\n"
    "  --fast-patch: patches made in seconds instead of about a minute per 100 MB, a quarter larger on programs\n"
    "  --verify: each row's MD5 and the patches in dsoft_patch are checked; with the public key also the release\n"
    "            list's signature, and each row's signature and entry in the list\n"
    "  --enable-status: creates the table dsoft_status, where each workstation reports its runs\n"
    "  --status: one line per workstation and a summary, as CSV with --csv; exit status 1 when one failed\n"
    "  --new-key: writes NAME.key (the private key, for its owner only) and NAME.pub (the public key)\n";

// Publish is the default when no mode option is given; it also covers --sign without FILE.
enum class Mode { Publish, List, Verify, EnableStatus, Status, NewKey, Help, Version };

struct Arguments {
  std::string database, user, password;
  Mode mode = Mode::Publish;
  bool csv = false;
  bool noPatch = false;
  bool fastPatch = false;
  std::string keyFile;             // UTF-8: the key of --sign or --verify, the name of --new-key
  std::vector<std::string> files;  // UTF-8
};

// False for a missing value, an unknown option, or a mix the usage does not show.
bool ParseArguments(const std::vector<std::string>& argv, Arguments& arguments) {
  // ISC_PASSWORD is read first, so a later --password replaces it.
  if (const char* password = std::getenv("ISC_PASSWORD")) arguments.password = password;
  // modes counts mode options so that two of them, even the same one twice, are refused below;
  // signing refuses a second --sign the same way.
  int modes = 0;
  bool signing = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    // Takes the argument after the option as its value and moves i past it; false when the option
    // is the last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= argv.size()) return false;
      into = argv[++i];
      return true;
    };
    auto mode = [&](Mode chosen) {
      arguments.mode = chosen;
      ++modes;
      // --verify takes an optional public key: the next argument is used as the key only when it
      // does not start with "--".
      if (chosen == Mode::Verify && i + 1 < argv.size() && !argv[i + 1].starts_with("--")) {
        arguments.keyFile = argv[++i];
      }
      // --new-key needs its NAME; every other mode succeeds here.
      return chosen != Mode::NewKey || value(arguments.keyFile);
    };
    if (argument == "--database") {
      if (!value(arguments.database)) return false;
    } else if (argument == "--user") {
      if (!value(arguments.user)) return false;
    } else if (argument == "--password") {
      if (!value(arguments.password)) return false;
    } else if (argument == "--sign") {
      if (signing || !value(arguments.keyFile)) return false;
      signing = true;
    } else if (argument == "--no-patch") {
      arguments.noPatch = true;
    } else if (argument == "--fast-patch") {
      arguments.fastPatch = true;
    } else if (argument == "--list") {
      if (!mode(Mode::List)) return false;
    } else if (argument == "--verify") {
      if (!mode(Mode::Verify)) return false;
    } else if (argument == "--enable-status") {
      if (!mode(Mode::EnableStatus)) return false;
    } else if (argument == "--status") {
      if (!mode(Mode::Status)) return false;
    } else if (argument == "--csv") {
      arguments.csv = true;
    } else if (argument == "--new-key") {
      if (!mode(Mode::NewKey)) return false;
    } else if (argument == "--help") {
      if (!mode(Mode::Help)) return false;
    } else if (argument == "--version") {
      if (!mode(Mode::Version)) return false;
    } else if (argument.starts_with("--")) {
      return false;
    } else {
      arguments.files.push_back(argument);
    }
  }
  // Both --database and --user are needed by every mode that connects; the password may be empty.
  const bool connection = !arguments.database.empty() && !arguments.user.empty();
  // At most one mode may be given. --sign is allowed only when publishing, where it does not count
  // as a mode, and --csv only with --status.
  if (modes > 1 || (signing && modes > 0) || (arguments.csv && arguments.mode != Mode::Status)) return false;
  const bool patchOption = arguments.noPatch || arguments.fastPatch;
  // --no-patch and --fast-patch need files to publish, and they exclude each other.
  if (patchOption && (arguments.mode != Mode::Publish || arguments.files.empty())) return false;
  if (arguments.noPatch && arguments.fastPatch) return false;
  switch (arguments.mode) {
    // Publishing needs files or --sign; --sign alone asks only for a new release list.
    case Mode::Publish: return connection && (signing || !arguments.files.empty());
    case Mode::List:
    case Mode::Verify:
    case Mode::EnableStatus:
    case Mode::Status: return connection && arguments.files.empty();
    case Mode::NewKey:
    case Mode::Help:
    // The modes that do not connect refuse a database, a user and files. A password is not
    // checked, so one taken from ISC_PASSWORD is accepted.
    case Mode::Version: return arguments.database.empty() && arguments.user.empty() && arguments.files.empty();
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// False when a row failed the check, or a workstation its run.
bool Run(const Arguments& arguments) {
  // keyFile holds the --sign, --verify or --new-key name converted from UTF-8; --new-key needs no
  // database.
  const std::string keyFile = text::FromUtf8(arguments.keyFile);
  if (arguments.mode == Mode::NewKey) {
    publish::WriteNewKeyPair(keyFile);
    return true;
  }
  db::Connection connection;
  publish::DatabaseTarget target = publish::ParseDatabaseTarget(text::FromUtf8(arguments.database));
  connection.HostName = target.hostName;
  connection.Port = target.port;
  connection.Database = target.database;
  connection.User = text::FromUtf8(arguments.user);
  connection.Password = text::FromUtf8(arguments.password);
  // There is no automatic commit, and EnableStatusReports commits by itself.
  connection.AutoCommit = false;
  connection.Connect();
  if (arguments.mode == Mode::List) {
    for (const publish::PublishedRow& row : publish::ListRows(connection)) {
      // One line per row, tab separated: name, time, size and MD5.
      os::PrintOut(text::ToUtf8(row.name) + "\t" + DateTimeText(row.dateTime) + "\t" + std::to_string(row.size) + "\t" +
                   row.md5 + "\n");
    }
    return true;
  }
  if (arguments.mode == Mode::EnableStatus) {
    publish::EnableStatusReports(connection);
    return true;
  }
  if (arguments.mode == Mode::Status) {
    const std::vector<publish::WorkstationStatus> statuses = publish::ReadStatus(connection);
    os::PrintOut(publish::StatusListing(statuses, arguments.csv));
    // Returns false, and so exit status 1, when any report since the last release says it failed.
    return !publish::AnyFailed(statuses);
  }
  if (arguments.mode == Mode::Verify) {
    std::optional<crypto::PublicKey> key;
    // Without a public key only the MD5s and patches are checked.
    if (!keyFile.empty()) key = publish::ReadPublicKey(keyFile);
    std::vector<publish::RowCheck> checks = publish::VerifyRows(connection, key);
    // The patch checks follow the row checks, so one list is printed and decides the result.
    for (publish::RowCheck& patch : publish::VerifyPatches(connection)) checks.push_back(std::move(patch));
    bool allValid = true;
    for (const publish::RowCheck& row : checks) {
      const std::string verdict = row.problem.empty() ? "OK" : text::ToUtf8(row.problem);
      os::PrintOut(text::ToUtf8(row.name) + "\t" + verdict + "\n");
      // Every check is printed even after a failure, and the result is false if any of them had a
      // problem.
      allValid = allValid && row.problem.empty();
    }
    return allValid;
  }
  std::optional<std::string> privateKey;
  // The private key is read before any table is ensured, so if reading raises, no Ensure call has
  // run yet.
  if (!arguments.keyFile.empty()) privateKey = publish::ReadPrivateKey(keyFile);
  publish::EnsureDistributionTable(connection);
  // The patch table is ensured only when patches will be made for files; --sign alone needs none.
  if (!arguments.noPatch && !arguments.files.empty()) publish::EnsurePatchTable(connection);
  // The signature column and the release list table are ensured only when signing.
  if (privateKey) {
    publish::EnsureSignatureColumn(connection);
    publish::EnsureReleaseListTable(connection);
  }
  std::vector<std::string> paths;
  for (const std::string& file : arguments.files) paths.push_back(text::FromUtf8(file));
  std::optional<publish::PatchGoal> patches;
  // No PatchGoal means no patches; --fast-patch chooses Speed, otherwise FewestBytes.
  if (!arguments.noPatch) patches = arguments.fastPatch ? publish::PatchGoal::Speed : publish::PatchGoal::FewestBytes;
  publish::PublishFiles(connection, paths, privateKey, patches);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  // A refused command line prints the usage on standard error and exits with 2.
  if (!ParseArguments(os::CommandLineArguments(argc, argv), arguments)) {
    os::PrintError(kUsage);
    return 2;
  }
  // Help and Version need no connection and exit with 0 before Run.
  if (arguments.mode == Mode::Help) {
    os::PrintOut(kUsage);
    return 0;
  }
  if (arguments.mode == Mode::Version) {
    os::PrintOut(std::string("ZelPublish ") + kZelStartVersion + "\n");
    return 0;
  }
  try {
    // Exits with 1 when Run reports a failed check or workstation, or when a text::Exception is
    // raised; other exceptions are not caught here.
    if (!Run(arguments)) return 1;
  } catch (const text::Exception& error) {
    std::string message = text::ToUtf8(error.Message());
    // Messages use CR to separate their lines, as the Japanese texts do, and each CR becomes LF
    // for the console.
    for (char& c : message) {
      if (c == '\r') c = '\n';
    }
    os::PrintError("ZelPublish: " + message + "\n");
    return 1;
  }
  return 0;
}
