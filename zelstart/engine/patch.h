// Patches of program files: the table "dsoft_patch" beside "dsoft", and the application of one patch, a zstd
// frame whose prefix is the file it applies to. ZelPublish makes them; the download walks chains of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/filedigest.h"

namespace dsoftpatch {

inline constexpr const char* kTable = "dsoft_patch";
inline const std::string kNameColumn = "ファイル名"_sj;       // as in "dsoft"
inline const std::string kBaseMD5Column = "元MD5"_sj;         // the MD5 of the file it applies to; "" for none
inline constexpr const char* kMD5Column = "MD5";               // the MD5 of the file it makes
inline const std::string kSizeColumn = "パッチサイズ"_sj;      // bytes of the body
inline const std::string kBodyColumn = "パッチ本体"_sj;        // one zstd frame

// The largest window a patch may ask for: zstd's own limit, which covers a base and a result of 2 GiB.
inline constexpr int kMaxWindowLog = 31;

}  // namespace dsoftpatch

// A row of "dsoft_patch" without its body: from the file of one MD5 to the file of another, at a cost in bytes.
struct PatchLink {
  std::string baseMD5, md5;
  std::int64_t size;
};

// The links that lead from the file `from` to the file `to` at the least total size, in the order they apply;
// nullopt when none do. The links are indexed by their base once, so the search grows with the links about linearly.
std::optional<std::vector<PatchLink>> CheapestChain(const std::vector<PatchLink>& links, const std::string& from,
                                                     const std::string& to);

// A patch that cannot be applied: the frame does not decode, its result is not of the size allowed, its body is
// longer than its row says, or its base cannot be read. The message says why.
class PatchError : public text::Exception {
 public:
  using text::Exception::Exception;
};

// The body of the patch of the file `name` that `link` names, read through `query`, which must stay open and on
// its row meanwhile. Raises PatchError when the row is gone.
std::unique_ptr<db::BlobReader> OpenPatchBody(db::Query& query, const std::string& name, const PatchLink& link);

// `body` read no further than `size` bytes: the first byte past them raises PatchError. A workstation reads a patch
// so, no further than its row's size, by which it chose the chain.
std::unique_ptr<db::BlobReader> ReadNoFurtherThan(std::unique_ptr<db::BlobReader> body, std::uint64_t size);

// The size the result of a patch may have: exactly `bytes`, or, when not `exact`, at most.
struct ResultBound {
  std::uint64_t bytes;
  bool exact;
};

// Applies the frame read from `patch` to the file `base` (empty: a plain frame, which is the whole file) and
// writes the result into `output`, created anew. A frame whose header does not give a size within `bound` is
// refused before `output` is made. The base is mapped, not read into memory, and the result is written through
// a mapping of its own, so memory stays small whatever the file's size. Returns the digests of the result, taken
// just behind the decoder (the SHA-256 when `withSha256`). `onRead` is told the frame's bytes read so far, after
// each piece. Raises PatchError; os::FileError when `output` cannot be written.
FileDigests ApplyPatch(const std::string& base, db::BlobReader& patch, const std::string& output, ResultBound bound,
                       bool withSha256, const std::function<void(std::uint64_t read)>& onRead = {});
