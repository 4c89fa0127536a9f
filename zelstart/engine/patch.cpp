// Applying a patch: one zstd frame decoded with its base file as prefix, straight into the mapped result.
#include "zelstart/engine/patch.h"

// For ZSTD_d_stableOutBuffer, a parameter of the stable ZSTD_DCtx_setParameter that libzstd 1.5 has long kept.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/os.h"

namespace {

constexpr std::size_t kPieceSize = 1 << 20;
// The input the decoder is given at once, small enough for the digests to start on the result early.
constexpr std::size_t kDecodeSlice = 16 << 10;
// The frame header, which gives the result's size, is at most this long.
constexpr std::size_t kFrameHeaderMax = 18;

struct FreeDecoder {
  void operator()(ZSTD_DCtx* decoder) const { ZSTD_freeDCtx(decoder); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, FreeDecoder>;

void Check(std::size_t result) {
  if (ZSTD_isError(result)) throw PatchError("差分を展開できません: "_sj + ZSTD_getErrorName(result));
}

// The frame's first piece: at least its header, unless the frame is shorter.
std::size_t ReadHead(db::BlobReader& patch, std::vector<char>& input) {
  std::size_t have = 0;
  while (have < kFrameHeaderMax) {
    const std::size_t read = patch.Read(input.data() + have, input.size() - have);
    if (read == 0) break;
    have += read;
  }
  return have;
}

// The size of the result as the frame's header gives it, checked against `bound` before anything is written. A
// frame that does not give it is refused: the result is written into a file made of that size, which keeps the
// decoder from holding a window of the file's size, and a size a frame may declare freely must not decide how much
// of the disk it takes.
std::uint64_t ResultSize(const std::vector<char>& input, std::size_t have, ResultBound bound) {
  const unsigned long long size = ZSTD_getFrameContentSize(input.data(), have);
  if (size == ZSTD_CONTENTSIZE_ERROR) throw PatchError("差分の形式が正しくありません"_sj);
  if (size == ZSTD_CONTENTSIZE_UNKNOWN) throw PatchError("差分に結果のサイズがありません"_sj);
  const std::string sizes = ": "_sj + std::to_string(size) + "/" + std::to_string(bound.bytes);
  if (bound.exact && size != bound.bytes) throw PatchError("差分の結果のサイズが一致しません"_sj + sizes);
  if (size > bound.bytes) throw PatchError("差分の結果が大きすぎます"_sj + sizes);
  return size;
}

// A patch body read no further than its row's size: the first byte past it raises, so a row whose size lies
// cannot make the download read more than it counted on.
class BoundedBody : public db::BlobReader {
 public:
  BoundedBody(std::unique_ptr<db::BlobReader> body, std::uint64_t size) : body_(std::move(body)), left_(size) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    // One byte more than is left, which tells a longer body from one that ends where its row says.
    const std::size_t read = body_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, left_ + 1)));
    if (read > left_) throw PatchError("差分がパッチサイズより長くなっています"_sj);
    left_ -= read;
    return read;
  }

 private:
  std::unique_ptr<db::BlobReader> body_;
  std::uint64_t left_;
};

}  // namespace

