// Attaching to a database and its one transaction, which Commit retains so open results stay readable.
#include "platform/db/connection.h"

#include "handles.h"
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
  // The file's name goes as UTF-8, which a Windows client would otherwise read in the system's code page.
  dpb += static_cast<char>(isc_dpb_utf8_filename);
  dpb += '\0';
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

// The transaction rolls back as the handles go.
Connection::~Connection() = default;

void Connection::Connect() {
  if (Connected()) return;
  const FbClient& client = FbClient::Load();
  // Should the transaction not start, the attachment goes with it.
  Attachment attachment(client, ConnectionString(*this), DatabaseParameters(*this));
  Transaction transaction(client, attachment, TransactionParameters(TransactIsolationLevel));
  handles_->client = &client;
  handles_->attachment = std::move(attachment);
  handles_->transaction = std::move(transaction);
  ++handles_->attachmentNumber;
}

void Connection::Disconnect() noexcept {
  handles_->transaction = Transaction();
  handles_->attachment = Attachment();
}

bool Connection::Connected() const { return static_cast<bool>(handles_->attachment); }

void Connection::Commit() { Attached(*this).transaction.CommitRetaining(); }

bool Connection::ForcedWritesOn() {
  Handles& handles = Attached(*this);
  const FbClient& client = *handles.client;
  Status status(client);
  const char item = isc_info_forced_writes;
  char info[32] = {};
  client.isc_database_info(status.Vector(), handles.attachment.get(), 1, &item, sizeof info, info);
  status.Check("isc_database_info");
  if (info[0] != isc_info_forced_writes) throw ServerError("The server did not report forced writes", 0, 0);
  short length = static_cast<short>(client.isc_vax_integer(info + 1, 2));
  return client.isc_vax_integer(info + 3, length) != 0;
}

}  // namespace db
