// Applying patches that the zstd command line made, the reference for the frame's form, and refusing the frames
// that do not make a whole file.
#include "zelstart/engine/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::WriteFile;

namespace {

// A patch body as the database hands it out, in pieces of a BLOB's segment size.
class PatchBody : public db::BlobReader {
 public:
  explicit PatchBody(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, bytes_.size() - at_, std::size_t{65535}});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Bytes that compress somewhat, as a program file does: runs of a few symbols among random ones.
std::string ProgramLikeBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(random() % 4 == 0 ? random() : random() % 8);
  return bytes;
}

// The next version: a few bytes changed in place, a block inserted and one taken out.
std::string NextVersion(std::string bytes) {
  for (std::size_t at = 1000; at < bytes.size(); at += bytes.size() / 7) bytes.replace(at, 3, "new");
  bytes.insert(bytes.size() / 3, ProgramLikeBytes(5000, 9));
  bytes.erase(bytes.size() / 2, 7000);
  return bytes;
}

class PatchTest : public ::testing::Test {
 protected:
  // Runs the zstd command line through the shell; fails the test when it fails.
  void Zstd(const std::string& arguments) {
    const auto result = RunProcess({"/bin/sh", "-c", "zstd -q -f " + arguments});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  FileDigests Apply(const std::string& base, const std::string& patchFile, ResultBound bound) {
    PatchBody body(ReadFile(Path(patchFile)));
    return ApplyPatch(base.empty() ? "" : Path(base), body, Path("result"), bound, true);
  }

  testing_support::TempDir dir_;
};

TEST_F(PatchTest, AppliesWhatTheCommandLineMade) {
  const std::string base = ProgramLikeBytes(3 << 20, 1), next = NextVersion(base);
  WriteFile(Path("base"), base);
  WriteFile(Path("next"), next);
  const std::string patch = "--long=31 --patch-from=" + Path("base") + " " + Path("next") + " -o " + Path("patch");
  struct Case {
    const char* what;
    std::string command, base;
    ResultBound bound;
  } cases[] = {
      {"a patch", patch, "base", {next.size(), true}},
      {"a link in the middle of a chain, as large as it may be", patch, "base", {next.size(), false}},
      {"the whole file compressed", Path("next") + " -o " + Path("patch"), "", {next.size(), true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zstd(c.command);
    const FileDigests digests = Apply(c.base, "patch", c.bound);
    EXPECT_EQ(ReadFile(Path("result")), next);
    const FileDigests reference = DigestsOfFile(Path("next"), true);
    EXPECT_EQ(digests.md5, reference.md5);
    EXPECT_EQ(digests.sha256, reference.sha256);
    EXPECT_EQ(digests.size, next.size());
  }
}

TEST_F(PatchTest, MakesAnEmptyFileAndTellsTheBytesRead) {
  WriteFile(Path("empty"), "");
  Zstd(Path("empty") + " -o " + Path("patch"));
  const std::string frame = ReadFile(Path("patch"));
  PatchBody body(frame);
  std::uint64_t lastRead = 0;
  const FileDigests digests = ApplyPatch("", body, Path("result"), {0, true}, false, [&](std::uint64_t read) { lastRead = read; });
  EXPECT_EQ(digests.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(os::FileExists(Path("result")));
  EXPECT_EQ(ReadFile(Path("result")), "");
  EXPECT_EQ(lastRead, frame.size());
}

// Each frame that does not make the whole file is refused with a reason, whatever the decoder would have made;
// what its header or base already tells is refused before the result's file is made.
TEST_F(PatchTest, RefusesFramesThatDoNotMakeAWholeFile) {
  const std::string base = ProgramLikeBytes(1 << 20, 2), next = NextVersion(base);
  WriteFile(Path("base"), base);
  WriteFile(Path("next"), next);
  Zstd("--long=31 --patch-from=" + Path("base") + " " + Path("next") + " -o " + Path("good"));
  // Through a pipe the command line does not know the size, and the frame does not give it.
  Zstd("-c < " + Path("next") + " > " + Path("nosize"));
  const std::string good = ReadFile(Path("good"));
  std::string corrupt = good;
  for (std::size_t at = good.size() / 2; at < good.size() / 2 + 16; ++at) corrupt[at] = static_cast<char>(~corrupt[at]);
  const std::string size = std::to_string(next.size());
  const ResultBound exact{next.size(), true};
  struct Case {
    const char* what;
    std::string frame, base;
    ResultBound bound;
    std::string reason;
    bool resultMade;
  } cases[] = {
      {"a corrupt frame", corrupt, "base", exact, "差分を展開できません: "_sj, true},
      {"a frame cut short", good.substr(0, good.size() - 10), "base", exact, "差分が途中で終わっています"_sj, true},
      {"bytes after the frame", good + good, "base", exact, "差分の後に余分なデータがあります"_sj, true},
      {"no frame at all", "", "base", exact, "差分の形式が正しくありません"_sj, false},
      {"a frame that does not give its size", ReadFile(Path("nosize")), "", exact, "差分に結果のサイズがありません"_sj, false},
      {"a base that is not there", good, "missing", exact, "差分の元のファイルが読めません\r"_sj, false},
      {"a last link whose result is larger than the row", good, "base", {next.size() - 1, true},
       "差分の結果のサイズが一致しません: "_sj + size + "/" + std::to_string(next.size() - 1), false},
      {"a last link whose result is smaller than the row", good, "base", {next.size() + 1, true},
       "差分の結果のサイズが一致しません: "_sj + size + "/" + std::to_string(next.size() + 1), false},
      {"a link in the middle whose result is above its bound", good, "base", {next.size() - 1, false},
       "差分の結果が大きすぎます: "_sj + size + "/" + std::to_string(next.size() - 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::DeleteFile(Path("result"));
    PatchBody body(c.frame);
    try {
      ApplyPatch(c.base.empty() ? "" : Path(c.base), body, Path("result"), c.bound, false);
      ADD_FAILURE() << "applied";
    } catch (const PatchError& error) {
      EXPECT_TRUE(error.Message().starts_with(c.reason)) << error.what();
    }
    EXPECT_EQ(os::FileExists(Path("result")), c.resultMade);
  }
}

// A body is read as far as its row's size and no further: a longer one fails at the read that passes it, before
// the bytes past it are handed on.
TEST(ReadNoFurtherThan, HandsOnTheBodyUpToItsSizeAndRaisesPastIt) {
  const std::string body(200000, 'p');  // four pieces of a BLOB's segment size
  struct Case {
    const char* what;
    std::uint64_t size;
    bool longer;
  } cases[] = {
      {"a body of its size", body.size(), false},
      {"a body shorter than its size", body.size() + 1, false},
      {"a body one byte longer than its size", body.size() - 1, true},
      {"a body far longer than its size", 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<db::BlobReader> reader = ReadNoFurtherThan(std::make_unique<PatchBody>(body), c.size);
    std::vector<char> buffer(1 << 20);
    std::uint64_t handedOn = 0;
    try {
      for (std::size_t read; (read = reader->Read(buffer.data(), buffer.size())) > 0;) handedOn += read;
      EXPECT_FALSE(c.longer);
      EXPECT_EQ(handedOn, body.size());
    } catch (const PatchError& error) {
      EXPECT_TRUE(c.longer);
      EXPECT_EQ(error.Message(), "差分がパッチサイズより長くなっています"_sj);
    }
    EXPECT_LE(handedOn, c.size);
  }
}

}  // namespace

TEST(CheapestChain, TakesTheLeastBytesToTheFile) {
  const std::vector<PatchLink> links = {
      {"a", "b", 10}, {"b", "c", 10}, {"c", "d", 10},  // three steps, 30 bytes
      {"a", "x", 5},  {"x", "d", 40},                  // two steps, but 45 bytes
      {"", "d", 35},  {"d", "a", 1},  {"e", "e", -50},  // the whole file; a way back; a damaged row
  };
  auto md5s = [](const std::optional<std::vector<PatchLink>>& chain) {
    std::string walked;
    for (const PatchLink& link : chain.value()) walked += link.baseMD5 + ">" + link.md5 + " ";
    return walked;
  };
  EXPECT_EQ(md5s(CheapestChain(links, "a", "d")), "a>b b>c c>d ");
  EXPECT_EQ(md5s(CheapestChain(links, "", "d")), ">d ");
  EXPECT_EQ(md5s(CheapestChain(links, "b", "a")), "b>c c>d d>a ");
  EXPECT_FALSE(CheapestChain(links, "z", "d"));
  EXPECT_FALSE(CheapestChain(links, "e", "d"));
  EXPECT_FALSE(CheapestChain(links, "a", "z"));
}

// A long history of releases: one link from each file to the next, stored newest first, and a dear shortcut.
// Scanning every link for each file reached would take some 10^10 steps here.
TEST(CheapestChain, WalksAHundredThousandLinks) {
  constexpr int kLinks = 100000;
  std::vector<PatchLink> links;
  for (int i = kLinks; i > 0; --i) links.push_back({std::to_string(i - 1), std::to_string(i), 1});
  links.push_back({"0", std::to_string(kLinks), kLinks + 1});
  const std::optional<std::vector<PatchLink>> chain = CheapestChain(links, "0", std::to_string(kLinks));
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), std::size_t{kLinks});
  for (int i = 0; i < kLinks; ++i) ASSERT_EQ(chain->at(i).md5, std::to_string(i + 1));
}
