// MD5 of buffers and files against the RFC 1321 suite and against libgcrypt.
#include "zelstart/engine/filedigest.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/format.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using testing_support::RandomBytes;
using testing_support::WriteFile;

namespace {

// libgcrypt's digest of `bytes` (GCRY_MD_MD5, GCRY_MD_SHA256) in lowercase hex.
std::string Reference(const std::string& bytes, int algorithm) {
  // The static runs gcry_check_version once per process, which libgcrypt needs before hashing; it
  // yields null when the linked library is older than the header, and every call then reports the
  // failure.
  static const bool initialised = gcry_check_version(GCRYPT_VERSION) != nullptr;
  EXPECT_TRUE(initialised);
  // The buffer is sized by the algorithm, so it holds 16 bytes for MD5 and 32 for SHA-256.
  std::vector<unsigned char> digest(gcry_md_get_algo_dlen(algorithm));
  gcry_md_hash_buffer(algorithm, digest.data(), bytes.data(), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two hex digits, high nibble first, so 0x9f gives "9f".
  for (unsigned char byte : digest) text += {kHex[byte >> 4], kHex[byte & 15]};
  return text;
}

std::string ReferenceMD5(const std::string& bytes) { return Reference(bytes, GCRY_MD_MD5); }

// MD5OfBuffer takes an int length; every buffer these tests pass is under 200000 bytes, so the
// cast cannot overflow.
std::string Digest(const std::string& bytes) { return MD5OfBuffer(bytes.data(), static_cast<int>(bytes.size())); }

std::string HexOf(const MD5Digest& digest) {
  std::string text;
  // "%02x" pads with a zero, so 0x0a gives "0a", the same lowercase form that Reference returns,
  // and the two compare as plain strings.
  for (auto byte : digest) text += text::FormatRaw("%02x", byte);
  return text;
}

}  // namespace

TEST(MD5OfBuffer, GivesTheDigestsOfTheRfc1321Suite) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Digest(c.text), c.digest) << '"' << c.text << '"';
}

TEST(MD5OfBuffer, AgreesWithLibgcryptAtThePaddingBoundariesAndOnRandomBuffers) {
  // MD5 pads with 0x80 and an 8-byte length: 55 bytes is the most that still fits one block (55 +
  // 1 + 8 = 64), 56 forces a second block, and 64, 119, 120 and 128 test the same edge one block
  // later. Seeding with the size keeps each buffer the same from run to run.
  for (std::size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128}) {
    std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    EXPECT_EQ(Digest(bytes), ReferenceMD5(bytes)) << size << " bytes";
  }
  // The fixed seed makes the forty sizes (0 to 199999) repeat on every run.
  std::mt19937 random(7);
  for (unsigned seed = 0; seed < 40; ++seed) {
    std::string bytes = RandomBytes(random() % 200000, seed);
    EXPECT_EQ(Digest(bytes), ReferenceMD5(bytes)) << bytes.size() << " bytes";
  }
}

TEST(MD5Update, GivesTheSameDigestWhateverThePiecesTheBytesComeIn) {
  // 613 bytes is nine whole blocks plus 37, so every piece size leaves a partial tail block.
  std::string bytes = RandomBytes(64 * 9 + 37, 3);
  // A piece size of 1 builds each block a byte at a time, 63 makes nearly every call straddle a
  // block boundary, and 64 stays aligned.
  for (std::size_t piece : {1, 63, 64}) {
    MD5Context context;
    MD5Init(context);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece is cut short: with pieces of 63, 613 = 9 × 63 + 46, so it is 46 bytes.
      std::size_t length = std::min(piece, bytes.size() - at);
      MD5Update(context, bytes.data() + at, static_cast<std::uint32_t>(length));
      // An empty update between pieces must leave the context unchanged.
      MD5Update(context, bytes.data(), 0);
    }
    EXPECT_EQ(HexOf(MD5Final(context)), ReferenceMD5(bytes)) << "pieces of " << piece;
  }
}

TEST(MD5Update, CarriesTheByteCountIntoTheHighWord) {
  MD5Context context;
  MD5Init(context);
  // 0xFFFFFFC0 is 2^32 − 64, so adding one 64-byte block wraps countLow to 0 and must carry 1 into
  // countHigh.
  context.countLow = 0xFFFFFFC0;  // a whole number of blocks, just below the wrap
  std::string block(64, 'x');
  MD5Update(context, block.data(), 64);
  EXPECT_EQ(context.countLow, 0u);
  EXPECT_EQ(context.countHigh, 1u);
}

