// Attaching to a database and its one transaction, which Commit retains so open results stay readable.
#include "platform/db/connection.h"

#include "native.h"
#include "platform/text/sjis.h"

namespace db {

namespace {

void AddItem(std::string& block, char tag, const std::string& value) {
  if (value.size() > kMaxSettingBytes) throw UsageError("A connection setting is longer than 255 bytes");
  block += tag;
  block += static_cast<char>(value.size());
  block += value;
}

std::string DatabaseParameters(const Connection& connection) {
  std::string dpb(1, isc_dpb_version1);
  if (!connection.User.empty()) AddItem(dpb, isc_dpb_user_name, text::ToUtf8(connection.User));
  if (!connection.Password.empty()) AddItem(dpb, isc_dpb_password, text::ToUtf8(connection.Password));
  AddItem(dpb, isc_dpb_lc_ctype, "UTF8");
  if (connection.ForceWrites) AddItem(dpb, isc_dpb_force_write, std::string(1, *connection.ForceWrites ? 1 : 0));
  return dpb;
}

std::string TransactionParameters(TransactIsolation isolation) {
  switch (isolation) {
    case TransactIsolation::tiReadCommitted:
      return {static_cast<char>(isc_tpb_version3), static_cast<char>(isc_tpb_write),
              static_cast<char>(isc_tpb_read_committed), static_cast<char>(isc_tpb_rec_version),
              static_cast<char>(isc_tpb_nowait)};
    case TransactIsolation::tiNone:
      break;
  }
  return {};
}

// Embedded: the file itself; else host[/port]:file.
std::string ConnectionString(const Connection& connection) {
  std::string where = text::ToUtf8(connection.Database);
  if (connection.HostName.empty()) return where;
  std::string host = text::ToUtf8(connection.HostName);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string in Release builds.
  if (connection.Port != 0) host.append("/").append(std::to_string(connection.Port));
  return host + ":" + where;
}

}  // namespace

Connection::Connection() : handles_(std::make_unique<Handles>()) {}

Connection::~Connection() { Disconnect(); }

void Connection::Connect() {
  if (Connected()) return;
  const FbClient& client = FbClient::Load();
  Status status(client);
  std::string where = ConnectionString(*this);
  std::string dpb = DatabaseParameters(*this);
  isc_db_handle attachment = 0;
  client.isc_attach_database(status.Vector(), 0, where.c_str(), &attachment, static_cast<short>(dpb.size()),
                             dpb.data());
  status.Check("isc_attach_database");

  std::string tpb = TransactionParameters(TransactIsolationLevel);
  isc_tr_handle transaction = 0;
  client.isc_start_transaction(status.Vector(), &transaction, 1, &attachment, static_cast<int>(tpb.size()),
                               tpb.empty() ? nullptr : tpb.data());
  if (status.Failed()) {
    Status ignored(client);
    client.isc_detach_database(ignored.Vector(), &attachment);
    status.Check("isc_start_transaction");
  }
  handles_->client = &client;
  handles_->attachment = attachment;
  handles_->transaction = transaction;
  ++handles_->attachmentNumber;
}

void Connection::Disconnect() noexcept {
  if (!Connected()) return;
  const FbClient& client = *handles_->client;
  Status ignored(client);
  client.isc_rollback_transaction(ignored.Vector(), &handles_->transaction);
  Status alsoIgnored(client);
  client.isc_detach_database(alsoIgnored.Vector(), &handles_->attachment);
  handles_->transaction = 0;
  handles_->attachment = 0;
}

bool Connection::Connected() const { return handles_->attachment != 0; }

void Connection::Commit() {
  Handles& handles = Attached(*this);
  Status status(*handles.client);
  handles.client->isc_commit_retaining(status.Vector(), &handles.transaction);
  status.Check("isc_commit_retaining");
}

bool Connection::ForcedWritesOn() {
  Handles& handles = Attached(*this);
  const FbClient& client = *handles.client;
  Status status(client);
  const char item = isc_info_forced_writes;
  char info[32] = {};
  client.isc_database_info(status.Vector(), &handles.attachment, 1, &item, sizeof info, info);
  status.Check("isc_database_info");
  if (info[0] != isc_info_forced_writes) throw ServerError("The server did not report forced writes", 0, 0);
  short length = static_cast<short>(client.isc_vax_integer(info + 1, 2));
  return client.isc_vax_integer(info + 3, length) != 0;
}

Connection::Handles& Connection::Native() { return *handles_; }

}  // namespace db
