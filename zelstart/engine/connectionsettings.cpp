// Copying settings into a connection.
#include "zelstart/engine/connectionsettings.h"

// Each of the four fields is copied as it stands, empty ones included.
void ConnectionSettings::ApplyTo(db::Connection& connection) const {
  connection.HostName = HostName;
  connection.Database = Database;
  connection.User = User;
  connection.Password = Password;
}
