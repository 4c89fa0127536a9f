// A test's own Firebird server: its root built as scripts/with-firebird builds one, the server run through
// setpriv so that it gets SIGTERM when the test process dies.
#include "tests/support/stoppable_server.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

const char* const kSystemRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const char* const kServerProgram = "/usr/sbin/firebird";
const char* const kSecurityScript = "/usr/share/firebird/3.0/security.sql";
constexpr int kPortAttempts = 20;


// The inode of the socket listening on 127.0.0.1:`port`, as /proc/net/tcp lists it; empty when none.
std::string ListeningSocket(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (address == local && state == "0A") return inode;
  }
  return "";
}

// Whether process `pid` holds the socket listening on the port, so that it is the server and not someone
// who took the port first.
bool ListensOn(pid_t pid, int port) {
  const std::string inode = ListeningSocket(port);
  if (inode.empty()) return false;
  std::error_code gone;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable).string() == "socket:[" + inode + "]") return true;
  }
  return false;
}

std::string RandomPassword() {
  std::random_device random;
  char text[13];
  std::snprintf(text, sizeof text, "%06x%06x", random() & 0xFFFFFF, random() & 0xFFFFFF);
  return text;
}

}  // namespace

StoppableServer::StoppableServer() : password_(RandomPassword()) {
  std::string pattern = (fs::temp_directory_path() / "zel-stoppable-firebird.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a root for a Firebird server");
  root_ = pattern;
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(root_ + "/intl");
  fs::create_directories(LockFolder());
  // A symlinked libfbintl.so makes every character set "not installed": copies.
  for (const char* file : {"intl/libfbintl.so", "intl/fbintl.conf", "firebird.msg"}) {
    fs::copy_file(std::string(kSystemRoot) + "/" + file, root_ + "/" + file);
  }
  fs::copy_file(fs::canonical(std::string(kSystemRoot) + "/plugins.conf"), root_ + "/plugins.conf");
  std::ofstream(root_ + "/databases.conf");

  port_ = UnusedPort();
  WriteConfiguration();
  // The security database is made embedded, before the server uses it.
  const std::string script = root_ + "/security.sql";
  std::ofstream(script) << "create database '" << root_ << "/security3.fdb' user 'SYSDBA';\n"
                        << "input '" << kSecurityScript << "';\n"
                        << "create or alter user SYSDBA password '" << password_ << "';\ncommit;\n";
  ProcessResult made = RunProcess({"/usr/bin/env", "FIREBIRD=" + root_, "FIREBIRD_LOCK=" + LockFolder(), "isql-fb",
                                   "-q", "-b", "-i", script});
  if (made.exitCode != 0) throw std::runtime_error("cannot make the security database:\n" + made.output + made.errors);

  for (int attempt = 1; !Launch(); ++attempt) {
    if (attempt == kPortAttempts) throw std::runtime_error("the Firebird server did not start");
    port_ = UnusedPort();
    WriteConfiguration();
  }
}

StoppableServer::~StoppableServer() {
  Stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void StoppableServer::WriteConfiguration() const {
  std::ofstream(root_ + "/firebird.conf") << "RemoteBindAddress = 127.0.0.1\nRemoteServicePort = " << port_
                                          << "\nSecurityDatabase = " << root_ << "/security3.fdb\nServerMode = Super\n";
}

bool StoppableServer::Launch() {
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig", "TERM",
                                                                    "/usr/bin/env", "FIREBIRD=" + root_,
                                                                    "FIREBIRD_LOCK=" + LockFolder(), kServerProgram});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server_->Running() && std::chrono::steady_clock::now() < deadline) {
    if (ListensOn(server_->Pid(), port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  return false;
}

void StoppableServer::Start() {
  if (!Launch()) throw std::runtime_error("the Firebird server did not start again on port " + std::to_string(port_));
}

void StoppableServer::Stop() {
  if (!server_) return;
  server_->Kill(SIGTERM);
  // It ends in a second or two; a server that hangs is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server_.reset();  // kills it when it still runs, and reaps it
}

}  // namespace testing_support
