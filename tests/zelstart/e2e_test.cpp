// ZelStart itself, started without arguments from a folder of its own: it counts down, restructures,
// downloads what ZelPublish published and starts record_app, then ends. Against the private server, and
// embedded with a delivered new database structure; also runs killed in the middle of their work. The same
// cases run on Windows (under Wine, with the stand-in Firebird client beside ZelStart.exe), but for those that
// need what only Linux has, each saying why.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_path.h"
#ifdef _WIN32
#include "tests/support/other_window.h"
#endif
#include "started_record.h"
#include "zelstart/common.h"
#include "zelstart/dfile.h"
#include "zelstart/engine/localfile.h"
#include "zelstart/version.h"

using testing_support::Attachment;
using testing_support::ChildProcess;
using testing_support::FromUnixPath;
using testing_support::kKillSignal;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::StartedRecord;
using testing_support::TempDir;
using testing_support::TestDatabase;
using testing_support::WriteFile;

namespace {

const std::vector<std::string> kAutoLogin = {"FromZelStart", "AutoLogin"};
// The programs' file names as the build made them ("ZelStart.exe" on Windows).
const std::string kZelStart = std::filesystem::path(ZELSTART_PATH).filename().string();
const std::string kRecordApp = std::filesystem::path(RECORD_APP_PATH).filename().string();

// The messages of the download log, without their date-times (checked by the download's own tests).
std::vector<std::string> LogMessages(const std::string& path) {
  std::vector<std::string> messages;
  std::istringstream log(ReadFile(path));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line.size() > 20 ? line.substr(20) : line);
  }
  return messages;
}
const std::string kStart = "ダウンロードを開始します。"_sj;
const std::string kEnd = "ダウンロード終了。"_sj;
const std::string kSuccess = "ダウンロード成功"_sj;
std::string Starting(const std::string& name) { return "ダウンロード開始 "_sj + name; }
std::string Current(const std::string& name) { return "ファイルは最新ダウンロード不要 "_sj + name; }

struct ZelStartRun {
  ProcessResult process;
  double seconds = 0;                  // from the start of ZelStart to its end
  std::optional<StartedRecord> started;
  bool applicationOutlivedZelStart = false;
};

// A folder holding a copy of ZelStart, a folder it is started from, and a folder files are published from.
class EndToEnd : public testing::Test {
 protected:
  EndToEnd() {
#ifdef ZEL_FBCLIENT_STANDIN
    // Where a workstation has the Firebird client: beside ZelStart.exe, and so beside the application too.
    std::filesystem::copy_file(FromUnixPath(ZEL_FBCLIENT_STANDIN), Local("fbclient.dll"));
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // ZelStart inherits it
#endif
    std::filesystem::copy_file(FromUnixPath(ZELSTART_PATH), Local(kZelStart));
    std::filesystem::copy_file(FromUnixPath(RECORD_APP_PATH), Source(kRecordApp));
  }

  std::string Local(const std::string& name) const { return program_.File(name); }
  std::string Source(const std::string& name) const { return source_.File(name); }

  void SetCountdown(int seconds) { WriteFile(Local("ZelStart.INI"), "[Etc]\r\nTimer=" + std::to_string(seconds) + "\r\n"); }

  void UseServerDatabase(const TestDatabase& database) {
    const auto& server = testing_support::Server();
    WriteFile(Local("Database.ini"), "[Firebird]\r\nHostName=" + server.host + "/" + std::to_string(server.port) +
                                         "\r\nDatabase=" + database.Path() + "\r\nUser=" + server.user +
                                         "\r\nPassword=" + EncodeHexInverted(server.password) + "\r\n");
  }

  // ZelPublish of the same build, as the administrator runs it on the same system.
  void Publish(const std::string& database, const std::vector<std::string>& files) {
    testing_support::PublishWithZelPublish(ZELPUBLISH_PATH, database, files);
  }
  // As ZelPublish publishes by default, with patches.
  void PublishWithPatches(const std::string& database, const std::vector<std::string>& files) {
    testing_support::RunZelPublish(ZELPUBLISH_PATH, database, files);
  }

  // ZelStart without arguments, started from the working folder.
  std::unique_ptr<ChildProcess> StartZelStart() const {
    return std::make_unique<ChildProcess>(std::vector<std::string>{Local(kZelStart)}, workingFolder_.Path());
  }

