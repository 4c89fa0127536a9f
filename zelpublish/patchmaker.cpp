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

// Chosen by measurement: on rebuilt programs its patches are a third smaller than level 3's, in two to four times
// the time (about a second for 100 MB); the levels above it take many times longer (level 19 forty times on
// 100 MB) for a fifth less at best.
constexpr int kLevel = 12;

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

std::uint64_t MakePatch(const std::string& base, const std::string& target, const std::string& patch) {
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
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel));
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1));
  check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, WindowLogFor(std::max(prefixSize, source.Size()))));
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