std::optional<std::vector<PatchLink>> CheapestChain(const std::vector<PatchLink>& links, const std::string& from,
                                                     const std::string& to) {
  std::unordered_map<std::string_view, std::vector<const PatchLink*>> linksFrom;
  for (const PatchLink& link : links) {
    // A negative size, which only a damaged row has, would make a chain cheaper for every link it walks.
    if (link.size >= 0) linksFrom[link.baseMD5].push_back(&link);
  }
  // Dijkstra over the files by MD5: the cheapest known way to each, as the link that reaches it last.
  struct Reached {
    std::int64_t cost;
    const PatchLink* last;
  };
  std::unordered_map<std::string_view, Reached> reached{{from, {0, nullptr}}};
  using Next = std::pair<std::int64_t, std::string_view>;
  std::priority_queue<Next, std::vector<Next>, std::greater<>> frontier;
  frontier.push({0, from});
  while (!frontier.empty()) {
    const auto [cost, md5] = frontier.top();
    frontier.pop();
    if (cost > reached.at(md5).cost) continue;
    if (md5 == to) break;
    const auto outgoing = linksFrom.find(md5);
    if (outgoing == linksFrom.end()) continue;
    for (const PatchLink* link : outgoing->second) {
      auto [it, fresh] = reached.try_emplace(link->md5, Reached{cost + link->size, link});
      if (!fresh && cost + link->size >= it->second.cost) continue;
      it->second = {cost + link->size, link};
      frontier.push({cost + link->size, link->md5});
    }
  }
  if (!reached.contains(to)) return std::nullopt;
  std::vector<PatchLink> chain;
  for (const PatchLink* link = reached.at(to).last; link; link = reached.at(link->baseMD5).last) chain.push_back(*link);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::unique_ptr<db::BlobReader> OpenPatchBody(db::Query& query, const std::string& name, const PatchLink& link) {
  query.Close();
  query.SetSQL("SELECT " + db::QuotedIdentifier(dsoftpatch::kBodyColumn) + " FROM " + dsoftpatch::kTable + " WHERE " +
               db::QuotedIdentifier(dsoftpatch::kNameColumn) + " = :NAME AND " +
               db::QuotedIdentifier(dsoftpatch::kBaseMD5Column) + " = :BASE AND " +
               db::QuotedIdentifier(dsoftpatch::kMD5Column) + " = :MD5");
  query.ParamByName("NAME").SetAsString(name);
  query.ParamByName("BASE").SetAsString(link.baseMD5);
  query.ParamByName("MD5").SetAsString(link.md5);
  query.Open();
  if (query.Eof() || query.FieldAt(0).IsNull()) throw PatchError("差分の行がありません"_sj);
  return query.OpenBlob(dsoftpatch::kBodyColumn);
}

std::unique_ptr<db::BlobReader> ReadNoFurtherThan(std::unique_ptr<db::BlobReader> body, std::uint64_t size) {
  return std::make_unique<BoundedBody>(std::move(body), size);
}

FileDigests ApplyPatch(const std::string& base, db::BlobReader& patch, const std::string& output, ResultBound bound,
                       bool withSha256, const std::function<void(std::uint64_t read)>& onRead) {
  std::optional<os::MappedFile> baseFile;
  try {
    if (!base.empty()) baseFile.emplace(base);
  } catch (const os::FileError& error) {
    throw PatchError("差分の元のファイルが読めません\r"_sj + error.Message());
  }
  std::vector<char> input(kPieceSize);
  std::size_t have = ReadHead(patch, input);
  std::uint64_t read = have;
  os::MappedOutputFile result(output, ResultSize(input, have, bound));

  const Decoder decoder(ZSTD_createDCtx());
  if (!decoder) throw std::bad_alloc();
  Check(ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, dsoftpatch::kMaxWindowLog));
  // The whole result is one buffer that stays in place: the decoder then needs no window of its own.
  Check(ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_stableOutBuffer, 1));
  if (baseFile) Check(ZSTD_DCtx_refPrefix(decoder.get(), baseFile->Data(), baseFile->Size()));

  // Pieces are handed over only when the thread is free, so at most one waits: a depth of two lets the last one
  // be handed over without waiting, before the file goes to the disk.
  RunningDigests digests(withSha256, 2);
  ZSTD_outBuffer out{result.Data(), result.Size(), 0};
  std::size_t digested = 0;
  std::size_t remaining = 1;  // what the decoder still expects of the frame; 0 once it is complete
  while (have > 0) {
    for (std::size_t given = 0; given < have;) {
      if (remaining == 0) throw PatchError("差分の後に余分なデータがあります"_sj);
      // A slice of the input at a time: a small patch decodes into much of the result at once.
      ZSTD_inBuffer slice{input.data() + given, std::min(have - given, kDecodeSlice), 0};
      remaining = ZSTD_decompressStream(decoder.get(), &out, &slice);
      Check(remaining);
      given += slice.pos;
      // The digests take what is decoded whenever they are free, and the decoder never waits for them: the
      // decoding, and then the disk's writing of the result, run while the digests are still being taken.
      if (out.pos > digested && digests.Idle()) {
        digests.Add(result.ReadOnlyData() + digested, out.pos - digested);
        digested = out.pos;
      }
    }
    if (onRead) onRead(read);
    have = patch.Read(input.data(), input.size());
    read += have;
  }
  if (remaining != 0) throw PatchError("差分が途中で終わっています"_sj);
  // The digests go on with the rest while the disk takes the file.
  if (out.pos > digested) digests.Add(result.ReadOnlyData() + digested, out.pos - digested);
  result.Close();
  return digests.Finish();
}