  // Runs ZelStart; the started application holds on until the run has been looked at.
  ZelStartRun RunZelStart() {
    ZelStartRun run;
    WriteFile(Local("hold"), "");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ChildProcess> zelStart = StartZelStart();
    const auto deadline = start + std::chrono::minutes(5);
    while (zelStart->Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool ended = !zelStart->Running();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended) zelStart->Kill(kKillSignal);  // hung, on a message box nobody answers
    run.process = zelStart->Wait();
    EXPECT_TRUE(ended) << "ZelStart did not end; it printed:\n" << run.process.output << run.process.errors;
    run.started = testing_support::WaitForStartedRecord(program_.Path(), ended ? 30 : 0);
    run.applicationOutlivedZelStart = run.started && testing_support::ProcessRunning(run.started->pid);
    std::filesystem::remove(Local("hold"));
    if (run.started) {
      while (testing_support::ProcessRunning(run.started->pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return run;
  }

  // Starts ZelStart and kills it as soon as `reached` holds; fails when ZelStart ends first.
  void KillZelStartWhen(const std::function<bool()>& reached) {
    std::unique_ptr<ChildProcess> zelStart = StartZelStart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool seen = false;
    while (zelStart->Running() && !(seen = reached()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    zelStart->Kill(kKillSignal);
    ProcessResult killed = zelStart->Wait();
    ASSERT_TRUE(seen && killed.signal == kKillSignal)
        << "ZelStart was not killed at the moment awaited; it printed:\n" << killed.output << killed.errors;
  }

  // The application was started as the automatic start starts it, and ZelStart did not wait for it.
  void ExpectAutoLoginStart(const ZelStartRun& run) {
    EXPECT_EQ(run.process.exitCode, 0);
    ASSERT_TRUE(run.started) << "the application was not started";
    EXPECT_EQ(run.started->arguments, kAutoLogin);
    EXPECT_EQ(run.started->workingFolder, workingFolder_.Path());
    EXPECT_TRUE(run.applicationOutlivedZelStart);
  }

  TempDir program_, workingFolder_, source_;
};

TEST_F(EndToEnd, CountdownZeroWithEveryFileCurrentStartsTheLastRowsProgramAtOnce) {
  TestDatabase database(Attachment::Server);
  UseServerDatabase(database);
  SetCountdown(0);
  WriteFile(Local("readme.txt"), "current");
  std::filesystem::copy_file(Source(kRecordApp), Local(kRecordApp));
  Publish(database.ConnectionString(), {Local("readme.txt"), Local(kRecordApp)});

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Current("readme.txt"), Current(kRecordApp), kEnd}));
  EXPECT_EQ(ReadFile(Local("readme.txt")), "current");
}

TEST_F(EndToEnd, CountdownTwoWithChangedFilesDownloadsThemAndStartsTheProgram) {
  TestDatabase database(Attachment::Server);
  UseServerDatabase(database);
  SetCountdown(2);
  WriteFile(Source("readme.txt"), "the new release");
  WriteFile(Local("readme.txt"), "the release before");
  Publish(database.ConnectionString(), {Source("readme.txt"), Source(kRecordApp)});

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  EXPECT_GE(run.seconds, 2.0);  // two ticks of one second after the start
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Starting("readme.txt"), kSuccess, Starting(kRecordApp), kSuccess, kEnd}));
  EXPECT_EQ(ReadFile(Local("readme.txt")), "the new release");
  EXPECT_EQ(ReadFile(Local(kRecordApp)), ReadFile(Source(kRecordApp)));
}

TEST_F(EndToEnd, WithItsPublicKeyBesideItZelStartDownloadsAndStartsASignedRelease) {
  TestDatabase database(Attachment::Server);
  UseServerDatabase(database);
  SetCountdown(0);
  ASSERT_EQ(testing_support::RunProcess({ZELPUBLISH_PATH, "--new-key", Source("admin")}).exitCode, 0);
  std::filesystem::copy_file(Source("admin.pub"), Local("ZelStart.pub"));
  WriteFile(Source("readme.txt"), "the signed release");
  Publish(database.ConnectionString(), {"--sign", Source("admin.key"), Source("readme.txt"), Source(kRecordApp)});

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Starting("readme.txt"), kSuccess, Starting(kRecordApp), kSuccess, kEnd}));
  EXPECT_EQ(ReadFile(Local("readme.txt")), "the signed release");
}

