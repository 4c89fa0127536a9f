// The patches of "dsoft_patch": made from the rows a release replaces, and pruned to the chains that still lead
// to the current file of each name.
#define ZSTD_STATIC_LINKING_ONLY  // for ZSTD_FRAMEHEADERSIZE_MAX, the longest a frame's header can be
#include "zelpublish/patches.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include <zstd.h>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "zelpublish/patchmaker.h"
#include "zelstart/engine/dsoft.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/patch.h"
#include "zelstart/engine/queries.h"

namespace publish {

namespace {

// As many releases as a workstation may lag behind and still take patches.
constexpr std::size_t kPatchesPerName = 5;

// The table's columns as a statement names them.
struct Columns {
  std::string name = db::QuotedIdentifier(dsoftpatch::kNameColumn);
  std::string baseMD5 = db::QuotedIdentifier(dsoftpatch::kBaseMD5Column);
  std::string md5 = db::QuotedIdentifier(dsoftpatch::kMD5Column);
  std::string size = db::QuotedIdentifier(dsoftpatch::kSizeColumn);
  std::string body = db::QuotedIdentifier(dsoftpatch::kBodyColumn);
};

// The condition on a patch's key, whose parts SetKey gives.
std::string KeyCondition() {
  const Columns c;
  return text::Format("%s = :NAME AND %s = :BASE AND %s = :MD5", c.name, c.baseMD5, c.md5);
}

// Gives the parameters NAME, BASE and MD5 the key of a patch.
void SetKey(db::Query& query, const std::string& name, const std::string& baseMD5, const std::string& md5) {
  query.ParamByName("NAME").SetAsString(name);
  query.ParamByName("BASE").SetAsString(baseMD5);
  query.ParamByName("MD5").SetAsString(md5);
}

// Stores the patch file under its key, replacing a row of the same key.
void StorePatch(db::Connection& connection, const std::string& name, const std::string& baseMD5,
                const std::string& md5, const std::string& patch) {
  db::Query store(connection);
  const Columns c;
  store.SetSQL(text::Format("UPDATE OR INSERT INTO %s (%s, %s, %s, %s, %s) VALUES (:NAME, :BASE, :MD5, :SIZE, :BODY) "
                            "MATCHING (%s, %s, %s)",
                            dsoftpatch::kTable, c.name, c.baseMD5, c.md5, c.size, c.body, c.name, c.baseMD5, c.md5));
  std::string body = os::ReadWholeFile(patch);
  SetKey(store, name, baseMD5, md5);
  store.ParamByName("SIZE").SetValue(static_cast<std::int64_t>(body.size()));
  store.ParamByName("BODY").SetValue(db::Bytes{std::move(body)});
  store.ExecSQL();
}

void DeletePatch(db::Connection& connection, const std::string& name, const std::string& baseMD5,
                 const std::string& md5) {
  db::Query removal(connection);
  removal.SetSQL(text::Format("DELETE FROM %s WHERE %s", dsoftpatch::kTable, KeyCondition()));
  SetKey(removal, name, baseMD5, md5);
  removal.ExecSQL();
}

// The rows of the table by name.
std::map<std::string, std::vector<PatchLink>> PatchesByName(db::Connection& connection) {
  db::Query rows(connection);
  const Columns c;
  rows.SetSQL(text::Format("SELECT %s, %s, %s, %s FROM %s", c.name, c.baseMD5, c.md5, c.size, dsoftpatch::kTable));
  rows.Open();
  std::map<std::string, std::vector<PatchLink>> patches;
  for (; !rows.Eof(); rows.Next()) {
    patches[rows.FieldAt(0).AsString()].push_back(
        {rows.FieldAt(1).AsString(), rows.FieldAt(2).AsString(), rows.FieldAt(3).AsInteger()});
  }
  return patches;
}

// The MD5 of the file each name of "dsoft" brings now; of two rows of a name, the later.
std::map<std::string, std::string> CurrentMD5s(db::Connection& connection) {
  db::Query rows(connection);
  rows.SetSQL("SELECT \"ファイル名\", \"MD5\" FROM dsoft ORDER BY \"No\""_sj);
  rows.Open();
  std::map<std::string, std::string> current;
  for (; !rows.Eof(); rows.Next()) current[rows.FieldAt(0).AsString()] = rows.FieldAt(1).AsString();
  return current;
}

// The patches of one name to keep: those that lead to `current`, the nearest first (fewest links from their base
// to it, then the smaller), at most kPatchesPerName; and the whole file compressed when it is the current one. The
// links of a patch's shortest chain are all nearer than it, so kept with it: every patch kept still leads to the
// current file. A patch from the current file, left by a release that went back to it, serves no workstation.
std::vector<PatchLink> PatchesToKeep(const std::vector<PatchLink>& patches, const std::string& current) {
  std::map<std::string, std::size_t> linksTo{{current, 0}};  // from a file of that MD5 to the current one
  for (bool found = true; found;) {
    found = false;
    for (const PatchLink& patch : patches) {
      const auto result = linksTo.find(patch.md5);
      if (patch.baseMD5.empty() || result == linksTo.end()) continue;
      const std::size_t links = result->second + 1;
      const auto [base, added] = linksTo.emplace(patch.baseMD5, links);
      if (added || links < base->second) {
        base->second = links;
        found = true;
      }
    }
  }
  std::vector<std::pair<std::size_t, const PatchLink*>> leading;
  std::vector<PatchLink> kept;
  for (const PatchLink& patch : patches) {
    if (patch.baseMD5.empty()) {
      if (patch.md5 == current) kept.push_back(patch);
    } else if (const auto result = linksTo.find(patch.md5); result != linksTo.end() && patch.baseMD5 != current) {
      leading.emplace_back(result->second + 1, &patch);
    }
  }
  std::sort(leading.begin(), leading.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second->size, a.second->baseMD5) < std::tie(b.first, b.second->size, b.second->baseMD5);
  });
  if (leading.size() > kPatchesPerName) leading.resize(kPatchesPerName);
  for (const auto& [links, patch] : leading) kept.push_back(*patch);
  return kept;
}

