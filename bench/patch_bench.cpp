// Patches of a program file: the size of the patch ZelPublish makes for the next version of a 100 MiB file, the
// time DownloadAll takes to bring a workstation from one version to the next through it, against the whole
// download of the next version, the peak memory of ApplyPatch on a 1 GiB file (anonymous, and pages of its mapped
// files), the time of the cheapest-chain search over 100,000 patch rows, and the patches between real builds of
// ZelStart against the zstd command line's. Run by scripts/bench, which makes those builds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "zelpublish/patches.h"
#include "zelpublish/patchmaker.h"
#include "zelpublish/publish.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/localfile.h"
#include "zelstart/engine/patch.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kRounds = 5;
const std::string kFileName = "program.bin";

// A file and how its next version differs from it: replacements of 1 to 4 KiB, and insertions and deletions of
// 64 KiB, at places drawn at random.
struct Release {
  std::uint64_t size;
  int replacements, insertions, deletions;
};
constexpr Release kPublished{100 * kMiB, 200, 20, 20};
// The same kinds of edits, ten times as many.
constexpr Release kLarge{1024 * kMiB, 2000, 200, 200};
constexpr std::size_t kMinReplaced = 1024, kMaxReplaced = 4096, kMoved = 64 * 1024;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Bytes that look like machine code rather than noise: a fixed vocabulary of short instruction-like byte strings
// and of phrases made of them, the first ones drawn more often, with address-like operands and zero padding to
// 16 bytes between functions. zstd -3 shrinks it to about 37%, as it shrinks program files (cmake's to 41%).
// Noise would not do: every inserted byte would cost a byte of the patch, and the patch maker would meet none of
// the many short false matches that real code offers it.
class ProgramLikeBytes {
 public:
  explicit ProgramLikeBytes(std::uint64_t seed) : random_(seed) {
    std::mt19937_64 fixed(1);  // the same vocabulary for every stream, as one compiler's code shares it
    words_.resize(kWords);
    for (std::string& word : words_) {
      word.resize(1 + fixed() % 7);
      for (char& byte : word) byte = static_cast<char>(fixed());
    }
    phrases_.resize(kPhrases);
    for (std::string& phrase : phrases_) {
      for (auto words = 2 + fixed() % 10; words > 0; --words) phrase += words_[Skewed(fixed(), kWords)];
    }
  }

  // Appends the next `size` bytes of the stream to `out`.
  void Append(std::string& out, std::size_t size) {
    const std::size_t end = out.size() + size;
    while (out.size() < end) {
      const std::uint64_t draw = random_();
      out += (draw >> 40) % 4 == 0 ? phrases_[Skewed(draw, kPhrases)] : words_[Skewed(draw, kWords)];
      if ((draw >> 24) % 4 == 0) {
        const std::uint32_t address = 0x00400000 + static_cast<std::uint32_t>((draw >> 28) & 0xFFFF);
        out.append(reinterpret_cast<const char*>(&address), sizeof address);
      }
      if ((draw >> 44) % 128 == 0) out.append(16 - out.size() % 16, '\0');
    }
    out.resize(end);
  }

 private:
  static constexpr std::size_t kWords = 4096, kPhrases = 4096;
  // An index below `count` from the low 24 bits of `draw`: the product of two uniform draws favours the first
  // entries, as a few instructions and idioms dominate code.
  static std::size_t Skewed(std::uint64_t draw, std::size_t count) {
    return static_cast<std::size_t>(((draw & 0xFFF) * ((draw >> 12) & 0xFFF) >> 12) * count >> 12);
  }

  std::mt19937_64 random_;
  std::vector<std::string> words_, phrases_;
};

void WriteBytes(std::ofstream& out, const std::string& bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFirstVersion(const std::string& path, std::uint64_t size, ProgramLikeBytes& content) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  for (std::uint64_t written = 0; written < size; written += block.size()) {
    block.clear();
    content.Append(block, static_cast<std::size_t>(std::min<std::uint64_t>(kMiB, size - written)));
    WriteBytes(out, block);
  }
  if (!out) Fail("cannot write " + path);
}