// Two signed releases, each with its release list; the second changes a file, which ZelPublish also stores as a
// patch from the first. Its whole body in the table is spoiled: only the patch can make it.
TEST_F(EndToEnd, ASignedReleaseUpdatedByAPatchIsPatchedVerifiedAndStarted) {
  TestDatabase database(Attachment::Server);
  UseServerDatabase(database);
  SetCountdown(0);
  ASSERT_EQ(testing_support::RunProcess({ZELPUBLISH_PATH, "--new-key", Source("admin")}).exitCode, 0);
  std::filesystem::copy_file(Source("admin.pub"), Local("ZelStart.pub"));
  const std::string first = testing_support::RandomBytes(1 << 20, 1);
  WriteFile(Source("data.bin"), first);
  std::filesystem::last_write_time(Source("data.bin"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  PublishWithPatches(database.ConnectionString(), {"--sign", Source("admin.key"), Source("data.bin"), Source(kRecordApp)});
  ExpectAutoLoginStart(RunZelStart());
  ASSERT_TRUE(ReadFile(Local("data.bin")) == first) << "the first release was not downloaded";

  std::string second = first;
  second.replace(1000, 18, "the second release");
  WriteFile(Source("data.bin"), second);
  // The application again, so that it stays the last row: the program to start.
  PublishWithPatches(database.ConnectionString(), {"--sign", Source("admin.key"), Source("data.bin"), Source(kRecordApp)});
  ASSERT_EQ(database.Scalar("select count(*) from dsoft_patch where \"ファイル名\" = 'data.bin' and \"元MD5\" <> ''"), "1");
  database.Isql("update dsoft set \"ファイル本体\" = 'spoiled' where \"ファイル名\" = 'data.bin';");
  std::filesystem::remove(Local("started.txt"));

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  std::vector<std::string> log = LogMessages(Local("DownLoadFileLog.txt"));
  ASSERT_EQ(log.size(), 6u);
  // The patch's line: its bytes read out of the file's size.
  EXPECT_TRUE(log[2].starts_with("差分適用 data.bin "_sj) && log[2].ends_with("/1048576")) << log[2];
  log.erase(log.begin() + 2);
  EXPECT_EQ(log, (std::vector<std::string>{kStart, Starting("data.bin"), kSuccess, Current(kRecordApp), kEnd}));
  EXPECT_TRUE(ReadFile(Local("data.bin")) == second) << "data.bin is not the second release";
  EXPECT_EQ(GetFileDateTime(Local("data.bin")), GetFileDateTime(Source("data.bin")));
}

// The workstation's and its user's names as the system gives them to anybody, ZelStart aside.
std::string SystemsHostName() {
#ifdef _WIN32
  return std::getenv("COMPUTERNAME");
#else
  const std::string printed = testing_support::RunProcess({"/bin/hostname"}).output;
  return printed.substr(0, printed.size() - 1);
#endif
}
std::string SystemsUserName() {
#ifdef _WIN32
  return std::getenv("USERNAME");
#else
  const std::string printed = testing_support::RunProcess({"/usr/bin/id", "-un"}).output;
  return printed.substr(0, printed.size() - 1);
#endif
}

TEST_F(EndToEnd, TwoWorkstationFoldersReportTheirRunsAndZelPublishListsBoth) {
  TestDatabase database(Attachment::Server);
  UseServerDatabase(database);
  SetCountdown(0);
  WriteFile(Source("readme.txt"), "the new release");
  testing_support::RunZelPublish(ZELPUBLISH_PATH, database.ConnectionString(), {"--enable-status"});
  Publish(database.ConnectionString(), {Source("readme.txt"), Source(kRecordApp)});
  // A second folder set up as the first, whose ZelStart runs after the first one's.
  TempDir second;
  std::vector<std::string> copied = {kZelStart, "Database.ini", "ZelStart.INI"};
#ifdef ZEL_FBCLIENT_STANDIN
  copied.push_back("fbclient.dll");
#endif
  for (const std::string& name : copied) std::filesystem::copy_file(Local(name), second.File(name));

  ExpectAutoLoginStart(RunZelStart());
  ProcessResult secondRun = testing_support::RunProcess({second.File(kZelStart)}, workingFolder_.Path());
  EXPECT_EQ(secondRun.exitCode, 0) << secondRun.output << secondRun.errors;
  auto secondStarted = testing_support::WaitForStartedRecord(second.Path(), 30);
  ASSERT_TRUE(secondStarted);
  EXPECT_EQ(secondStarted->arguments, kAutoLogin);

  ProcessResult status = testing_support::RunProcess({ZELPUBLISH_PATH, "--database", database.ConnectionString(),
                                                      "--user", testing_support::Server().user, "--status"});
  EXPECT_EQ(status.exitCode, 0) << status.errors;
  const std::string host = SystemsHostName(), user = SystemsUserName();
  const std::string bytes = std::to_string(std::filesystem::file_size(Source("readme.txt")) +
                                           std::filesystem::file_size(Source(kRecordApp)));
  for (const std::string& folder : {program_.Path(), second.Path()}) {
    std::string line = host;
    line += "\t" + folder + "\t";
    line += user;
    line += "\t";
    line += kZelStartVersion;
    line += "\t";
    const std::size_t at = status.output.find(line);
    ASSERT_NE(at, std::string::npos) << folder << " is not listed:\n" << status.output;
    const std::string rest = status.output.substr(at + line.size(), status.output.find('\n', at) - at - line.size());
    // After the time: the result, the restructuring, the files and the bytes; then the milliseconds and no message.
    EXPECT_NE(rest.find("\t更新\tなし\t2\t" + bytes + "\t"), std::string::npos) << rest;
    EXPECT_TRUE(rest.ends_with("\t")) << rest;
  }
  EXPECT_TRUE(status.output.ends_with("合計 2\t最新 0\t更新 2\t失敗 0\t中止 0\t未確認 0\n")) << status.output;
}

// Bytes whose every four-byte word differs, so that a piece out of place changes the digest.
std::string NumberedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::uint32_t word = 0; word < size / 4; ++word) std::memcpy(bytes.data() + 4 * word, &word, 4);
  return bytes;
}

