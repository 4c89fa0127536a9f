// The settings of a connection as the engine takes them: read from the settings file or the dialog's edits,
// never from a widget by the engine itself.
#pragma once

#include <string>

#include "platform/db/connection.h"

struct ConnectionSettings {
  std::string HostName;  // empty: the database file is opened in this process; may carry a port, "host/port"
  std::string Database;
  std::string User;
  std::string Password;  // plain text

  // Gives the connection this host, database, user and password; does not connect.
  void ApplyTo(db::Connection& connection) const;
};