struct Edit {
  enum class Kind { Replace, Insert, Delete } kind;
  std::uint64_t at;  // in the first version
  std::size_t length;
};

// The edits of `release`, in the order of their places.
std::vector<Edit> DrawEdits(const Release& release, std::mt19937_64& random) {
  std::vector<Edit> edits;
  auto at = [&] { return random() % (release.size - kMoved); };
  for (int i = 0; i < release.replacements; ++i) {
    edits.push_back({Edit::Kind::Replace, at(), kMinReplaced + random() % (kMaxReplaced - kMinReplaced + 1)});
  }
  for (int i = 0; i < release.insertions; ++i) edits.push_back({Edit::Kind::Insert, at(), kMoved});
  for (int i = 0; i < release.deletions; ++i) edits.push_back({Edit::Kind::Delete, at(), kMoved});
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  return edits;
}

// Copies `length` bytes from `in` to `out`, or skips them when `out` is null; stops at the end of `in`.
void Pass(std::ifstream& in, std::ofstream* out, std::uint64_t length) {
  std::string block;
  while (length > 0 && in) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kMiB, length)));
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (out) WriteBytes(*out, block);
    length -= block.size();
  }
}

// Writes the next version of the file at `first`: the first with the edits of `release`, their new bytes from
// `content`. An edit that falls into the bytes of the one before starts where that one ends.
void WriteNextVersion(const std::string& first, const std::string& next, const Release& release,
                      ProgramLikeBytes& content, std::mt19937_64& random) {
  std::ifstream in(first, std::ios::binary);
  std::ofstream out(next, std::ios::binary);
  std::uint64_t position = 0;
  std::string fresh;
  for (const Edit& edit : DrawEdits(release, random)) {
    const std::uint64_t at = std::max(edit.at, position);
    Pass(in, &out, at - position);
    position = at;
    if (edit.kind != Edit::Kind::Insert) {
      Pass(in, nullptr, edit.length);
      position += edit.length;
    }
    if (edit.kind != Edit::Kind::Delete) {
      fresh.clear();
      content.Append(fresh, edit.length);
      WriteBytes(out, fresh);
    }
  }
  Pass(in, &out, release.size - position);
  if (!in || !out) Fail("cannot write " + next);
}

void WriteVersions(const std::string& first, const std::string& next, const Release& release) {
  ProgramLikeBytes content(2);
  std::mt19937_64 random(3);
  WriteFirstVersion(first, release.size, content);
  WriteNextVersion(first, next, release, content, random);
}

// Makes the patch from `first` to `next` with the zstd command line at `level`, the independent maker of the same
// kind of frame (the first version as its prefix, long-distance matching), and returns its seconds.
double MakeZstdPatch(int level, const std::string& first, const std::string& next, const std::string& patch) {
  // -qq: without the notes on its parameters that level 19 prints.
  std::string command = "zstd -qq -f -" + std::to_string(level) + " --long=31 --patch-from=";
  command += first;
  command += " ";
  command += next;
  command += " -o ";
  command += patch;
  return bench::Seconds([&] {
    if (std::system(command.c_str()) != 0) Fail(command + " failed");
  });
}

// The memory of the process, in KiB, when ApplyPatch starts and at its peak: the anonymous part, the pages of
// mapped files, and the whole resident memory (VmHWM, which counts both).
struct MemoryKiB {
  long anonymousStart, anonymousPeak, fileStart, filePeak, residentPeak;
};