std::vector<std::string> TemporaryDownloads(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".zeldown") found.push_back(entry.path().filename().string());
  }
  return found;
}

// Whether a temporary download in the folder has grown past `size` bytes.
bool TemporaryDownloadsPast(const std::string& folder, std::uintmax_t size) {
  for (const std::string& name : TemporaryDownloads(folder)) {
    std::error_code missing;
    if (std::filesystem::file_size(folder + "/" + name, missing) > size && !missing) return true;
  }
  return false;
}

// A download killed halfway, with the release before on the workstation (true) or nothing there yet (false).
class KilledDownload : public EndToEnd, public testing::WithParamInterface<bool> {};

TEST_P(KilledDownload, LeavesTheTargetAsItWasAndTheNextRunDownloadsVerifiesAndStarts) {
  const bool releaseBefore = GetParam();
  TestDatabase database(Attachment::Server);
  UseServerDatabase(database);
  SetCountdown(0);
  const std::string release = NumberedBytes(200 << 20);
  WriteFile(Source("big.bin"), release);
  Publish(database.ConnectionString(), {Source("big.bin"), Source(kRecordApp)});
  std::filesystem::file_time_type before;
  if (releaseBefore) {
    WriteFile(Local("big.bin"), "the release before");
    // In whole seconds: MinGW's C++ library sets a file's time through _wutime, to the second.
    before = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() -
                                                      std::chrono::hours(24 * 400));
    std::filesystem::last_write_time(Local("big.bin"), before);
  }

  KillZelStartWhen([&] { return TemporaryDownloadsPast(program_.Path(), 20 << 20); });

  if (releaseBefore) {
    EXPECT_EQ(ReadFile(Local("big.bin")), "the release before");
    EXPECT_EQ(std::filesystem::last_write_time(Local("big.bin")), before);
  } else {
    EXPECT_FALSE(std::filesystem::exists(Local("big.bin")));
  }
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")), (std::vector<std::string>{kStart, Starting("big.bin")}));
  EXPECT_FALSE(testing_support::ReadStartedRecord(program_.Path()));

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Starting("big.bin"), kSuccess, Starting(kRecordApp), kSuccess, kEnd}));
  EXPECT_TRUE(ReadFile(Local("big.bin")) == release) << "big.bin differs from the release";
  EXPECT_EQ(GetFileDateTime(Local("big.bin")), GetFileDateTime(Source("big.bin")));
  EXPECT_EQ(TemporaryDownloads(program_.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(, KilledDownload, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "WithTheReleaseBefore" : "WithNoFileYet";
});

// Several ZelStarts in one folder whose 50 MB file is outdated, as when a user starts it twice or a login
// script starts it while the user does too.
class OneFolder : public EndToEnd {
 protected:
  OneFolder() : release_(NumberedBytes(50 << 20)) {
    UseServerDatabase(database_);
    SetCountdown(0);
    WriteFile(Source("big.bin"), release_);
    Publish(database_.ConnectionString(), {Source("big.bin"), Source(kRecordApp)});
    WriteFile(Local("big.bin"), kBefore);
    std::filesystem::last_write_time(Local("big.bin"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    WriteFile(Local("hold"), "");  // the applications started hold on until the test has looked
  }
  ~OneFolder() override {
    std::filesystem::remove(Local("hold"));
    for (const testing_support::Start& start : testing_support::ReadStarts(program_.Path())) {
      while (testing_support::ProcessRunning(start.pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Waits for ZelStart to end by itself, and gives what it printed.
  static ProcessResult WaitForEnd(ChildProcess& zelStart) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (zelStart.Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(zelStart.Running()) << "ZelStart did not end";
    return zelStart.Wait();
  }

  // The big file is the release, every start was an automatic one, and no temporary download is left.
  void ExpectReleaseInPlaceAndStarts(std::size_t starts) {
    EXPECT_TRUE(ReadFile(Local("big.bin")) == release_) << "big.bin differs from the release";
    EXPECT_EQ(GetFileDateTime(Local("big.bin")), GetFileDateTime(Source("big.bin")));
    EXPECT_EQ(TemporaryDownloads(program_.Path()), std::vector<std::string>{});
    std::vector<testing_support::Start> started = testing_support::ReadStarts(program_.Path());
    EXPECT_EQ(started.size(), starts);
    for (const testing_support::Start& start : started) EXPECT_EQ(start.arguments, kAutoLogin);
  }

  // Runs five ZelStarts at once while reading the target over and over: it must always be one whole version,
  // `before` or the release. Not read on Windows: there a file open for reading, as programs open files (without
  // sharing its deletion), cannot be replaced, and a reader that never lets go would fail every replacement.
  void RunFiveAtOnceReading(const std::string& before) {
#ifdef _WIN32
    constexpr bool kReadTheTarget = false;
#else
    constexpr bool kReadTheTarget = true;
#endif
    std::atomic<bool> running{true};
    std::atomic<int> reads{0}, mixed{0};
    std::thread reader;
    if (kReadTheTarget) {
      reader = std::thread([&] {
        while (running) {
          const std::string seen = ReadFile(Local("big.bin"));
          if (seen != before && seen != release_) ++mixed;
          ++reads;
        }
      });
    }
    std::vector<std::unique_ptr<ChildProcess>> zelStarts;
    for (int i = 0; i < 5; ++i) zelStarts.push_back(StartZelStart());
    for (auto& zelStart : zelStarts) {
      ProcessResult ended = WaitForEnd(*zelStart);
      EXPECT_EQ(ended.exitCode, 0) << ended.output << ended.errors;
    }
    running = false;
    if (!kReadTheTarget) return;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0) << "a reader saw the target neither old nor new";
  }

  static inline const std::string kBefore = "the release before";
  TestDatabase database_{Attachment::Server};
  const std::string release_;
};

TEST_F(OneFolder, FiveZelStartsAtOnceAllStartTheApplicationAndTheTargetIsOnlyEverOldOrNew) {
  RunFiveAtOnceReading(kBefore);
  ExpectReleaseInPlaceAndStarts(5);
  // The last one to run found everything current.
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Current("big.bin"), Current(kRecordApp), kEnd}));
}

// The workstations hold the version published before the release, so the patch ZelPublish made from it is what
// they take. The release's whole body is spoiled in the table: only the patch can make the release.
TEST_F(OneFolder, FiveZelStartsAtOnceApplyThePatchOnceAndTheTargetIsOnlyEverOldOrNew) {
  std::string before = release_;
  for (std::size_t at = 4096; at < before.size(); at += before.size() / 50) before.replace(at, 16, "the version before");
  WriteFile(Source("big.bin"), before);
  PublishWithPatches(database_.ConnectionString(), {Source("big.bin")});
  WriteFile(Source("big.bin"), release_);
  // The application again, so that it stays the last row: the program to start.
  PublishWithPatches(database_.ConnectionString(), {Source("big.bin"), Source(kRecordApp)});
  ASSERT_EQ(database_.Scalar("select count(*) from dsoft_patch where \"ファイル名\" = 'big.bin' and \"元MD5\" <> ''"), "1");
  database_.Isql("update dsoft set \"ファイル本体\" = 'spoiled' where \"ファイル名\" = 'big.bin';");
  WriteFile(Local("big.bin"), before);
  std::filesystem::last_write_time(Local("big.bin"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));

  RunFiveAtOnceReading(before);
  ExpectReleaseInPlaceAndStarts(5);
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Current("big.bin"), Current(kRecordApp), kEnd}));
}

