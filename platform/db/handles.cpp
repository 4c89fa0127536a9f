// Owning the client API's handles: each is given back once, by its owner, and an error then is of no use to
// anyone, so it is ignored.
#include "handles.h"

#include <utility>

namespace db {

Attachment::Attachment(const FbClient& client, const std::string& where, const std::string& dpb) : client_(&client) {
  Status status(client);
  client.isc_attach_database(status.Vector(), 0, where.c_str(), &handle_, static_cast<short>(dpb.size()),
                             dpb.data());
  status.Check("isc_attach_database");
}

Attachment::~Attachment() {
  if (!handle_) return;
  Status ignored(*client_);
  client_->isc_detach_database(ignored.Vector(), &handle_);
}

Attachment::Attachment(Attachment&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

Attachment& Attachment::operator=(Attachment&& other) noexcept {
  Attachment taken(std::move(other));  // takes the other's handle, and gives back this one's as it goes
  std::swap(client_, taken.client_);
  std::swap(handle_, taken.handle_);
  return *this;
}

Transaction::Transaction(const FbClient& client, Attachment& attachment, const std::string& tpb)
    : client_(&client) {
  Status status(client);
  client.isc_start_transaction(status.Vector(), &handle_, 1, attachment.get(), static_cast<int>(tpb.size()),
                               tpb.empty() ? nullptr : tpb.data());
  status.Check("isc_start_transaction");
}

Transaction::~Transaction() {
  if (!handle_) return;
  Status ignored(*client_);
  client_->isc_rollback_transaction(ignored.Vector(), &handle_);
}

Transaction::Transaction(Transaction&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  Transaction taken(std::move(other));  // takes the other's handle, and gives back this one's as it goes
  std::swap(client_, taken.client_);
  std::swap(handle_, taken.handle_);
  return *this;
}

void Transaction::CommitRetaining() {
  Status status(*client_);
  client_->isc_commit_retaining(status.Vector(), &handle_);
  status.Check("isc_commit_retaining");
}

Handles& Attached(Connection& connection) {
  if (!connection.Connected()) throw UsageError("The database connection is not open");
  return *connection.handles_;
}

StatementHandle::StatementHandle(Handles& handles) : origin_(handles) {
  Status status(*handles.client);
  handles.client->isc_dsql_allocate_statement(status.Vector(), handles.attachment.get(), &handle_);
  status.Check("isc_dsql_allocate_statement");
}

StatementHandle::~StatementHandle() {
  if (!handle_ || !origin_.Alive()) return;
  const FbClient& client = *origin_.handles().client;
  Status ignored(client);
  client.isc_dsql_free_statement(ignored.Vector(), &handle_, DSQL_drop);
}

StatementHandle::StatementHandle(StatementHandle&& other) noexcept
    : origin_(other.origin_), handle_(std::exchange(other.handle_, 0)) {}

StatementHandle& StatementHandle::operator=(StatementHandle&& other) noexcept {
  StatementHandle taken(std::move(other));  // takes the other's handle, and gives back this one's as it goes
  std::swap(origin_, taken.origin_);
  std::swap(handle_, taken.handle_);
  return *this;
}

RequestHandle::RequestHandle(Handles& handles, const std::string& blr) : origin_(handles) {
  Status status(*handles.client);
  handles.client->isc_compile_request(status.Vector(), handles.attachment.get(), &handle_,
                                      static_cast<short>(blr.size()), blr.data());
  status.Check("isc_compile_request");
}

RequestHandle::~RequestHandle() {
  if (!handle_ || !origin_.Alive()) return;
  const FbClient& client = *origin_.handles().client;
  Status ignored(client);
  client.isc_release_request(ignored.Vector(), &handle_);
}

RequestHandle::RequestHandle(RequestHandle&& other) noexcept
    : origin_(other.origin_), handle_(std::exchange(other.handle_, 0)) {}

RequestHandle& RequestHandle::operator=(RequestHandle&& other) noexcept {
  RequestHandle taken(std::move(other));  // takes the other's handle, and gives back this one's as it goes
  std::swap(origin_, taken.origin_);
  std::swap(handle_, taken.handle_);
  return *this;
}

BlobHandle BlobHandle::Open(Handles& handles, const ISC_QUAD& id) {
  BlobHandle blob(*handles.client);
  Status status(*handles.client);
  ISC_QUAD wanted = id;
  handles.client->isc_open_blob2(status.Vector(), handles.attachment.get(), handles.transaction.get(), &blob.handle_,
                                 &wanted, 0, nullptr);
  status.Check("isc_open_blob2");
  return blob;
}

BlobHandle BlobHandle::Create(Handles& handles, ISC_QUAD& id) {
  BlobHandle blob(*handles.client);
  Status status(*handles.client);
  handles.client->isc_create_blob2(status.Vector(), handles.attachment.get(), handles.transaction.get(),
                                   &blob.handle_, &id, 0, nullptr);
  status.Check("isc_create_blob2");
  return blob;
}

BlobHandle::~BlobHandle() {
  if (!handle_) return;
  Status ignored(*client_);
  client_->isc_cancel_blob(ignored.Vector(), &handle_);
}

BlobHandle::BlobHandle(BlobHandle&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

BlobHandle& BlobHandle::operator=(BlobHandle&& other) noexcept {
  BlobHandle taken(std::move(other));  // takes the other's handle, and gives back this one's as it goes
  std::swap(client_, taken.client_);
  std::swap(handle_, taken.handle_);
  return *this;
}

void BlobHandle::Close() {
  Status status(*client_);
  client_->isc_close_blob(status.Vector(), &handle_);
  status.Check("isc_close_blob");
}

}  // namespace db