// The memory of ApplyPatch turning the 1 GiB first version into the next. The zstd
// command line makes the patch, independently of ZelPublish; it is stored as a BLOB of a table of its own and read
// back through db::Query::OpenBlob, as the download reads it.
MemoryKiB LargePatchMemory(bench::DownloadSetup& setup, const bench::Folder& folder) {
  const std::string first = folder.File("first.bin"), next = folder.File("next.bin"), patch = folder.File("patch.zst");
  WriteVersions(first, next, kLarge);
  MakeZstdPatch(3, first, next, patch);
  const FileDigests expected = DigestsOfFile(next, false);
  fs::remove(next);

  db::Connection& connection = setup.Connection();
  setup.Database().Isql("CREATE TABLE patch_frame (body BLOB SUB_TYPE 0);\ncommit;");
  db::Query store(connection);
  store.SetSQL("INSERT INTO patch_frame (body) VALUES (:BODY)");
  store.ParamByName("BODY").SetValue(db::Bytes{os::ReadWholeFile(patch)});
  store.ExecSQL();
  store.ParamByName("BODY").Clear();
  connection.Commit();

  db::Query frame(connection);
  frame.SetSQL("SELECT body FROM patch_frame");
  frame.Open();
  const std::unique_ptr<db::BlobReader> reader = frame.OpenBlob("BODY");
  bench::ResetPeakResidentMemory();
  bench::SampledPeak anonymous("RssAnon:"), file("RssFile:");
  const FileDigests result = ApplyPatch(first, *reader, folder.File("applied.bin"), {expected.size, true}, false);
  const MemoryKiB kib{anonymous.StartKiB(), anonymous.StopKiB(), file.StartKiB(), file.StopKiB(),
                      bench::PeakResidentKiB()};
  if (result.md5 != expected.md5) Fail("ApplyPatch made a file other than the next version");
  return kib;
}

// A file as the workstation holds it after a download, kept aside to be put back with its date-time and the MD5
// the download left with it.
class KeptFile {
 public:
  KeptFile(const std::string& path, const std::string& copy, std::string md5)
      : copy_(copy), time_(fs::last_write_time(path)), md5_(std::move(md5)) {
    fs::copy_file(path, copy_, fs::copy_options::overwrite_existing);
  }
  void PutBack(const std::string& path) const {
    fs::copy_file(copy_, path, fs::copy_options::overwrite_existing);
    fs::last_write_time(path, time_);
    TagFileMD5(path, md5_);
  }

 private:
  std::string copy_;
  fs::file_time_type time_;
  std::string md5_;
};

// The stored MD5 of the file's row of "dsoft".
std::string RowMD5(db::Connection& connection) {
  for (const publish::PublishedRow& row : publish::ListRows(connection)) {
    if (row.name == kFileName) return row.md5;
  }
  Fail("no row of " + kFileName);
}

std::string Quoted(const std::string& value) {
  std::string quoted = "'";
  quoted += value;
  quoted += "'";
  return quoted;
}

// The stored size of the patch from the first version to the next.
std::uint64_t PatchBytes(const testing_support::TestDatabase& database, const std::string& fromMD5,
                         const std::string& toMD5) {
  std::string select = "SELECT ";
  select += db::QuotedIdentifier(text::ToUtf8(dsoftpatch::kSizeColumn));
  select += " FROM ";
  select += dsoftpatch::kTable;
  select += " WHERE ";
  select += db::QuotedIdentifier(text::ToUtf8(dsoftpatch::kNameColumn));
  select += " = ";
  select += Quoted(kFileName);
  select += " AND ";
  select += db::QuotedIdentifier(text::ToUtf8(dsoftpatch::kBaseMD5Column));
  select += " = ";
  select += Quoted(fromMD5);
  select += " AND ";
  select += db::QuotedIdentifier(dsoftpatch::kMD5Column);
  select += " = ";
  select += Quoted(toMD5);
  return std::stoull(database.Scalar(select));
}

struct Update {
  double seconds = 0;           // the best of the rounds
  std::uint64_t bytesRead = 0;  // the bodies DownloadAll read
};

