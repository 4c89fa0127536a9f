// Stands in for ZelStart in ZelConf's tests: writes the arguments it was started with, one a line, into
// "arguments.txt" beside itself (renamed into place, so a reader never sees half of it).
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  {
    std::ofstream out(folder / "arguments.part");
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  std::filesystem::rename(folder / "arguments.part", folder / "arguments.txt");
  return 0;
}