#ifndef _WIN32
// Linux only: the test holds a ZelStart still with SIGSTOP and looks into /proc for the files it holds, and
// Windows has neither.

// Whether the process has the file open.
bool HasOpen(int pid, const std::string& path) {
  std::error_code unreadable;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", unreadable)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(fd.path(), gone) == path) return true;
  }
  return false;
}

TEST_F(OneFolder, AZelStartKilledWhileItHoldsTheFolderLetsTheOneWaitingGoOnAtOnce) {
  std::unique_ptr<ChildProcess> first = StartZelStart();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (first->Running() && !TemporaryDownloadsPast(program_.Path(), 1 << 20) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(first->Running()) << "the first ZelStart ended before it could be stopped in its download";
  first->Kill(SIGSTOP);  // holds the folder, half way through its download

  std::unique_ptr<ChildProcess> second = StartZelStart();
  // It has opened the folder's lock file once it has reached its final stage: from then on it waits.
  while (second->Running() && !HasOpen(second->Pid(), Local("ZelStart.lock")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(second->Running() && HasOpen(second->Pid(), Local("ZelStart.lock"))) << "the second ZelStart did not wait";
  EXPECT_TRUE(testing_support::ReadStarts(program_.Path()).empty());
  // The waiting one is held while the first is killed and reaped, as a desktop reaps a killed ZelStart at once:
  // until then the first still counts as running, and its temporary download as its own.
  second->Kill(SIGSTOP);
  first->Kill(SIGKILL);
  EXPECT_EQ(first->Wait().signal, SIGKILL);
  second->Kill(SIGCONT);

  ProcessResult ended = WaitForEnd(*second);
  EXPECT_EQ(ended.exitCode, 0) << ended.output << ended.errors;
  ExpectReleaseInPlaceAndStarts(1);
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Starting("big.bin"), kSuccess, Starting(kRecordApp), kSuccess, kEnd}));
}
#endif

