// Stands in for ZelStart in ZelConf's tests: writes the arguments it was started with, one a line, into
// "arguments.txt" beside itself (renamed into place, so a reader never sees half of it).
#include <filesystem>
#include <fstream>

#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      testing_support::Utf8Path(text::ToUtf8(os::ProgramFilePath())).parent_path();
  {
    std::ofstream out(folder / "arguments.part");
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  std::filesystem::rename(folder / "arguments.part", folder / "arguments.txt");
  return 0;
}
