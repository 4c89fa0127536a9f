// Publishing program files as rows of the distribution table "dsoft", and listing its rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/signature.h"
#include "platform/text/datetime.h"
#include "zelpublish/patchmaker.h"

namespace db {
class Connection;
}

namespace publish {

// Where a connection string points: "host/port:path", "host:path", or a bare path (embedded, no host).
struct DatabaseTarget {
  std::string hostName;
  int port = 0;
  std::string database;
};
// Raises text::Exception when the port is not a number.
DatabaseTarget ParseDatabaseTarget(const std::string& connection);

// Creates "dsoft", its generator and the trigger that numbers "No", unless the table exists; commits.
void EnsureDistributionTable(db::Connection& connection);

// Adds the column of the rows' signatures unless "dsoft" has it; commits.
void EnsureSignatureColumn(db::Connection& connection);

// Creates the one-row table of the signed release list "dsoft_release" and the generator of its numbers, each
// unless it exists; commits.
void EnsureReleaseListTable(db::Connection& connection);

// Stores every file (CP932 paths) as one row, replacing the rows of the same bare name, in one transaction
// that is committed at the end and rolled back by the connection when a file or statement fails. With a
// private key (PEM), each row is signed, and the list of every row of the table is signed as the next release
// list in the same transaction (without files, that list alone); a row without its name, date-time or body, or
// a second row of a name, is refused with a message naming it. With a goal for patches, a row replaced leaves a
// patch to the new file in "dsoft_patch" (which must exist), with the whole file compressed, made for that goal (see
// StorePatches); either way, the patches that no longer lead to a current file go (see BoundPatches).
void PublishFiles(db::Connection& connection, const std::vector<std::string>& paths,
                  const std::optional<std::string>& privateKey, std::optional<PatchGoal> patches = std::nullopt);

// Writes `name`.key, the private key of a new key pair (for its owner only), and `name`.pub, its public
// key; raises text::Exception when either exists.
void WriteNewKeyPair(const std::string& name);

// The private key (PEM) and the public key of key files; raise text::Exception naming the file when it
// cannot be read or holds no Ed25519 key of that kind.
std::string ReadPrivateKey(const std::string& path);
crypto::PublicKey ReadPublicKey(const std::string& path);

// A row of "dsoft" checked: its name (CP932) and what is wrong with it, empty when its MD5 is its body's and,
// with a public key, its signature is valid and it is its entry of the release list. With the key, the list comes
// first, named by its table, when it is wrong or missing from its table, and an entry without a row comes last,
// named by its file.
struct RowCheck {
  std::string name;
  std::string problem;
};
std::vector<RowCheck> VerifyRows(db::Connection& connection, const std::optional<crypto::PublicKey>& key);

struct PublishedRow {
  std::string name;
  text::DateTime dateTime;
  std::int32_t size;
  std::string md5;
};
// The rows in the order of "No".
std::vector<PublishedRow> ListRows(db::Connection& connection);

}  // namespace publish
