// Patches made with libzstd as its command line's --patch-from makes them, the base file mapped.
#define ZSTD_STATIC_LINKING_ONLY  // for ZSTD_c_stableInBuffer: the mapped file is compressed in place, not copied
#include "zelpublish/patchmaker.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/patch.h"

namespace publish {

namespace {

// Chosen by measurement on real programs: ZelStart built in Release at one commit and at the next (22 MB), and
// ten commits on (20 MB). Level 19 makes patches a fifth to a quarter smaller than level 12 (1.79% of the file
// against 2.25%, and 15.7% against 21.2%), in about a minute per 100 MB against two seconds; level 17 takes as long
// for less, level 15 gains next to nothing. Level 12 stays for the publisher who cannot wait.
int LevelFor(PatchGoal goal) { return goal == PatchGoal::FewestBytes ? 19 : 12; }

// Level 19's match finder is a binary tree that reaches 2^(chainLog - 1) bytes back, 8 MB at zstd's own setting for
// large inputs: a base further back is found only by long-distance matching, whose matches are coarser. A tree across
// the window, up to 64 MB, made the patches of the programs above 2 to 3% smaller again (1.73% and 15.3%, both below
// `zstd -19 --long=31 --patch-from`), for a third more time and about 400 MB of the publisher's memory.
constexpr int kLargestChainLog = 26, kLargestHashLog = 25;

struct ContextFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// A window larger than the larger file, as zstd's own --patch-from picks it: a part that moved little in the new
// file is still within reach of its place in the base.
int WindowLogFor(std::uint64_t largest) {
  return std::clamp(static_cast<int>(std::bit_width(largest)), ZSTD_cParam_getBounds(ZSTD_c_windowLog).lowerBound,
                    dsoftpatch::kMaxWindowLog);
}

[[noreturn]] void Fail(const std::string& target, const char* reason) {
  std::string message = "パッチを作成できません\r"_sj;
  message += target;
  message += "\r";
  message += reason;
  throw text::Exception(message);
}

}  // namespace

std::uint64_t MakePatch(const std::string& base, const std::string& target, const std::string& patch,
                        PatchGoal goal) {
  std::optional<os::MappedFile> prefix;
  if (!base.empty()) prefix.emplace(base);
  const os::MappedFile source(target);
  const std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
  if (!context) Fail(target, "out of memory");
  auto check = [&](std::size_t result) {
    if (ZSTD_isError(result)) Fail(target, ZSTD_getErrorName(result));
    return result;
  };
  const std::uint64_t prefixSize = prefix ? prefix->Size() : 0;
  const int windowLog = WindowLogFor(std::max(prefixSize, source.Size()));
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, LevelFor(goal)));
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1));
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, windowLog));
  if (goal == PatchGoal::FewestBytes) {
    // Never below what zstd picks for these sizes, which for small files is already the whole window.
    const ZSTD_compressionParameters chosen = ZSTD_getCParams(LevelFor(goal), source.Size(), prefixSize);
    const int chainLog = std::max(static_cast<int>(chosen.chainLog), std::min(windowLog + 1, kLargestChainLog));
    const int hashLog = std::max(static_cast<int>(chosen.hashLog), std::min(windowLog, kLargestHashLog));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_chainLog, chainLog));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_hashLog, hashLog));
  }
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1));
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_stableInBuffer, 1));
  check(ZSTD_CCtx_setPledgedSrcSize(context.get(), source.Size()));
  if (prefixSize > 0) check(ZSTD_CCtx_refPrefix(context.get(), prefix->Data(), prefixSize));

  os::OutputFile output(patch);
  std::vector<char> buffer(ZSTD_CStreamOutSize());
  ZSTD_inBuffer in{source.Data(), source.Size(), 0};
  std::uint64_t written = 0;
  for (std::size_t remaining = 1; remaining != 0;) {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
    remaining = check(ZSTD_compressStream2(context.get(), &out, &in, ZSTD_e_end));
    output.Write(buffer.data(), out.pos);
    written += out.pos;
  }
  output.Close();
  return written;
}

}  // namespace publish
