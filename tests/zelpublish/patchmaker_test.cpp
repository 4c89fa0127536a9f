// The patches ZelPublish makes, applied by the zstd command line, the reference for the frame's form, and by
// ZelStart's ApplyPatch.
#include "zelpublish/patchmaker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/os.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/patch.h"

using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::WriteFile;

namespace {

// A patch read from its file as the database would hand it out.
class FileBody : public db::BlobReader {
 public:
  explicit FileBody(const std::string& path) : file_(path) {}
  std::size_t Read(char* buffer, std::size_t size) override { return file_.Read(buffer, size); }

 private:
  os::InputFile file_;
};

// Lines of a listing, which compress as a program's text does.
std::string TextBytes(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + ": mov eax, [ebp+8]\n";
  text.resize(size);
  return text;
}

// A rebuilt program: small changes all through it, a block of new bytes inserted and one taken out.
std::string Rebuilt(std::string bytes) {
  for (std::size_t at = 100; at + 4 < bytes.size(); at += bytes.size() / 200) bytes.replace(at, 4, "edit");
  bytes.insert(bytes.size() / 3, RandomBytes(64 << 10, 7));
  bytes.erase(bytes.size() / 2, 64 << 10);
  return bytes;
}

class MakePatchTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  testing_support::TempDir dir_;
};

TEST_F(MakePatchTest, TheCommandLineAndApplyPatchMakeTheNewFileFromIt) {
  const std::string random = RandomBytes(4 << 20, 1);
  const struct {
    const char* what;
    std::string base;  // none when empty
    std::string next;
    std::size_t largestPatch;
  } cases[] = {
      {"a rebuilt program", random, Rebuilt(random), 80 << 10},
      {"text the base holds twice over", TextBytes(1 << 20) + TextBytes(1 << 20), TextBytes(1 << 20), 1 << 10},
      {"the whole file compressed", "", TextBytes(1 << 20), 100 << 10},
      {"random bytes, whole", "", random, (4 << 20) + (1 << 10)},
      {"an empty file", random.substr(0, 1000), "", 100},
      {"from an empty file", "", "x", 100},
  };
  const publish::PatchGoal goals[] = {publish::PatchGoal::FewestBytes, publish::PatchGoal::Speed};
  for (const auto& c : cases) {
    for (const publish::PatchGoal goal : goals) {
      SCOPED_TRACE(std::string(c.what) + (goal == publish::PatchGoal::Speed ? ", fast" : ", fewest bytes"));
      const std::string base = c.base.empty() ? "" : Path("base");
      if (!base.empty()) WriteFile(base, c.base);
      WriteFile(Path("next"), c.next);
      const std::uint64_t size = publish::MakePatch(base, Path("next"), Path("patch"), goal);
      EXPECT_EQ(size, ReadFile(Path("patch")).size());
      EXPECT_LE(size, c.largestPatch);

      std::vector<std::string> command = {"/usr/bin/zstd", "-q", "-f", "-d", "--long=31", Path("patch"), "-o",
                                          Path("by zstd")};
      if (!base.empty()) command.insert(command.begin() + 4, "--patch-from=" + base);
      const auto decoded = RunProcess(command);
      ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
      EXPECT_TRUE(ReadFile(Path("by zstd")) == c.next);

      // ZelStart takes a frame only when its header gives the size of the file it makes.
      FileBody body(Path("patch"));
      const FileDigests applied = ApplyPatch(base, body, Path("applied"), {c.next.size(), true}, false);
      EXPECT_EQ(applied.md5, MD5OfBuffer(c.next.data(), static_cast<int>(c.next.size())));
      EXPECT_TRUE(ReadFile(Path("applied")) == c.next);
    }
  }
}

TEST_F(MakePatchTest, AFileThatCannotBeReadIsNamed) {
  WriteFile(Path("next"), "x");
  const struct {
    std::string base, target, patch, named;
  } cases[] = {
      {Path("missing"), Path("next"), Path("patch"), Path("missing")},
      {"", Path("missing"), Path("patch"), Path("missing")},
      {"", Path("next"), Path("none/patch"), Path("none/patch")},
  };
  for (const auto& c : cases) {
    try {
      publish::MakePatch(c.base, c.target, c.patch, publish::PatchGoal::FewestBytes);
      ADD_FAILURE() << "made " << c.patch;
    } catch (const os::FileError& error) {
      EXPECT_NE(error.Message().find(c.named), std::string::npos) << error.what();
    }
  }
}

}  // namespace