// Embedded: the marker beside the program, abc.FDB with the data, and the new structure delivered in New.
class EmbeddedEndToEnd : public EndToEnd {
 protected:
  EmbeddedEndToEnd() {
    WriteFile(Local("icudt30.dll"), "");
    TestDatabase current(Attachment::Embedded,
                         "create table CUSTOMER (ID integer not null primary key, NAME varchar(40));\n"
                         "create table SYSINFO (VERSION varchar(10));\n"
                         "insert into CUSTOMER values (1, '山田 太郎');\n"
                         "insert into CUSTOMER values (2, 'Smith');\n"
                         "insert into SYSINFO values ('1');\n");
    std::filesystem::copy_file(current.Path(), Local("abc.FDB"));
    TestDatabase delivered(Attachment::Embedded,
                           "create table CUSTOMER (ID integer not null primary key, NAME varchar(40), "
                           "CITY varchar(40) default 'unknown');\n"
                           "create table SYSINFO (VERSION varchar(10));\n"
                           "insert into SYSINFO values ('2');\n");
    std::filesystem::create_directory(Local("New"));
    std::filesystem::copy_file(delivered.Path(), Local("New/abc_New.FDB"));
  }

  // The files in Old, where the database is archived before a restructuring.
  std::vector<std::string> Archived() const {
    std::vector<std::string> archived;
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(Local("Old"), none)) {
      archived.push_back(entry.path().filename().string());
    }
    return archived;
  }

  // The values of one column of a select on abc.FDB, row by row, as isql-fb lists them.
  std::vector<std::string> Column(const std::string& select, const std::string& column) {
    testing_support::IsqlResult result = testing_support::RunIsql(Local("abc.FDB"), "set list on;\n" + select + ";");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> values;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(column + " ")) continue;
      std::size_t value = line.find_first_not_of(' ', column.size());
      values.push_back(value == std::string::npos ? "" : line.substr(value));
    }
    return values;
  }
};