// DownloadAll from the first version in the workstation's folder to the next, round after round.
Update TimeUpdate(bench::DownloadSetup& setup, const bench::Folder& station, const KeptFile& firstVersion,
                  const std::string& expected) {
  DownloadEngine& engine = setup.Engine();
  Update update;
  for (int round = 0; round < kRounds; ++round) {
    firstVersion.PutBack(station.File(kFileName));
    // Nothing of the round before, or of putting the file back, left for the disk to write while the update runs.
    sync();
    const double seconds = bench::Seconds([&] { engine.DownloadAll(); });
    if (!setup.ReportedNothing() || engine.LastFilePath.empty() ||
        DigestsOfFile(station.File(kFileName), false).md5 != expected) {
      Fail("DownloadAll did not bring the next version");
    }
    update.seconds = round == 0 ? seconds : std::min(update.seconds, seconds);
    update.bytesRead = engine.BytesRead;
  }
  return update;
}

// Publishes the file as ZelPublish does by default, with the patches from the file it replaces; its seconds.
double TimedPublish(db::Connection& connection, const std::string& path) {
  return bench::Seconds([&] { publish::PublishFiles(connection, {path}, std::nullopt, publish::PatchGoal::FewestBytes); });
}

void DeletePatches(const testing_support::TestDatabase& database) {
  std::string sql = "DELETE FROM ";
  sql += dsoftpatch::kTable;
  sql += ";\ncommit;";
  database.Isql(sql);
}

// The rows of a long history: 20,000 releases after the first five, each with patches from the five before it, as
// ZelPublish keeps them, dearer the further they reach: 100,000 rows.
constexpr int kPatchesPerRelease = 5, kReleases = kPatchesPerRelease + 20000;
std::vector<PatchLink> LongHistory() {
  std::vector<PatchLink> links;
  for (int release = kPatchesPerRelease; release < kReleases; ++release) {
    for (int back = 1; back <= kPatchesPerRelease; ++back) {
      links.push_back({std::to_string(release - back), std::to_string(release), 1000 + 700 * back});
    }
  }
  return links;
}

// The best time of CheapestChain from the first release to the last, through the whole history.
double ChainSearchSeconds(const std::vector<PatchLink>& links) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::optional<std::vector<PatchLink>> chain;
    const double seconds = bench::Seconds([&] { chain = CheapestChain(links, "0", std::to_string(kReleases - 1)); });
    if (!chain) Fail("CheapestChain found no chain through the history");
    best = round == 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

// A patch between two builds of a real program, by ZelPublish's maker for each goal and by the zstd command line at
// its highest level.
struct RealPatch {
  std::string from, to;  // the builds' commits
  std::uint64_t fileBytes = 0, fewestBytes = 0, fastBytes = 0, zstdBytes = 0;
  double fewestSeconds = 0, fastSeconds = 0, zstdSeconds = 0;
};

// The builds of ZelStart that scripts/bench makes at fixed commits of this repository, in the folder
// PATCH_BENCH_RELEASES, each named "<order>-<commit>": the first is the release a workstation holds.
std::vector<fs::path> ReleaseBuilds() {
  const char* folder = std::getenv("PATCH_BENCH_RELEASES");
  if (!folder) Fail("PATCH_BENCH_RELEASES names no folder of builds: the benchmark runs from scripts/bench");
  std::vector<fs::path> builds;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) builds.push_back(entry.path());
  }
  std::sort(builds.begin(), builds.end());
  if (builds.size() < 2) Fail(std::string("fewer than two builds in ") + folder);
  return builds;
}

std::string CommitOf(const fs::path& build) {
  const std::string name = build.filename().string();
  return name.substr(name.find('-') + 1);
}

