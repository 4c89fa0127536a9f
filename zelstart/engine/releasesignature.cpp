// The signed text is plain UTF-8, so that openssl can sign and check it as well as our programs.
#include "zelstart/engine/releasesignature.h"

#include "platform/text/format.h"

namespace {
// Ed25519 signatures are 64 bytes, so a decoded signature of any other length is reported
// Malformed without calling the verifier.
constexpr std::size_t kEd25519SignatureBytes = 64;
}

std::string SignedDateTimeText(text::DateTime value) {
  const text::DateTimeParts p = text::DecodeDateTime(value);
  // Each field is zero-padded to a fixed width, so the same moment always gives the same signed
  // text.
  return text::FormatRaw("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string ReleaseText(const std::string& utf8Name, text::DateTime fileDateTime, std::uint64_t size,
                        const std::string& sha256) {
  return "ZelStart release 1\n" + utf8Name + "\n" + SignedDateTimeText(fileDateTime) + "\n" + std::to_string(size) +
         "\n" + sha256 + "\n";
}

std::string SignRelease(const std::string& privatePem, const std::string& releaseText) {
  return crypto::ToBase64(crypto::Sign(privatePem, releaseText));
}

SignatureCheck CheckRelease(const crypto::PublicKey& key, const std::string& utf8Name, text::DateTime fileDateTime,
                            std::optional<std::int32_t> rowSize, std::uint64_t size, const std::string& sha256,
                            const std::optional<std::string>& stored) {
  // Checked before the signature, so a NULL row size gives SizeDiffers even when no signature is
  // stored. Only the low 32 bits are compared: a file of 4294967301 bytes (2^32 + 5) matches a row
  // size of 5.
  if (!rowSize || static_cast<std::uint32_t>(*rowSize) != static_cast<std::uint32_t>(size)) {
    return SignatureCheck::SizeDiffers;
  }
  // An empty stored string counts as Missing, the same as NULL.
  if (!stored || stored->empty()) return SignatureCheck::Missing;
  const std::optional<std::string> signature = crypto::FromBase64(*stored);
  if (!signature || signature->size() != kEd25519SignatureBytes) return SignatureCheck::Malformed;
  // The text is rebuilt from the current name, date-time, size and hash, so any change to them
  // makes verification return Wrong.
  const std::string release = ReleaseText(utf8Name, fileDateTime, size, sha256);
  return key.Verifies(release, *signature) ? SignatureCheck::Valid : SignatureCheck::Wrong;
}