// The body of one patch, ready to be read.
class PatchBody {
 public:
  PatchBody(db::Connection& connection, const std::string& name, const PatchLink& patch)
      : query_(connection), reader_(OpenPatchBody(query_, name, patch)) {}
  db::BlobReader& Reader() { return *reader_; }

 private:
  db::Query query_;
  std::unique_ptr<db::BlobReader> reader_;
};

// What is wrong with a patch applied to `base` (empty: none) into `output`; empty when it makes its MD5.
std::string ApplicationProblem(db::Connection& connection, const std::string& name, const PatchLink& patch,
                               const std::string& base, const std::string& output) {
  PatchBody body(connection, name, patch);
  // Any file a row of "dsoft" can hold, whose size is a 32-bit count.
  constexpr ResultBound kAnyProgramFile{INT_MAX, false};
  try {
    if (ApplyPatch(base, body.Reader(), output, kAnyProgramFile, false).md5 != patch.md5) {
      return "作られたファイルのMD5が異なります"_sj;
    }
  } catch (const PatchError& error) {
    std::string message = error.Message();
    std::replace(message.begin(), message.end(), '\r', ' ');
    return message;
  }
  return "";
}

// What is wrong with the head of a patch that cannot be applied here; empty when it is a zstd frame that gives the
// size of its result.
std::string HeadProblem(db::Connection& connection, const std::string& name, const PatchLink& patch) {
  PatchBody body(connection, name, patch);
  char head[ZSTD_FRAMEHEADERSIZE_MAX];
  std::size_t have = 0;
  while (have < sizeof head) {
    const std::size_t n = body.Reader().Read(head + have, sizeof head - have);
    if (n == 0) break;
    have += n;
  }
  const unsigned long long size = ZSTD_getFrameContentSize(head, have);
  if (size == ZSTD_CONTENTSIZE_ERROR) return "パッチ本体がzstdのフレームではありません"_sj;
  if (size == ZSTD_CONTENTSIZE_UNKNOWN) return "パッチ本体に作るファイルのサイズがありません"_sj;
  return "";
}

// The patch a check names, as its key reads.
std::string Naming(const PatchLink& patch) {
  return "パッチ 元MD5="_sj + patch.baseMD5 + " MD5=" + patch.md5 + ": ";
}

// The checks of the patches of one name: the chains from the whole file compressed are applied link by link.
void VerifyPatchesOf(db::Connection& connection, const std::string& name, const std::vector<PatchLink>& patches,
                     std::vector<RowCheck>& checks) {
  std::vector<std::unique_ptr<os::TemporaryFile>> made;
  std::map<std::string, std::string> bases{{"", ""}};  // MD5 -> a file of those bytes
  std::vector<bool> applied(patches.size());
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < patches.size(); ++i) {
      const auto base = bases.find(patches[i].baseMD5);
      if (applied[i] || base == bases.end()) continue;
      applied[i] = progress = true;
      const std::string& output = made.emplace_back(std::make_unique<os::TemporaryFile>())->Path();
      const std::string problem = ApplicationProblem(connection, name, patches[i], base->second, output);
      if (problem.empty()) {
        bases.emplace(patches[i].md5, output);
      } else {
        checks.push_back({name, Naming(patches[i]) + problem});
      }
    }
  }
  for (std::size_t i = 0; i < patches.size(); ++i) {
    if (applied[i]) continue;
    if (std::string problem = HeadProblem(connection, name, patches[i]); !problem.empty()) {
      checks.push_back({name, Naming(patches[i]) + problem});
    }
  }
}

}  // namespace