// The patch from the first build to each later one.
std::vector<RealPatch> MeasureRealPatches() {
  const std::vector<fs::path> builds = ReleaseBuilds();
  bench::Folder folder("patch_bench.real");
  const std::string patch = folder.File("patch");
  std::vector<RealPatch> patches;
  for (std::size_t k = 1; k < builds.size(); ++k) {
    const std::string from = builds.front().string(), to = builds[k].string();
    RealPatch real{CommitOf(builds.front()), CommitOf(builds[k])};
    real.fileBytes = fs::file_size(to);
    real.fewestSeconds = bench::Seconds(
        [&] { real.fewestBytes = publish::MakePatch(from, to, patch, publish::PatchGoal::FewestBytes); });
    real.fastSeconds =
        bench::Seconds([&] { real.fastBytes = publish::MakePatch(from, to, patch, publish::PatchGoal::Speed); });
    real.zstdSeconds = MakeZstdPatch(19, from, to, patch);
    real.zstdBytes = fs::file_size(patch);
    patches.push_back(real);
  }
  return patches;
}

struct Figures {
  double publishFirstSeconds = 0, publishNextSeconds = 0, makerSeconds = 0, zstdSeconds = 0;
  std::uint64_t patchBytes = 0, makerPatchBytes = 0, zstdPatchBytes = 0;
  Update ours, whole;
  MemoryKiB large{};
  std::size_t chainRows = 0;
  double chainSeconds = 0;
  std::vector<RealPatch> real;
};

// The 100 MiB file: both versions published in turn, the workstation given the first by DownloadAll and then
// brought to the next through the patch, and again with no patch to take.
void MeasureUpdate(bench::DownloadSetup& setup, Figures& figures) {
  db::Connection& connection = setup.Connection();
  DownloadEngine& engine = setup.Engine();
  bench::Folder first("patch_bench.first"), next("patch_bench.next"), station("patch_bench.station");
  WriteVersions(first.File(kFileName), next.File(kFileName), kPublished);
  // The versions have one size, so the date-time tells the workstation that the file changed.
  fs::last_write_time(first.File(kFileName), fs::last_write_time(first.File(kFileName)) - std::chrono::hours(1));

  // The patch made alone, by ZelPublish's maker and by the zstd command line.
  const std::string madePatch = first.File("made.patch"), zstdPatch = first.File("zstd.patch");
  figures.makerSeconds = bench::Seconds(
      [&] { figures.makerPatchBytes = publish::MakePatch(first.File(kFileName), next.File(kFileName), madePatch,
                                                      publish::PatchGoal::FewestBytes); });
  figures.zstdSeconds = MakeZstdPatch(3, first.File(kFileName), next.File(kFileName), zstdPatch);
  figures.zstdPatchBytes = fs::file_size(zstdPatch);

  publish::EnsurePatchTable(connection);
  figures.publishFirstSeconds = TimedPublish(connection, first.File(kFileName));
  const std::string firstMD5 = RowMD5(connection);
  engine.SubFolder = station.Name();
  engine.DownloadAll();
  if (!setup.ReportedNothing() || engine.LastFilePath.empty()) Fail("DownloadAll did not bring the first version");
  const KeptFile firstVersion(station.File(kFileName), first.File("kept.bin"), firstMD5);

  figures.publishNextSeconds = TimedPublish(connection, next.File(kFileName));
  const std::string nextMD5 = RowMD5(connection);
  figures.patchBytes = PatchBytes(setup.Database(), firstMD5, nextMD5);

  figures.ours = TimeUpdate(setup, station, firstVersion, nextMD5);
  // The reference: the same update when there is no patch to take, the whole next version downloaded.
  DeletePatches(setup.Database());
  figures.whole = TimeUpdate(setup, station, firstVersion, nextMD5);
}

