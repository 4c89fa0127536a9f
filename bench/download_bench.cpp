// Speed of DownloadAll (without its pauses) from "dsoft" on the private server into verified files, against
// a plain isc_get_segment loop that writes the same BLOB into a file over the same connection; and the peak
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

#include "bench/bench_support.h"
#include "platform/crypto/signature.h"
#include "platform/db/fbclient.h"
#include "platform/db/native.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "zelpublish/publish.h"
#include "zelstart/common.h"
#include "zelstart/dfile.h"
#include "zelstart/md5.h"
#include "zelstart/progress.h"

namespace {

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;
constexpr int kRounds = 2;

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

// The reference: every BLOB of "dsoft" read with isc_get_segment into one buffer and written to a file.
void PlainSegmentLoop(db::Connection& connection, const std::string& folder) {
  db::Connection::Handles& handles = db::Attached(connection);
  const db::FbClient& client = *handles.client;
  db::Statement select(handles, "SELECT \"ファイル名\", \"ファイル本体\" FROM dsoft");
  std::vector<char> segment(65535);
  for (const std::vector<db::Cell>& row : select.FetchAll({})) {
    std::FILE* file = std::fopen((folder + "/" + std::get<db::NativeText>(row[0].value).utf8).c_str(), "wb");
    isc_blob_handle blob = 0;
    ISC_QUAD id = *row[1].blob;
    db::Status opened(client);
    client.isc_open_blob2(opened.Vector(), &handles.attachment, &handles.transaction, &blob, &id, 0, nullptr);
    opened.Check("isc_open_blob2");
    for (;;) {
      unsigned short actual = 0;
      db::Status status(client);
      client.isc_get_segment(status.Vector(), &blob, &actual, static_cast<unsigned short>(segment.size()),
                             segment.data());
      if (status.Code() == isc_segstr_eof) break;
      if (status.Code() != isc_segment) status.Check("isc_get_segment");
      std::fwrite(segment.data(), 1, actual, file);
    }
    db::Status closed(client);
    client.isc_close_blob(closed.Vector(), &blob);
    std::fclose(file);
  }
}

struct Figures {
  double ours = 0, reference = 0;  // MB/s, the best of the rounds
  long peakKiB = 0;
};

// DownloadAll of the 1 GiB file of "dsoft" into an empty folder, against the plain loop, round after round;
// nothing when the file did not come down whole.
std::optional<Figures> Measure(db::Connection& connection, bench::Folder& files, const std::string& expected) {
  Figures figures;
  for (int round = 0; round < kRounds; ++round) {
    files.Empty();
    figures.reference = std::max(
        figures.reference, bench::MegabytesPerSecond(kFileSize, [&] { PlainSegmentLoop(connection, files.Path()); }));

    files.Empty();
    fDFile->SetMode(1);
    fDFile->SubFolder = files.Name();
    bench::ResetPeakResidentMemory();
    figures.ours = std::max(figures.ours, bench::MegabytesPerSecond(kFileSize, [&] { fDFile->DownloadAll(); }));
    figures.peakKiB = std::max(figures.peakKiB, bench::PeakResidentKiB());
    if (fDFile->LastFilePath.empty() || fMD5->MD5OfFile(files.File("big.bin")) != expected) return std::nullopt;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::Application application(argc, argv, "ZelStart");
  application.CreateForm(fCommon);
  application.CreateForm(fDFile);
  application.CreateForm(fMD5);
  application.CreateForm(fProgress);
  bench::Folder source("download_bench.source"), files("download_bench.files");
  testing_support::TestDatabase database(testing_support::Attachment::Server);

  std::string published = source.File("big.bin");
  WriteSourceFile(published);
  db::Connection& connection = fCommon->ZConnectionMain;
  database.Configure(connection);
  connection.AutoCommit = false;
  connection.Connect();
  publish::EnsureDistributionTable(connection);
  publish::PublishFiles(connection, {published}, std::nullopt);
  std::string expected = fMD5->MD5OfFile(published);

  fDFile->PauseMilliseconds = 0;
  const std::optional<Figures> unsigned_ = Measure(connection, files, expected);

  // Signed: the key beside the program, as ZelStart.pub lies beside ZelStart; removed at the end.
  const crypto::KeyPair key = crypto::NewKeyPair();
  const std::string keyFile = os::ChangeFileExt(os::ProgramFilePath(), ".pub");
  os::DeleteFile(keyFile);
  os::CreateNewFile(keyFile, key.publicPem, false);
  publish::EnsureSignatureColumn(connection);
  publish::PublishFiles(connection, {published}, key.privatePem);
  const std::optional<Figures> signed_ = Measure(connection, files, expected);
  os::DeleteFile(keyFile);
  if (!unsigned_ || !signed_) {
    std::printf("download: the file was not downloaded\n");
    return 1;
  }

  std::printf("one file of 1 GiB, best of %d rounds, MB/s (target ratio >= 0.8, signatures checked); the reference "
              "writes the BLOB to a file unverified\n",
              kRounds);
  std::printf("peak resident memory during DownloadAll: %.1f MiB (target <= 64 MiB)\n",
              std::max(unsigned_->peakKiB, signed_->peakKiB) / 1024.0);
  std::printf("download unsigned: ours %.0f, reference %.0f, ratio %.2f\n", unsigned_->ours, unsigned_->reference,
              unsigned_->ours / unsigned_->reference);
  std::printf("download: ours %.0f, reference %.0f, ratio %.2f\n", signed_->ours, signed_->reference,
              signed_->ours / signed_->reference);
}