void EnsurePatchTable(db::Connection& connection) {
  if (IsTable(connection, dsoftpatch::kTable)) return;
  const Columns c;
  db::Query create(connection);
  create.SetSQL(text::Format("CREATE TABLE %s (%s VARCHAR(255) NOT NULL, %s VARCHAR(32) NOT NULL, %s VARCHAR(32) NOT NULL, "
                             "%s INTEGER NOT NULL, %s BLOB SUB_TYPE 0 NOT NULL, PRIMARY KEY (%s, %s, %s))",
                             dsoftpatch::kTable, c.name, c.baseMD5, c.md5, c.size, c.body, c.name, c.baseMD5, c.md5));
  create.ExecSQL();
  connection.Commit();
}

void StorePatches(db::Connection& connection, const std::string& path, PatchGoal goal) {
  const std::string name = os::ExtractFileName(path);
  const FileDigests file = DigestsOfFile(path, false);
  const os::TemporaryFile patch;

  db::Query replaced(connection);
  replaced.SetSQL("SELECT \"ファイル本体\" FROM dsoft WHERE \"ファイル名\" = :NAME AND \"ファイル本体\" IS NOT NULL"_sj);
  replaced.ParamByName("NAME").SetAsString(name);
  replaced.Open();
  for (; !replaced.Eof(); replaced.Next()) {
    const os::TemporaryFile base;
    // The MD5 of the bytes themselves, which a workstation that took them holds.
    const std::string baseMD5 = SaveBlobToFile(replaced, dsoft::kBodyColumn, base.Path()).md5;
    if (baseMD5 == file.md5) continue;
    // A link that saves less than half the file is not worth a workstation's walk.
    if (MakePatch(base.Path(), path, patch.Path(), goal) < file.size / 2) {
      StorePatch(connection, name, baseMD5, file.md5, patch.Path());
    }
  }
  // The earlier one of the name goes with the bound, which keeps only the current file's.
  if (MakePatch("", path, patch.Path(), goal) * 10 <= file.size * 9) {
    StorePatch(connection, name, "", file.md5, patch.Path());
  }
}

void BoundPatches(db::Connection& connection) {
  if (!IsTable(connection, dsoftpatch::kTable)) return;
  const std::map<std::string, std::string> current = CurrentMD5s(connection);
  for (const auto& [name, patches] : PatchesByName(connection)) {
    const auto md5 = current.find(name);
    const std::vector<PatchLink> kept =
        md5 == current.end() ? std::vector<PatchLink>{} : PatchesToKeep(patches, md5->second);
    for (const PatchLink& patch : patches) {
      const bool keep = std::any_of(kept.begin(), kept.end(), [&](const PatchLink& k) {
        return k.baseMD5 == patch.baseMD5 && k.md5 == patch.md5;
      });
      if (!keep) DeletePatch(connection, name, patch.baseMD5, patch.md5);
    }
  }
}

std::vector<RowCheck> VerifyPatches(db::Connection& connection) {
  std::vector<RowCheck> checks;
  if (!IsTable(connection, dsoftpatch::kTable)) return checks;
  for (const auto& [name, patches] : PatchesByName(connection)) VerifyPatchesOf(connection, name, patches, checks);
  db::Query sizes(connection);
  const Columns c;
  sizes.SetSQL(text::Format("SELECT %s, %s, %s FROM %s WHERE OCTET_LENGTH(%s) <> %s", c.name, c.baseMD5, c.md5,
                            dsoftpatch::kTable, c.body, c.size));
  for (sizes.Open(); !sizes.Eof(); sizes.Next()) {
    const PatchLink patch{sizes.FieldAt(1).AsString(), sizes.FieldAt(2).AsString(), 0};
    checks.push_back({sizes.FieldAt(0).AsString(), Naming(patch) + "パッチサイズが本体の長さと異なります"_sj});
  }
  return checks;
}

}  // namespace publish