// The figures, the three of the targets last.
void Print(const Figures& figures) {
  const double size = static_cast<double>(kPublished.size);
  auto percent = [size](std::uint64_t bytes) { return 100.0 * static_cast<double>(bytes) / size; };
  std::printf(
      "publish of %s (%.0f MiB), ZelPublish in-process: first version %.2f s, next version with its "
      "patches %.2f s\n",
      kFileName.c_str(), size / kMiB, figures.publishFirstSeconds, figures.publishNextSeconds);
  std::printf(
      "the patch made alone: ZelPublish's maker %.2f s, %.2f%% of the file; zstd -3 --long=31 --patch-from "
      "%.2f s, %.2f%%\n",
      figures.makerSeconds, percent(figures.makerPatchBytes), figures.zstdSeconds, percent(figures.zstdPatchBytes));
  std::printf("update from the first version, best of %d rounds: ours read %llu bytes, whole %llu\n", kRounds,
              static_cast<unsigned long long>(figures.ours.bytesRead),
              static_cast<unsigned long long>(figures.whole.bytesRead));
  std::printf("ApplyPatch at 1 GiB, patch by zstd read from a BLOB: the process held %.1f MiB anonymous and %.1f MiB "
              "of mapped files before\n",
              figures.large.anonymousStart / 1024.0, figures.large.fileStart / 1024.0);
  std::printf("ApplyPatch at 1 GiB: peak resident %.0f MiB, of which pages of the mapped base and result, which the "
              "system may drop, %.0f MiB at most\n",
              figures.large.residentPeak / 1024.0, figures.large.filePeak / 1024.0);
  std::printf("chain search over %zu patch rows, first release to last, best of %d rounds: %.1f ms\n",
              figures.chainRows, kRounds, figures.chainSeconds * 1000);
  for (const RealPatch& real : figures.real) {
    auto share = [&real](std::uint64_t bytes) { return 100.0 * static_cast<double>(bytes) / real.fileBytes; };
    std::printf(
        "ZelStart in Release, %s to %s (%.1f MB): ZelPublish's maker %.1f s, %.2f%%; with --fast-patch %.1f s, "
        "%.2f%%; zstd -19 --long=31 --patch-from %.1f s, %.2f%%\n",
        real.from.c_str(), real.to.c_str(), real.fileBytes / 1e6, real.fewestSeconds, share(real.fewestBytes),
        real.fastSeconds, share(real.fastBytes), real.zstdSeconds, share(real.zstdBytes));
  }
  std::printf("targets: patch size <= 3%%, update ratio >= 5, memory <= 64 MiB, real patches <= zstd -19's\n");
  std::printf("patch size: %.2f%% of the file\n", percent(figures.patchBytes));
  std::printf("patch update: ours %.2f s, whole %.2f s, ratio %.1f\n", figures.ours.seconds, figures.whole.seconds,
              figures.whole.seconds / figures.ours.seconds);
  std::printf("patch memory: %.1f MiB anonymous at 1 GiB\n", figures.large.anonymousPeak / 1024.0);
  for (const RealPatch& real : figures.real) {
    std::printf("real patch %s to %s: ours %llu bytes, zstd -19 --long=31 %llu, ratio %.3f\n", real.from.c_str(),
                real.to.c_str(), static_cast<unsigned long long>(real.fewestBytes),
                static_cast<unsigned long long>(real.zstdBytes),
                static_cast<double>(real.fewestBytes) / static_cast<double>(real.zstdBytes));
  }
}

// Measures and prints the figures; leaves no file behind.
void Measure() {
  bench::DownloadSetup setup;
  setup.Engine().PauseMilliseconds = 0;
  setup.Engine().SetMode(1);
  Figures figures;
  // First, while the process holds little: the 100 MiB run leaves freed memory the allocator may keep.
  {
    bench::Folder large("patch_bench.large");
    figures.large = LargePatchMemory(setup, large);
  }
  MeasureUpdate(setup, figures);
  const std::vector<PatchLink> history = LongHistory();
  figures.chainRows = history.size();
  figures.chainSeconds = ChainSearchSeconds(history);
  figures.real = MeasureRealPatches();
  Print(figures);
}

}  // namespace

int main() {
  try {
    Measure();
  } catch (const text::Exception& failure) {
    std::printf("patch: %s\n", text::ToUtf8(failure.Message()).c_str());
    return 1;
  } catch (const std::exception& failure) {
    std::printf("patch: %s\n", failure.what());
    return 1;
  }
}
