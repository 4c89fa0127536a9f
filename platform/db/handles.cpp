// Owning the client API's handles: each is given back once, by its owner, and an error then is of no use to
// anyone, so it is ignored.
#include "handles.h"

namespace db {

// Owned calls this only for a nonzero handle, and the status is dropped.
void Detach::operator()(isc_db_handle& handle) const noexcept {
  Status ignored(*client);
  client->isc_detach_database(ignored.Vector(), &handle);
}

void Rollback::operator()(isc_tr_handle& handle) const noexcept {
  Status ignored(*client);
  client->isc_rollback_transaction(ignored.Vector(), &handle);
}

void CancelBlob::operator()(isc_blob_handle& handle) const noexcept {
  Status ignored(*client);
  client->isc_cancel_blob(ignored.Vector(), &handle);
}

void DropStatement::operator()(isc_stmt_handle& handle) const noexcept {
  // Skips when the connection has disconnected or attached anew since allocation, which shows as a
  // missing attachment or a different attachmentNumber.
  if (!origin.Alive()) return;
  const FbClient& client = *origin.handles().client;
  Status ignored(client);
  // DSQL_drop frees the statement itself, not just its cursor.
  client.isc_dsql_free_statement(ignored.Vector(), &handle, DSQL_drop);
}

void ReleaseRequest::operator()(isc_req_handle& handle) const noexcept {
  if (!origin.Alive()) return;
  const FbClient& client = *origin.handles().client;
  Status ignored(client);
  client.isc_release_request(ignored.Vector(), &handle);
}

Attachment::Attachment(const FbClient& client, const std::string& where, const std::string& dpb)
    : Owned(Detach{&client}) {
  Status status(client);
  client.isc_attach_database(status.Vector(), 0, where.c_str(), get(), static_cast<short>(dpb.size()), dpb.data());
  // If Check raises, the fully built Owned base is still destroyed, so the handle is detached only
  // if the call set it.
  status.Check("isc_attach_database");
}

Transaction::Transaction(const FbClient& client, Attachment& attachment, const std::string& tpb)
    : Owned(Rollback{&client}) {
  Status status(client);
  // Exactly one attachment takes part. An empty tpb is passed as null with length 0, which leaves
  // the isolation to the server.
  client.isc_start_transaction(status.Vector(), get(), 1, attachment.get(), static_cast<int>(tpb.size()),
                               tpb.empty() ? nullptr : tpb.data());
  status.Check("isc_start_transaction");
}

void Transaction::CommitRetaining() {
  // The Rollback functor carries the client pointer, so no Handles are needed here.
  const FbClient& client = *giveBack().client;
  Status status(client);
  client.isc_commit_retaining(status.Vector(), get());
  status.Check("isc_commit_retaining");
}

Handles& Attached(Connection& connection) {
  // Checked first, so every caller gets the attachment and transaction that Connect set together.
  if (!connection.Connected()) throw UsageError("The database connection is not open");
  return *connection.handles_;
}

// Origin records the attachment number before the call, and DropStatement compares it when the
// statement goes.
StatementHandle::StatementHandle(Handles& handles) : Owned(DropStatement{Origin(handles)}) {
  Status status(*handles.client);
  handles.client->isc_dsql_allocate_statement(status.Vector(), handles.attachment.get(), get());
  status.Check("isc_dsql_allocate_statement");
}

RequestHandle::RequestHandle(Handles& handles, const std::string& blr) : Owned(ReleaseRequest{Origin(handles)}) {
  Status status(*handles.client);
  handles.client->isc_compile_request(status.Vector(), handles.attachment.get(), get(), static_cast<short>(blr.size()),
                                      blr.data());
  status.Check("isc_compile_request");
}

BlobHandle BlobHandle::Open(Handles& handles, const ISC_QUAD& id) {
  BlobHandle blob(*handles.client);
  Status status(*handles.client);
  // Copied because isc_open_blob2 takes a non-const pointer to the id.
  ISC_QUAD wanted = id;
  handles.client->isc_open_blob2(status.Vector(), handles.attachment.get(), handles.transaction.get(), blob.get(),
                                 &wanted, 0, nullptr);
  status.Check("isc_open_blob2");
  return blob;
}

BlobHandle BlobHandle::Create(Handles& handles, ISC_QUAD& id) {
  // Gets only the client, so the BLOB can still be cancelled after its Handles are gone.
  BlobHandle blob(*handles.client);
  Status status(*handles.client);
  handles.client->isc_create_blob2(status.Vector(), handles.attachment.get(), handles.transaction.get(), blob.get(),
                                   &id, 0, nullptr);
  status.Check("isc_create_blob2");
  return blob;
}

void BlobHandle::Close() {
  // When the close fails, Check raises and the destructor cancels the handle if it is still
  // nonzero.
  const FbClient& client = *giveBack().client;
  Status status(client);
  client.isc_close_blob(status.Vector(), get());
  status.Check("isc_close_blob");
}

}  // namespace db