class MD5OfFile : public ::testing::Test {
 protected:
  // With false, only MD5 is computed; the loop below checks that sha256 then stays empty.
  static std::string FileMD5(const std::string& path) { return DigestsOfFile(path, false).md5; }
  testing_support::TempDir folder;
};

TEST_F(MD5OfFile, DigestsTheFileReadInBlocks) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"small", "abc"},
      {"several blocks", RandomBytes(3 * 1024 * 1024 + 17, 11)},
  };
  for (const Case& c : cases) {
    WriteFile(folder.File(c.name), c.bytes);
    EXPECT_EQ(FileMD5(folder.File(c.name)), ReferenceMD5(c.bytes)) << c.name;
    const FileDigests digests = DigestsOfFile(folder.File(c.name), true);
    EXPECT_EQ(digests.md5, ReferenceMD5(c.bytes)) << c.name;
    EXPECT_EQ(digests.sha256, Reference(c.bytes, GCRY_MD_SHA256)) << c.name;
    EXPECT_EQ(digests.size, c.bytes.size()) << c.name;
    // Leaving SHA-256 off gives an empty sha256, not a digest.
    EXPECT_EQ(DigestsOfFile(folder.File(c.name), false).sha256, "") << c.name;
  }
}

TEST_F(MD5OfFile, DigestsAFileOfMoreThanTwoGibibytes) {
  // A sparse file of 2^31 + 5 zero bytes: its size overflows a 32-bit signed count.
  std::string path = folder.File("big");
  WriteFile(path, "");
  // Growing an empty file fills it with zeros without writing them, so the 2^31 + 5 byte file
  // costs little disk; the literal is the MD5 of that many zero bytes.
  std::filesystem::resize_file(path, (1ULL << 31) + 5);
  EXPECT_EQ(FileMD5(path), "27a58ac472069b6055c9ec7c843be6ff");
}

TEST_F(MD5OfFile, RaisesTheFileErrorForAMissingFile) {
  // A missing file raises os::FileError instead of yielding an empty digest.
  EXPECT_THROW(FileMD5(folder.File("missing")), os::FileError);
}

TEST(RunningDigests, DoesEachPiecesWorkInTurnBeforeItsDigests) {
  const std::string bytes = RandomBytes(5 * 1024 * 1024 + 3, 12);
  std::string worked;
  // The callback collects each piece it is handed, so the test can check that every byte passed
  // through it in order.
  RunningDigests digests(true, 3, [&](const char* piece, std::size_t size) { worked.append(piece, size); });
  // Eight pieces of 700 KiB: seven full ones of 716800 bytes, then 5242883 − 5017600 = 225283
  // bytes.
  for (std::size_t at = 0; at < bytes.size(); at += 700 * 1024) {
    digests.Add(bytes.data() + at, std::min<std::size_t>(700 * 1024, bytes.size() - at));
  }
  const FileDigests result = digests.Finish();
  // EXPECT_TRUE keeps a mismatch from printing 5 MiB of bytes.
  EXPECT_TRUE(worked == bytes);
  EXPECT_EQ(result.md5, ReferenceMD5(bytes));
  EXPECT_EQ(result.sha256, Reference(bytes, GCRY_MD_SHA256));
  EXPECT_EQ(result.size, bytes.size());
}

TEST(RunningDigests, RaisesWhatAPiecesWorkRaisedAndLeavesThePiecesAfterIt) {
  const std::string pieces[] = {"first", "fails", "after"};
  std::vector<std::string> worked;
  RunningDigests digests(false, 3, [&](const char* piece, std::size_t size) {
    worked.emplace_back(piece, size);
    // Only the second piece fails, so the test can see whether the third piece's work still runs.
    if (worked.back() == "fails") throw os::FileError("disk full");
  });
  digests.Add(pieces[0].data(), pieces[0].size());
  digests.Add(pieces[1].data(), pieces[1].size());
  try {
    // Whether or not this Add raises, the catch lets the test go on to check Finish.
    digests.Add(pieces[2].data(), pieces[2].size());  // raises once the failure is known
  } catch (const os::FileError&) {
  }
  // Finish still raises the stored failure, even if Add already did.
  EXPECT_THROW(digests.Finish(), os::FileError);
  // "after" never reaches the work once "fails" has raised.
  EXPECT_EQ(worked, (std::vector<std::string>{"first", "fails"}));
}