TEST_F(EmbeddedEndToEnd, ADeliveredStructureIsTakenOverBeforeTheDownloadAndASecondRunFindsEverythingCurrent) {
  SetCountdown(2);
  Publish(Local("New/abc_New.FDB"), {Source(kRecordApp)});

  ZelStartRun first = RunZelStart();

  ExpectAutoLoginStart(first);
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.started->database, "opened");
  EXPECT_FALSE(std::filesystem::exists(Local("New/abc_New.FDB")));
  std::vector<std::string> archived = Archived();
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_TRUE(archived[0].starts_with("abc_Old_") && archived[0].ends_with(".FDB")) << archived[0];
  // The old rows in the new structure, whose delivered SYSINFO stays.
  EXPECT_EQ(Column("select NAME, CITY from CUSTOMER order by ID", "NAME"), (std::vector<std::string>{"山田 太郎", "Smith"}));
  EXPECT_EQ(Column("select NAME, CITY from CUSTOMER order by ID", "CITY").size(), 2u);
  EXPECT_EQ(Column("select VERSION from SYSINFO", "VERSION"), std::vector<std::string>{"2"});
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Starting(kRecordApp), kSuccess, kEnd}));

  std::filesystem::remove(Local("started.txt"));
  ZelStartRun second = RunZelStart();

  ExpectAutoLoginStart(second);
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")), (std::vector<std::string>{kStart, Current(kRecordApp), kEnd}));
  EXPECT_EQ(Archived().size(), 1u);
}

