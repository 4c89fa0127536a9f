// A Firebird server of one test's own, which the test may stop and start again while the server of
// scripts/with-firebird goes on serving every other test.
#pragma once

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/unused_port.h"

namespace testing_support {

// A fresh root with its configuration, security database and lock folder, prepared as scripts/with-firebird
// prepares its own, and a server listening on 127.0.0.1 at a port of its own. A process whose FIREBIRD and
// FIREBIRD_LOCK name Root() and LockFolder() before it first uses the client reaches it as "localhost".
// The server ends with the object, and with the test process should that die first.
class StoppableServer {
 public:
  // Prepares the root and starts the server; throws std::runtime_error when it does not start.
  StoppableServer();
  // Stops the server and removes the root.
  ~StoppableServer();
  StoppableServer(const StoppableServer&) = delete;
  StoppableServer& operator=(const StoppableServer&) = delete;

  const std::string& Root() const { return root_; }
  std::string LockFolder() const { return root_ + "/lock"; }
  const std::string& Password() const { return password_; }  // SYSDBA's

  // Ends the server as a service stop does (SIGTERM) and waits for its end; one that hangs is killed.
  void Stop();
  // Starts it again on the same port; throws std::runtime_error when it does not start.
  void Start();

 private:
  // Starts the server on port_; true once it listens there, false when it ended first.
  bool Launch();
  void WriteConfiguration() const;

  std::string root_;
  std::string password_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace testing_support
