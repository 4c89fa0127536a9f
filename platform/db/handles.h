// The handles of the client API, each with one owner: moved, never copied, and given back when the owner goes
// without raising (a transaction rolls back, a statement is dropped, a BLOB left open is cancelled). The ends a
// caller asks for (commit, close) raise ServerError.
#pragma once

#include <ibase.h>

#include <string>

#include "fbclient.h"
#include "platform/db/connection.h"

namespace db {

// An attachment to one database, detached when it goes.
class Attachment {
 public:
  Attachment() = default;
  // Attaches to `where` (a connection string) with the database parameter block `dpb`.
  Attachment(const FbClient& client, const std::string& where, const std::string& dpb);
  ~Attachment();
  Attachment(Attachment&& other) noexcept;
  Attachment& operator=(Attachment&& other) noexcept;

  explicit operator bool() const { return handle_ != 0; }
  isc_db_handle* get() { return &handle_; }

 private:
  const FbClient* client_ = nullptr;
  isc_db_handle handle_ = 0;
};

// A transaction, rolled back when it goes.
class Transaction {
 public:
  Transaction() = default;
  // Starts a transaction on `attachment` with the transaction parameter block `tpb` (empty: the server's default).
  Transaction(const FbClient& client, Attachment& attachment, const std::string& tpb);
  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;

  // Commits the work so far and keeps the transaction's context (commit retaining).
  void CommitRetaining();
  isc_tr_handle* get() { return &handle_; }

 private:
  const FbClient* client_ = nullptr;
  isc_tr_handle handle_ = 0;
};

// The handles of a connection: the attachment and its one transaction, which Commit retains so that BLOB ids of
// open results stay readable. The transaction is declared last, so that it ends before the attachment.
struct Handles {
  const FbClient* client = nullptr;
  Attachment attachment;
  Transaction transaction;
  // Counts attachments, so that what was made on one knows whether it is still the current one.
  unsigned attachmentNumber = 0;
};

// The handles of a connected connection; raises UsageError when it is not connected.
Handles& Attached(Connection& connection);

// The attachment a handle was made on. Once it has ended the handle went with it and is not given back; the
// connection may meanwhile hold a new attachment.
class Origin {
 public:
  Origin() = default;
  explicit Origin(Handles& handles) : handles_(&handles), attachmentNumber_(handles.attachmentNumber) {}

  bool Alive() const { return handles_ && handles_->attachment && handles_->attachmentNumber == attachmentNumber_; }
  Handles& handles() const { return *handles_; }

 private:
  Handles* handles_ = nullptr;
  unsigned attachmentNumber_ = 0;
};

// A DSQL statement, dropped when it goes.
class StatementHandle {
 public:
  // Allocates a statement on the current attachment of `handles`.
  explicit StatementHandle(Handles& handles);
  ~StatementHandle();
  StatementHandle(StatementHandle&& other) noexcept;
  StatementHandle& operator=(StatementHandle&& other) noexcept;

  const Origin& origin() const { return origin_; }
  isc_stmt_handle* get() { return &handle_; }

 private:
  Origin origin_;
  isc_stmt_handle handle_ = 0;
};

// A compiled BLR request, released when it goes.
class RequestHandle {
 public:
  RequestHandle() = default;
  // Compiles `blr` on the current attachment of `handles`.
  RequestHandle(Handles& handles, const std::string& blr);
  ~RequestHandle();
  RequestHandle(RequestHandle&& other) noexcept;
  RequestHandle& operator=(RequestHandle&& other) noexcept;

  const Origin& origin() const { return origin_; }
  isc_req_handle* get() { return &handle_; }

 private:
  Origin origin_;
  isc_req_handle handle_ = 0;
};

// A BLOB opened for reading or created for writing in the connection's transaction; one still open when it goes
// is cancelled, which discards a BLOB being written. It needs only the client library to go, so that a reader
// handed out may outlive its connection: the client numbers handles from a rolling counter, so the handle of an
// ended attachment names no other BLOB.
class BlobHandle {
 public:
  static BlobHandle Open(Handles& handles, const ISC_QUAD& id);
  // Sets `id` to the new BLOB's.
  static BlobHandle Create(Handles& handles, ISC_QUAD& id);
  ~BlobHandle();
  BlobHandle(BlobHandle&& other) noexcept;
  BlobHandle& operator=(BlobHandle&& other) noexcept;

  // Closes it; a BLOB being written is then complete.
  void Close();
  isc_blob_handle* get() { return &handle_; }

 private:
  explicit BlobHandle(const FbClient& client) : client_(&client) {}
  const FbClient* client_;
  isc_blob_handle handle_ = 0;
};

}  // namespace db
