// The handles of the client API, each with one owner: moved, never copied, and given back when the owner goes
// without raising (a transaction rolls back, a statement is dropped, a BLOB left open is cancelled). The ends a
// caller asks for (commit, close) raise ServerError.
#pragma once

#include <ibase.h>

#include <string>
#include <utility>

#include "fbclient.h"
#include "platform/db/connection.h"

namespace db {

// One handle and what gives it back: moved, never copied, given back once, when its owner goes.
template <class Handle, class GiveBack>
class Owned {
 public:
  Owned() = default;
  explicit Owned(GiveBack giveBack) : giveBack_(std::move(giveBack)) {}
  ~Owned() {
    if (handle_) giveBack_(handle_);
  }
  Owned(Owned&& other) noexcept : giveBack_(other.giveBack_), handle_(std::exchange(other.handle_, 0)) {}
  Owned& operator=(Owned&& other) noexcept {
    Owned taken(std::move(other));  // takes the other's handle, and gives back this one's as it goes
    std::swap(giveBack_, taken.giveBack_);
    std::swap(handle_, taken.handle_);
    return *this;
  }

  explicit operator bool() const { return handle_ != 0; }
  Handle* get() { return &handle_; }
  const GiveBack& giveBack() const { return giveBack_; }

 private:
  GiveBack giveBack_{};
  Handle handle_ = 0;
};

// What gives a handle back through the client library alone.
struct Detach {
  const FbClient* client = nullptr;
  void operator()(isc_db_handle& handle) const noexcept;
};
struct Rollback {
  const FbClient* client = nullptr;
  void operator()(isc_tr_handle& handle) const noexcept;
};
struct CancelBlob {
  const FbClient* client = nullptr;
  void operator()(isc_blob_handle& handle) const noexcept;
};

// An attachment to one database, detached when it goes.
class Attachment : public Owned<isc_db_handle, Detach> {
 public:
  Attachment() = default;
  // Attaches to `where` (a connection string) with the database parameter block `dpb`.
  Attachment(const FbClient& client, const std::string& where, const std::string& dpb);
};

// A transaction, rolled back when it goes.
class Transaction : public Owned<isc_tr_handle, Rollback> {
 public:
  Transaction() = default;
  // Starts a transaction on `attachment` with the transaction parameter block `tpb` (empty: the server's default).
  Transaction(const FbClient& client, Attachment& attachment, const std::string& tpb);

  // Commits the work so far and keeps the transaction's context (commit retaining).
  void CommitRetaining();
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

// What gives back a handle made on an attachment: nothing once that attachment has ended, since the handle went
// with it.
struct DropStatement {
  Origin origin;
  void operator()(isc_stmt_handle& handle) const noexcept;
};
struct ReleaseRequest {
  Origin origin;
  void operator()(isc_req_handle& handle) const noexcept;
};

// A DSQL statement, dropped when it goes.
class StatementHandle : public Owned<isc_stmt_handle, DropStatement> {
 public:
  // Allocates a statement on the current attachment of `handles`.
  explicit StatementHandle(Handles& handles);

  const Origin& origin() const { return giveBack().origin; }
};

// A compiled BLR request, released when it goes.
class RequestHandle : public Owned<isc_req_handle, ReleaseRequest> {
 public:
  RequestHandle() = default;
  // Compiles `blr` on the current attachment of `handles`.
  RequestHandle(Handles& handles, const std::string& blr);

  const Origin& origin() const { return giveBack().origin; }
};

// A BLOB opened for reading or created for writing in the connection's transaction; one still open when it goes
// is cancelled, which discards a BLOB being written. It needs only the client library to go, so that a reader
// handed out may outlive its connection: the client numbers handles from a rolling counter, so the handle of an
// ended attachment names no other BLOB.
class BlobHandle : public Owned<isc_blob_handle, CancelBlob> {
 public:
  static BlobHandle Open(Handles& handles, const ISC_QUAD& id);
  // Sets `id` to the new BLOB's.
  static BlobHandle Create(Handles& handles, ISC_QUAD& id);

  // Closes it; a BLOB being written is then complete.
  void Close();

 private:
  explicit BlobHandle(const FbClient& client) : Owned(CancelBlob{&client}) {}
};

}  // namespace db
