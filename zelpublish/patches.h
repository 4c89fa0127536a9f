// The table "dsoft_patch" beside "dsoft": the patches that bring a workstation's copy of a file from an earlier
// release to the current one, made as releases are published, kept within bounds, and checked.
#pragma once

#include <string>
#include <vector>

#include "zelpublish/patchmaker.h"
#include "zelpublish/publish.h"

namespace db {
class Connection;
}

namespace publish {

// Creates "dsoft_patch" unless it exists; commits.
void EnsurePatchTable(db::Connection& connection);

// In the connection's transaction, before the file `path` (CP932) replaces the rows of its name in "dsoft": stores
// a patch from the body of each such row whose MD5 differs, when the patch is smaller than half the file, and the
// whole file compressed when that saves a tenth; each made for `goal`. Raises os::FileError when a temporary file
// cannot be written.
void StorePatches(db::Connection& connection, const std::string& path, PatchGoal goal);

// In the connection's transaction, once "dsoft" holds the release: removes every patch that no longer leads to
// the current MD5 of its name (all of a name without a row), a whole file compressed that is not the current one,
// a patch from the current file, and, of the patches that lead there, all but the five nearest to it, so that a workstation up to five releases
// behind can still walk to the current file. Without the table, nothing.
void BoundPatches(db::Connection& connection);

// Checks every patch of the table: applies each one whose base can be made here, by applying the chains that start
// at the whole file compressed, and compares what it makes with its MD5; the others, whose base is a file of an
// older release that no table holds, must be a zstd frame that gives the size of its result. Each "パッチサイズ" must be the length of its body. One check per faulty patch, named by its file;
// none without the table.
std::vector<RowCheck> VerifyPatches(db::Connection& connection);

}  // namespace publish