TEST_F(EmbeddedEndToEnd, ARunKilledWhileCopyingTheTablesIsPutBackAndCompletedByTheNextRun) {
  SetCountdown(0);
  Publish(Local("New/abc_New.FDB"), {Source(kRecordApp)});
  // Enough rows, each copied in a commit of its own, for the copy to last a while.
  testing_support::IsqlResult filled = testing_support::RunIsql(
      Local("abc.FDB"), "set term ^;\nexecute block as declare i integer = 3; begin while (i <= 40000) do begin "
                        "insert into CUSTOMER values (:i, 'customer ' || :i); i = i + 1; end end^\nset term ;^\n");
  ASSERT_EQ(filled.exitCode, 0) << filled.output;
  const std::uintmax_t delivered = std::filesystem::file_size(Local("New/abc_New.FDB"));

  // The copy is under way once the database lies archived and the delivered file, in its place, has grown.
  KillZelStartWhen([&] {
    std::error_code missing;
    return std::filesystem::file_size(Local("abc_Ing.FDB"), missing) > delivered && !missing && Archived().size() == 1;
  });

  // Killed with the delivered file half filled in the database's folder and the database only in Old.
  EXPECT_FALSE(std::filesystem::exists(Local("abc.FDB")));
  EXPECT_TRUE(std::filesystem::exists(Local("abc_Ing.FDB")));
  EXPECT_FALSE(std::filesystem::exists(Local("New/abc_New.FDB")));

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.started->database, "opened");
  EXPECT_FALSE(std::filesystem::exists(Local("abc_Ing.FDB")));
  EXPECT_FALSE(std::filesystem::exists(Local("New/abc_New.FDB")));
  EXPECT_EQ(Archived().size(), 1u);  // the archive went back and was archived again
  EXPECT_EQ(Column("select count(*) || ' ' || count(distinct ID) as ROWS_AND_KEYS from CUSTOMER", "ROWS_AND_KEYS"),
            std::vector<std::string>{"40000 40000"});
  EXPECT_EQ(Column("select NAME, CITY from CUSTOMER where ID in (1, 2, 40000) order by ID", "NAME"),
            (std::vector<std::string>{"山田 太郎", "Smith", "customer 40000"}));
  EXPECT_EQ(Column("select VERSION from SYSINFO", "VERSION"), std::vector<std::string>{"2"});
  EXPECT_EQ(Column("select mon$forced_writes as FORCED_WRITES from mon$database", "FORCED_WRITES"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(LogMessages(Local("DownLoadFileLog.txt")),
            (std::vector<std::string>{kStart, Starting(kRecordApp), kSuccess, kEnd}));
}

// A restructuring killed where the recovery by file names alone found nothing to do: between the first two
// renames (the database archived, the delivered file not yet taken), and inside the next start's way back
// (the database back, the delivered file not yet). The run is killed by dbrestructure_run at the step its
// plan records; ZelStart then finishes the run, downloads from the restructured file and starts the
// application.
class KilledRestructuring : public EmbeddedEndToEnd, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(KilledRestructuring, IsFinishedByZelStartWhichThenStartsTheApplication) {
  SetCountdown(0);
  Publish(Local("New/abc_New.FDB"), {Source(kRecordApp)});
  const auto& server = testing_support::Server();
  for (const std::string& step : GetParam()) {
    ProcessResult killed =
        testing_support::RunProcess({DBRESTRUCTURE_RUN_PATH, "", Local("abc.FDB"), server.user, server.password, step});
    ASSERT_TRUE(testing_support::WasKilled(killed)) << step << " was not reached:\n" << killed.output << killed.errors;
  }
  ASSERT_TRUE(std::filesystem::exists(Local("abc_Restructure.ini")));

  ZelStartRun run = RunZelStart();

  ExpectAutoLoginStart(run);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.started->database, "opened");
  EXPECT_FALSE(std::filesystem::exists(Local("abc_Restructure.ini")));
  EXPECT_FALSE(std::filesystem::exists(Local("abc_Ing.FDB")));
  EXPECT_FALSE(std::filesystem::exists(Local("New/abc_New.FDB")));
  EXPECT_EQ(Archived().size(), 1u);
  EXPECT_EQ(Column("select NAME, CITY from CUSTOMER order by ID", "NAME"), (std::vector<std::string>{"山田 太郎", "Smith"}));
  EXPECT_EQ(Column("select NAME, CITY from CUSTOMER order by ID", "CITY"), (std::vector<std::string>{"unknown", "unknown"}));
  EXPECT_EQ(Column("select VERSION from SYSINFO", "VERSION"), std::vector<std::string>{"2"});
  EXPECT_EQ(Column("select mon$forced_writes as FORCED_WRITES from mon$database", "FORCED_WRITES"),
            std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(, KilledRestructuring,
                         testing::Values(std::vector<std::string>{"Archived"},
                                         std::vector<std::string>{"Filling", "ArchiveBack"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.size() == 1 ? "BetweenTheFirstTwoRenames" : "DuringTheNextStartsWayBack";
                         });

#ifdef _WIN32
// ZelConf.exe clicked as a user clicks it: its button starts the program file ZelStart.exe beside it through the
// shell, with the argument of the menu. record_app stands in for ZelStart and writes down how it was started.
// Windows only: another process's button is clicked through the window messages of Win32; on Linux
// zelconf_main_test clicks the button of the window in its own process.
TEST(ZelConfProgram, ItsButtonStartsZelStartBesideItWithTheMenuArgument) {
  TempDir folder, workingFolder;
  const std::string zelConf = std::filesystem::path(ZELCONF_PATH).filename().string();
  std::filesystem::copy_file(FromUnixPath(ZELCONF_PATH), folder.File(zelConf));
  std::filesystem::copy_file(FromUnixPath(RECORD_APP_PATH), folder.File(kZelStart));
  ChildProcess zelConfRun({folder.File(zelConf)}, workingFolder.Path());

  ASSERT_TRUE(testing_support::ClickButtonOfProcess(zelConfRun.Pid(), "設定を行う", 60)) << "ZelConf showed no button";

  auto started = testing_support::WaitForStartedRecord(folder.Path(), 60);
  ASSERT_TRUE(started) << "ZelConf started nothing";
  EXPECT_EQ(started->arguments, std::vector<std::string>{"this_is_auto_start"});
  EXPECT_EQ(started->workingFolder, workingFolder.Path());
  EXPECT_TRUE(zelConfRun.Running()) << "ZelConf stays open for another click";
}
#endif

}  // namespace
