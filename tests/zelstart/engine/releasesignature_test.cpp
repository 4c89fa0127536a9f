// The signed text of a release row, and the check of a row's signature against its file.
#include "zelstart/engine/releasesignature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/crypto/signature.h"
#include "platform/text/datetime.h"

namespace {

// Sixty-four characters, the length of a SHA-256 written as hex digits.
const std::string kSha256 = std::string(64, 'a');
const text::DateTime kDateTime = text::EncodeDateTime({2026, 12, 3, 9, 5, 4});

TEST(ReleaseText, IsFiveLinesOfUtf8EachEndingInALineFeed) {
  // The lines in order are a header, the name in UTF-8, the time zero-padded as in 09:05:04, the
  // size in decimal, and the hash; 5000000000 lies beyond 32 bits and still prints whole.
  EXPECT_EQ(ReleaseText("ソフト.exe", kDateTime, 5000000000ULL, kSha256),
            "ZelStart release 1\nソフト.exe\n2026-12-03 09:05:04\n5000000000\n" + kSha256 + "\n");
}

// Each case changes one input from the signed one: any change to name, time, hash or key gives
// Wrong; a row size unequal to the file's, or absent, gives SizeDiffers; an absent or empty
// signature gives Missing; text that is not base64 or is cut to 40 characters gives Malformed.
TEST(CheckRelease, HoldsOnlyForTheSignedNameTimeSizeAndBytesByTheKey) {
  const crypto::KeyPair keys = crypto::NewKeyPair();
  const crypto::PublicKey key(keys.publicPem);
  const std::string signature = SignRelease(keys.privatePem, ReleaseText("a.exe", kDateTime, 3, kSha256));
  const std::string byAnother =
      SignRelease(crypto::NewKeyPair().privatePem, ReleaseText("a.exe", kDateTime, 3, kSha256));
  struct Case {
    const char* what;
    std::string name;
    text::DateTime dateTime;
    // rowSize is the row's stored size, which may be absent, while size is that of the file.
    std::optional<std::int32_t> rowSize;
    std::uint64_t size;
    std::string sha256;
    std::optional<std::string> stored;
    SignatureCheck expected;
  } cases[] = {
      {"as signed", "a.exe", kDateTime, 3, 3, kSha256, signature, SignatureCheck::Valid},
      {"another name", "b.exe", kDateTime, 3, 3, kSha256, signature, SignatureCheck::Wrong},
      {"another time", "a.exe", text::EncodeDateTime({2026, 12, 3, 9, 5, 6}), 3, 3, kSha256, signature,
       SignatureCheck::Wrong},
      {"other bytes", "a.exe", kDateTime, 3, 3, std::string(64, 'b'), signature, SignatureCheck::Wrong},
      {"another key", "a.exe", kDateTime, 3, 3, kSha256, byAnother, SignatureCheck::Wrong},
      {"row size not the file's", "a.exe", kDateTime, 4, 3, kSha256, signature, SignatureCheck::SizeDiffers},
      {"no row size", "a.exe", kDateTime, std::nullopt, 3, kSha256, signature, SignatureCheck::SizeDiffers},
      {"no signature", "a.exe", kDateTime, 3, 3, kSha256, std::nullopt, SignatureCheck::Missing},
      {"empty signature", "a.exe", kDateTime, 3, 3, kSha256, "", SignatureCheck::Missing},
      {"no base64", "a.exe", kDateTime, 3, 3, kSha256, "not base64!", SignatureCheck::Malformed},
      {"too short", "a.exe", kDateTime, 3, 3, kSha256, signature.substr(0, 40), SignatureCheck::Malformed},
  };
  for (const Case& c : cases) {
    // c.what names the failing case in the output.
    EXPECT_EQ(CheckRelease(key, c.name, c.dateTime, c.rowSize, c.size, c.sha256, c.stored), c.expected) << c.what;
  }
}

}  // namespace
