// Speed of DownloadAll (without its pauses) from "dsoft" on the private server into verified files, against
// a plain isc_get_segment loop of the client library that writes the same BLOB into a file; and the peak
// resident memory while DownloadAll fetches a 1 GiB file. Run under scripts/with-firebird.
#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <stdexcept>

#include "bench/bench_support.h"
#include "platform/crypto/signature.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "tests/support/firebird.h"
#include "zelpublish/publish.h"
#include "zelstart/engine/filedigest.h"

namespace {

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;
constexpr int kRounds = 3;

// A file of pseudo-random bytes, written in blocks so that the benchmark itself stays small.
void WriteSourceFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(1);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t written = 0; written < kFileSize; written += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

void Check(const ISC_STATUS* status, const char* call) {
  if (status[0] != 1 || status[1] == 0) return;
  char message[512];
  const ISC_STATUS* vector = status;
  fb_interpret(message, sizeof message, &vector);
  throw std::runtime_error(std::string(call) + ": " + message);
}

// The reference: every BLOB of "dsoft" read with isc_get_segment into one buffer and written to a file, by the
// client library alone on an attachment of its own.
void PlainSegmentLoop(const testing_support::TestDatabase& database, const std::string& folder) {
  ISC_STATUS_ARRAY status;
  std::string dpb(1, isc_dpb_version1);
  auto add = [&dpb](char tag, const std::string& value) {
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  add(isc_dpb_user_name, testing_support::Server().user);
  add(isc_dpb_password, testing_support::Server().password);
  add(isc_dpb_lc_ctype, "UTF8");
  isc_db_handle attachment = 0;
  isc_attach_database(status, 0, database.ConnectionString().c_str(), &attachment, static_cast<short>(dpb.size()),
                      dpb.data());
  Check(status, "isc_attach_database");
  isc_tr_handle transaction = 0;
  isc_start_transaction(status, &transaction, 1, &attachment, 0, nullptr);
  Check(status, "isc_start_transaction");
  isc_stmt_handle statement = 0;
  isc_dsql_allocate_statement(status, &attachment, &statement);
  Check(status, "isc_dsql_allocate_statement");

  std::vector<char> descriptor(XSQLDA_LENGTH(2));
  XSQLDA* row = reinterpret_cast<XSQLDA*>(descriptor.data());
  row->version = SQLDA_VERSION1;
  row->sqln = 2;
  isc_dsql_prepare(status, &transaction, &statement, 0, "SELECT \"ファイル名\", \"ファイル本体\" FROM dsoft",
                   SQL_DIALECT_V6, row);
  Check(status, "isc_dsql_prepare");
  std::vector<char> name(static_cast<std::size_t>(row->sqlvar[0].sqllen) + 2);
  ISC_QUAD id{};
  short nameNull = 0, bodyNull = 0;
  row->sqlvar[0].sqltype = SQL_VARYING + 1;
  row->sqlvar[0].sqldata = name.data();
  row->sqlvar[0].sqlind = &nameNull;
  row->sqlvar[1].sqldata = reinterpret_cast<char*>(&id);
  row->sqlvar[1].sqlind = &bodyNull;
  isc_dsql_execute(status, &transaction, &statement, SQL_DIALECT_V6, nullptr);
  Check(status, "isc_dsql_execute");

  std::vector<char> segment(65535);
  while (isc_dsql_fetch(status, &statement, SQL_DIALECT_V6, row) == 0) {
    short length = 0;
    std::memcpy(&length, name.data(), sizeof length);
    std::FILE* file = std::fopen((folder + "/" + std::string(name.data() + 2, length)).c_str(), "wb");
    isc_blob_handle blob = 0;
    isc_open_blob2(status, &attachment, &transaction, &blob, &id, 0, nullptr);
    Check(status, "isc_open_blob2");
    for (;;) {
      unsigned short actual = 0;
      const ISC_STATUS result = isc_get_segment(status, &blob, &actual, static_cast<unsigned short>(segment.size()),
                                                segment.data());
      if (result == isc_segstr_eof) break;
      if (result != isc_segment) Check(status, "isc_get_segment");
      std::fwrite(segment.data(), 1, actual, file);
    }
    isc_close_blob(status, &blob);
    Check(status, "isc_close_blob");
    std::fclose(file);
  }
  Check(status, "isc_dsql_fetch");
  isc_dsql_free_statement(status, &statement, DSQL_drop);
  isc_commit_transaction(status, &transaction);
  isc_detach_database(status, &attachment);
}

struct Figures {
  double ours = 0, reference = 0;  // MB/s, the best of the rounds
  long peakKiB = 0;
};

// DownloadAll of the 1 GiB file of "dsoft" into an empty folder, against the plain loop, round after round;
// nothing when the file did not come down whole or the engine reported a failure.
std::optional<Figures> Measure(bench::DownloadSetup& setup, bench::Folder& files, const std::string& expected) {
  DownloadEngine& engine = setup.Engine();
  Figures figures;
  for (int round = 0; round < kRounds; ++round) {
    files.Empty();
    figures.reference =
        std::max(figures.reference,
                 bench::MegabytesPerSecond(kFileSize, [&] { PlainSegmentLoop(setup.Database(), files.Path()); }));

    files.Empty();
    engine.SetMode(1);
    engine.SubFolder = files.Name();
    bench::ResetPeakResidentMemory();
    figures.ours = std::max(figures.ours, bench::MegabytesPerSecond(kFileSize, [&] { engine.DownloadAll(); }));
    figures.peakKiB = std::max(figures.peakKiB, bench::PeakResidentKiB());
    if (!setup.ReportedNothing() || engine.LastFilePath.empty() ||
        DigestsOfFile(files.File("big.bin"), false).md5 != expected) {
      return std::nullopt;
    }
  }
  return figures;
}

}  // namespace

int main() {
  bench::DownloadSetup setup;
  bench::Folder source("download_bench.source"), files("download_bench.files");

  std::string published = source.File("big.bin");
  WriteSourceFile(published);
  db::Connection& connection = setup.Connection();
  publish::PublishFiles(connection, {published}, std::nullopt);
  const std::string expected = DigestsOfFile(published, false).md5;

  setup.Engine().PauseMilliseconds = 0;
  const std::optional<Figures> unsigned_ = Measure(setup, files, expected);

  // Signed: the key beside the program, as ZelStart.pub lies beside ZelStart, and the number of the release list
  // the download accepts beside it too; both removed at the end.
  const crypto::KeyPair key = crypto::NewKeyPair();
  const std::string keyFile = os::ChangeFileExt(os::ProgramFilePath(), ".pub");
  const std::string acceptedFile = os::ChangeFileExt(os::ProgramFilePath(), ".release");
  os::DeleteFile(keyFile);
  os::DeleteFile(acceptedFile);
  os::CreateNewFile(keyFile, key.publicPem, false);
  publish::EnsureSignatureColumn(connection);
  publish::EnsureReleaseListTable(connection);
  publish::PublishFiles(connection, {published}, key.privatePem);
  const std::optional<Figures> signed_ = Measure(setup, files, expected);
  os::DeleteFile(keyFile);
  os::DeleteFile(acceptedFile);
  if (!unsigned_ || !signed_) {
    std::printf("download: the file was not downloaded\n");
    return 1;
  }

  std::printf("one file of 1 GiB, best of %d rounds, MB/s (target ratio >= 0.9, signatures checked); the reference "
              "writes the BLOB to a file unverified\n",
              kRounds);
  std::printf("peak resident memory during DownloadAll: %.1f MiB (target <= 64 MiB)\n",
              std::max(unsigned_->peakKiB, signed_->peakKiB) / 1024.0);
  std::printf("download unsigned: ours %.0f, reference %.0f, ratio %.2f\n", unsigned_->ours, unsigned_->reference,
              unsigned_->ours / unsigned_->reference);
  std::printf("download: ours %.0f, reference %.0f, ratio %.2f\n", signed_->ours, signed_->reference,
              signed_->ours / signed_->reference);
}
