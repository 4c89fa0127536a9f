#include "zelstart/engine/freespace.h"

#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

}  // namespace

std::optional<std::string> SpaceShortage(const std::string& folder, std::uint64_t needed) {
  const std::optional<std::uint64_t> free = os::FreeBytes(folder);
  if (!free || *free >= needed) return std::nullopt;
  // Rounded so that the figures never show room that is not there.
  return text::Format("空き容量が足りません\rフォルダー=%s\r必要=%s MB\r空き=%s MB"_sj, folder,
                      std::to_string((needed + kMegabyte - 1) / kMegabyte), std::to_string(*free / kMegabyte));
}
