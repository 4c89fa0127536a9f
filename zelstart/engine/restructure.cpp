// The restructuring's procedure: archive the database file, fill the delivered file with the old data, put it
// in the database's place; on any failure the old file goes back where it was.
#include "zelstart/engine/restructure.h"

#include <algorithm>
#include <map>

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/downloadlog.h"
#include "zelstart/engine/failure.h"
#include "zelstart/engine/freespace.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/texts.h"
#include "zelstart/engine/ticker.h"

namespace {

constexpr int kRenameAttempts = 10;
constexpr int kRenameWaitMs = 1000;
constexpr int kFinishedWaitMs = 2000;
// Rows written between two commits: few enough to keep the engine's undo log small, many enough that the
// commits cost nothing. A partly filled file is never used (a failure puts the original back in its place),
// so no row needs a commit of its own.
constexpr int kRowsPerCommit = 10000;

const char* const kForeignKeys =
    "SELECT FK.RDB$RELATION_NAME, PK.RDB$RELATION_NAME FROM RDB$RELATION_CONSTRAINTS FK "
    "JOIN RDB$REF_CONSTRAINTS RC ON RC.RDB$CONSTRAINT_NAME = FK.RDB$CONSTRAINT_NAME "
    "JOIN RDB$RELATION_CONSTRAINTS PK ON PK.RDB$CONSTRAINT_NAME = RC.RDB$CONST_NAME_UQ "
    "WHERE FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'";
// Sequences of the user, and the sequences behind identity columns, known by their table and column.
const char* const kSequences =
    "SELECT RDB$GENERATOR_NAME, RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
    "UNION ALL SELECT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME), RDB$GENERATOR_NAME FROM RDB$RELATION_FIELDS "
    "WHERE RDB$GENERATOR_NAME IS NOT NULL";

EngineFailure RenameFailure(const std::string& from, const std::string& to) {
  return EngineFailure(text::Format(
      "ファイル名が変更できません\r変更前=%s\r変更後=%s\r全てのPCで該当するソフトを終了してください。"_sj, from, to));
}

// Statements that carry names are sent as written: a "!" in a name is no quote.
void OpenAsWritten(db::Query& query, const std::string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.Open();
}

void ExecAsWritten(db::Query& query, const std::string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.ExecSQL();
}

// The application's own rows come with the new structure: DSOFT and SYSINFO as delivered, PRINTER with the
// old margins merged in.
bool KeepsDeliveredRows(const std::string& table) {
  return table == "DSOFT" || table == "SYSINFO" || table == "PRINTER";
}

// Whether the run had taken the delivered file, so that IngFile is its own to move back.
bool DeliveredFileTaken(std::optional<RestructureStep> step, const RestructureNames& names) {
  if (!step || *step == RestructureStep::Planned) return false;
  // Killed between the rename and its record; or back from a rename that failed, with IngFile another's.
  if (*step == RestructureStep::Archived) return !os::FileExists(names.NewFile) && os::FileExists(names.IngFile);
  return true;
}

// The newest archive of the database in the folder Old; empty when there is none.
std::string NewestArchive(const RestructureNames& names) {
  const std::string prefix = names.BaseName + "_Old_";
  const std::size_t stampLength = std::string("yyyy-mm-dd_hh-nn-ss").size();
  std::string newest;
  for (const std::string& name : os::FileNamesIn(names.OldFolder)) {
    bool archive = name.size() == prefix.size() + stampLength + names.Ext.size() && name.starts_with(prefix) &&
                   name.ends_with(names.Ext);
    if (archive && name > newest) newest = name;
  }
  return newest.empty() ? newest : names.OldFolder + newest;
}

struct Sequence {
  std::string name;
  std::int64_t value;
};

// The sequences of the query's file with their current values, by the key kSequences gives them.
std::map<std::string, Sequence> Sequences(db::Query& query) {
  std::map<std::string, Sequence> sequences;
  OpenAsWritten(query, kSequences);
  for (query.First(); !query.Eof(); query.Next()) {
    sequences[query.FieldAt(0).AsString()] = Sequence{query.FieldAt(1).AsString(), 0};
  }
  for (auto& [key, sequence] : sequences) {
    OpenAsWritten(query, "SELECT GEN_ID(" + db::QuotedIdentifier(sequence.name) + ", 0) FROM RDB$DATABASE");
    sequence.value = std::get<std::int64_t>(query.FieldAt(0).AsValue());
  }
  return sequences;
}

}  // namespace

std::vector<std::string> CopyOrder(const std::vector<std::string>& tables,
                                   const std::vector<std::pair<std::string, std::string>>& references) {
  const std::set<std::string> listed(tables.begin(), tables.end());
  std::set<std::string> placed;
  auto remaining = [&](const std::string& table) { return !placed.contains(table); };
  auto ready = [&](const std::string& table) {
    return std::none_of(references.begin(), references.end(), [&](const auto& reference) {
      const auto& [from, to] = reference;
      return from == table && to != table && listed.contains(to) && !placed.contains(to);
    });
  };
  std::vector<std::string> order;
  while (order.size() < listed.size()) {
    auto next = std::find_if(tables.begin(), tables.end(), [&](const std::string& t) { return remaining(t) && ready(t); });
    // A cycle: its first table in the list goes first.
    if (next == tables.end()) next = std::find_if(tables.begin(), tables.end(), remaining);
    order.push_back(*next);
    placed.insert(*next);
  }
  return order;
}

RestructureEngine::RestructureEngine(RestructureEvents& events) : events_(events) {
  for (db::Connection* connection : {&ZConnectionOld, &ZConnectionNow}) {
    connection->Port = 0;
    connection->TransactIsolationLevel = db::TransactIsolation::tiReadCommitted;
  }
  for (db::Query* query : {&qryList, &qryNow, &qryOld}) query->RequestLive = true;
}

RestructureResult RestructureEngine::Run(const ConnectionSettings& settings) {
  settings_ = settings;
  if (!IsLocalHost(settings.HostName)) return RestructureResult::None;
  const RestructureNames names = MakeRestructureNames(settings.Database, StampOf(NowText()));
  try {
    const bool finished = FinishInterruptedRun(names);
    const bool restructured = RestructureDatabase(names);
    return finished || restructured ? RestructureResult::Done : RestructureResult::None;
  } catch (const EngineFailure& failure) {
    Log(names, failure);
    events_.ShowError(failure.Message());
    return RestructureResult::Failed;
  } catch (const text::Exception& failure) {
    Log(names, failure);
    throw;
  }
}

void RestructureEngine::Log(const RestructureNames& names, const text::Exception& failure) {
  LogFile(names.LogFile, events_).Write("構造変更中断 "_sj + failure.Message());
}

bool RestructureEngine::RestructureDatabase(const RestructureNames& names) {
  if (!os::FileExists(names.DbPath) || !os::FileExists(names.NewFile)) return false;
  CheckSpace(names);

  // Tested without entering it: the program started afterwards inherits the current folder.
  if (!os::DirectoryExists(names.OldFolder) && !os::ForceDirectories(names.OldFolder)) {
    throw EngineFailure("フォルダーが作成できません\r"_sj + names.OldFolder);
  }
  RestructurePlan plan(names.PlanFile);
  BeginPlan(plan, names, RestructureStep::Planned);
  if (!os::RenameFile(names.DbPath, names.OldFile)) {
    plan.Remove();
    throw RenameFailure(names.DbPath, names.OldFile);
  }

  try {
    Record(plan, RestructureStep::Archived);
    FillDeliveredFile(plan, names);
  } catch (...) {
    GoBackAfter(plan, names);
  }
  FinishInPlace(plan, names);
  Wait(kFinishedWaitMs);
  return true;
}

void RestructureEngine::CheckSpace(const RestructureNames& names) {
  // The filled file holds the delivered file's pages and the old file's rows with their indexes, so it grows
  // to about the two files' sizes together; a tenth more covers the pages the new structure lays out
  // differently. The delivered file already takes part of that room: the estimate errs on the safe side. The
  // archive is a rename and needs none.
  const std::uint64_t filled = os::FileSize(names.DbPath).value_or(0) + os::FileSize(names.NewFile).value_or(0);
  if (std::optional<std::string> shortage = SpaceShortage(names.DbFolder, filled + filled / 10)) {
    throw EngineFailure(*shortage);
  }
}

void RestructureEngine::GoBackAfter(RestructurePlan& plan, const RestructureNames& names) {
  // The failure that sends the files back is the one reported; a file that cannot go back yet stays
  // recorded for the next start.
  std::string wayBackFailure;
  try {
    PutFilesBack(plan, names);
  } catch (const text::Exception& failure) {
    wayBackFailure = failure.Message();
  }
  try {
    throw;
  } catch (text::Exception& failure) {
    // A failure of the run's own says what to do and the run goes on; one that ends the run, or a database
    // that is not back, must also say where the database is.
    const bool back = os::FileExists(names.DbPath) && !os::FileExists(names.OldFile);
    if (!dynamic_cast<const EngineFailure*>(&failure) || !back) {
      std::string outcome =
          back ? text::Format("\r\r元のデータベースを戻しました\rデータベース=%s\r"
                              "構造の変更は次回の起動時にもう一度行います。"_sj, names.DbPath)
               : text::Format("\r\r元のデータベースを戻せません\rデータベースの場所=%s"_sj, names.OldFile);
      if (!wayBackFailure.empty()) outcome += "\r" + wayBackFailure;
      if (plan.Exists()) outcome += "\r次回の起動時にもう一度戻します。"_sj;
      failure.AppendToMessage(outcome);
    }
    throw;
  }
}

bool RestructureEngine::FinishInterruptedRun(const RestructureNames& names) {
  RestructurePlan plan(names.PlanFile);
  if (!plan.Exists()) {
    if (!os::FileExists(names.DbPath) && os::FileExists(names.IngFile)) RecoverInterruptedRun(names);
  } else if (const std::optional<RestructureStep> step = plan.Step(); !step) {
    plan.Remove();  // cut short while it was written: nothing has moved
  } else if (*step == RestructureStep::Filled || *step == RestructureStep::InPlace) {
    GoForward(plan, plan.Files(names));
    return true;
  } else {
    PutFilesBack(plan, plan.Files(names));
  }
  return false;
}

void RestructureEngine::RecoverInterruptedRun(const RestructureNames& names) {
  RestructureNames found = names;
  found.OldFile = NewestArchive(names);
  RestructurePlan plan(names.PlanFile);
  BeginPlan(plan, found, RestructureStep::PuttingBack);
  PutFilesBack(plan, found);
}

void RestructureEngine::BeginPlan(RestructurePlan& plan, const RestructureNames& names, RestructureStep step) {
  try {
    plan.Begin(names);
    Record(plan, step);
  } catch (const ini::WriteError& error) {
    plan.Remove();  // nothing has moved
    throw EngineFailure(error.Message());
  }
}

void RestructureEngine::Record(RestructurePlan& plan, RestructureStep step) {
  plan.Record(step);
  events_.StepRecorded(step);
}

void RestructureEngine::RecordIfPossible(RestructurePlan& plan, RestructureStep step) {
  try {
    Record(plan, step);
  } catch (const ini::WriteError&) {
  }
}

void RestructureEngine::FillDeliveredFile(RestructurePlan& plan, const RestructureNames& names) {
  if (!os::RenameFile(names.NewFile, names.IngFile)) throw RenameFailure(names.NewFile, names.IngFile);
  Record(plan, RestructureStep::Filling);
  CarryData(names);
  Record(plan, RestructureStep::Filled);
  if (!RenameIntoPlace(names)) throw RenameFailure(names.IngFile, names.DbPath);
}

void RestructureEngine::GoForward(RestructurePlan& plan, const RestructureNames& names) {
  if (!os::FileExists(names.DbPath) && !RenameSoon(names.IngFile, names.DbPath)) {
    throw RenameFailure(names.IngFile, names.DbPath);
  }
  FinishInPlace(plan, names);
}

void RestructureEngine::FinishInPlace(RestructurePlan& plan, const RestructureNames& names) {
  RecordIfPossible(plan, RestructureStep::InPlace);
  // Whatever the file was delivered with, or an earlier run that could not give them back left it with.
  SetForcedWritesOn(names.DbPath);
  plan.Remove();
}

void RestructureEngine::ConnectSettingForcedWrites(db::Connection& connection, const std::string& file, bool on) {
  try {
    ConnectTo(connection, file, on);
  } catch (const db::DatabaseError&) {
    // Only the owner or SYSDBA may change the setting; anybody else works with the file as it is.
    ConnectTo(connection, file);
  }
}

void RestructureEngine::ConnectTo(db::Connection& connection, const std::string& file,
                                  std::optional<bool> forceWrites) {
  settings_.ApplyTo(connection);
  connection.Database = file;
  connection.AutoCommit = false;
  connection.ForceWrites = forceWrites;
  connection.Connect();
}

void RestructureEngine::CarryData(const RestructureNames& names) {
  ConnectTo(ZConnectionOld, names.OldFile);
  ConnectTo(ZConnectionNow, names.IngFile);
  // Without forced writes a commit does not wait for the disk; the file is nobody else's until it takes the
  // database's place, where forced writes are turned on.
  if (ZConnectionNow.ForcedWritesOn()) {
    ZConnectionNow.Disconnect();
    ConnectSettingForcedWrites(ZConnectionNow, names.IngFile, false);
  }
  qryOld.UniDirectional = false;
  const std::vector<std::string> oldRelations = Relations(qryOld, true);
  oldRelations_ = std::set<std::string>(oldRelations.begin(), oldRelations.end());
  const std::vector<std::string> tables = TablesInCopyOrder();
  events_.CopyStarted(tables);
  // Referencing tables are emptied first: a delivered row may still point at a row of the table it refers to.
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    if (KeepsDeliveredRows(*table)) continue;
    ExecAsWritten(qryNow, "DELETE FROM " + db::QuotedIdentifier(*table));
    ZConnectionNow.Commit();
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    events_.TableStarted(i);
    CarryTable(tables[i]);
  }
  CarryGenerators();
  ReleaseFiles();
}

std::vector<std::string> RestructureEngine::Relations(db::Query& query, bool withViews) {
  // A row written through a view would land in its base table a second time: the copy fills tables only.
  std::string sql = "Select RDB$RELATION_NAME AS !テーブル名!  from RDB$RELATIONS   where COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "_sj;
  if (!withViews) sql += "AND RDB$VIEW_BLR IS NULL "_sj;
  OpenQuery(query, sql + "ORDER BY RDB$RELATION_NAME "_sj);
  std::vector<std::string> relations;
  for (query.First(); !query.Eof(); query.Next()) relations.push_back(query.FieldByName("テーブル名"_sj).AsString());
  query.Close();
  return relations;
}

std::vector<std::string> RestructureEngine::TablesInCopyOrder() {
  const std::vector<std::string> tables = Relations(qryList, false);
  std::vector<std::pair<std::string, std::string>> references;
  OpenAsWritten(qryNow, kForeignKeys);
  for (qryNow.First(); !qryNow.Eof(); qryNow.Next()) {
    references.emplace_back(qryNow.FieldAt(0).AsString(), qryNow.FieldAt(1).AsString());
  }
  return CopyOrder(tables, references);
}

void RestructureEngine::CarryTable(const std::string& table) {
  // A table the new structure brings has nothing to carry.
  if (oldRelations_.contains(table)) {
    if (table == "PRINTER") {
      MergePrinterMargins(table);
    } else if (!KeepsDeliveredRows(table)) {
      CopyTableData(table);
    }
  }
  ZConnectionNow.Commit();
}

// The next key the application draws continues after the carried rows.
void RestructureEngine::CarryGenerators() {
  const std::map<std::string, Sequence> oldSequences = Sequences(qryOld);
  for (const auto& [key, now] : Sequences(qryNow)) {
    auto old = oldSequences.find(key);
    if (old == oldSequences.end() || old->second.value == now.value) continue;
    qryNow.Close();
    qryNow.SetSQL("SELECT GEN_ID(" + db::QuotedIdentifier(now.name) + ", CAST(:STEP AS BIGINT)) FROM RDB$DATABASE");
    qryNow.ParamByName("STEP").SetValue(old->second.value - now.value);
    qryNow.Open();
  }
  ZConnectionNow.Commit();
}

void RestructureEngine::CopyTableData(const std::string& table) {
  // Read forward-only: a table of any size holds a few hundred rows in memory, and its BLOBs only as ids.
  qryOld.UniDirectional = true;
  OpenAsWritten(qryNow, "SELECT * FROM " + db::QuotedIdentifier(table));
  OpenAsWritten(qryOld, "SELECT COUNT(*) FROM " + db::QuotedIdentifier(table));
  events_.RowsToCarry(qryOld.FieldAt(0).AsInteger());
  OpenAsWritten(qryOld, "SELECT * FROM " + db::QuotedIdentifier(table));
  const std::vector<FieldPair> columns = MatchingFields(qryNow, qryOld);
  std::vector<db::Field*> targets;
  for (const FieldPair& column : columns) targets.push_back(column.destination);
  qryNow.PrepareInsert(targets);
  Ticker ticker(events_);
  int copied = 0;
  for (; !qryOld.Eof(); qryOld.Next()) {
    for (std::size_t i = 0; i < columns.size(); ++i) qryNow.ParamAt(static_cast<int>(i)).AssignField(*columns[i].source);
    qryNow.ExecSQL();
    if (++copied % kRowsPerCommit == 0) ZConnectionNow.Commit();
    if (ticker.TickIfDue()) events_.RowsCarried(copied);
  }
  events_.RowsCarried(copied);
}

void RestructureEngine::MergePrinterMargins(const std::string& table) {
  // Located by name: read in full.
  qryOld.UniDirectional = false;
  OpenAsWritten(qryNow, "SELECT * FROM " + db::QuotedIdentifier(table));
  OpenAsWritten(qryOld, "SELECT * FROM " + db::QuotedIdentifier(table));
  events_.RowsToCarry(qryNow.RecordCount());
  Ticker ticker(events_);
  int merged = 0;
  for (qryNow.First(); !qryNow.Eof(); qryNow.Next()) {
    ++merged;
    if (ticker.TickIfDue()) events_.RowsCarried(merged);
    if (!LocateRow(qryOld, "名称"_sj, qryNow.FieldByName("名称"_sj).AsString())) continue;
    qryNow.Edit();
    for (const std::string& margin : {"上余白調整"_sj, "左余白調整"_sj}) {
      qryNow.FieldByName(margin).SetAsString(qryOld.FieldByName(margin).AsString());
    }
    qryNow.Post();
  }
  events_.RowsCarried(merged);
}

bool RestructureEngine::RenameIntoPlace(const RestructureNames& names) {
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    events_.Finishing(attempt);
    Wait(kRenameWaitMs);
    if (os::RenameFile(names.IngFile, names.DbPath)) return true;
  }
  return false;
}

void RestructureEngine::ReleaseFiles() {
  CloseAllQueries({&qryList, &qryNow, &qryOld});
  ZConnectionNow.Disconnect();
  ZConnectionOld.Disconnect();
}

void RestructureEngine::SetForcedWritesOn(const std::string& file) {
  ConnectSettingForcedWrites(ZConnectionNow, file, true);
  ZConnectionNow.Disconnect();
}

void RestructureEngine::PutFilesBack(RestructurePlan& plan, const RestructureNames& names) {
  ReleaseFiles();
  const bool deliveredTaken = DeliveredFileTaken(plan.Step(), names);
  // The failure being reported, or a server that is gone, matters more than the setting of a file that goes
  // back anyway; the next run that completes turns them on.
  auto setForcedWritesOnWherePossible = [this](const std::string& file) {
    try {
      SetForcedWritesOn(file);
    } catch (const db::DatabaseError&) {
    }
  };
  if (deliveredTaken) RecordIfPossible(plan, RestructureStep::PuttingBack);
  if (os::FileExists(names.OldFile) && !os::FileExists(names.DbPath) && !RenameSoon(names.OldFile, names.DbPath)) {
    throw RenameFailure(names.OldFile, names.DbPath);
  }
  if (deliveredTaken) {
    RecordIfPossible(plan, RestructureStep::ArchiveBack);
    if (os::FileExists(names.IngFile)) {
      const bool newFileFree = !os::FileExists(names.NewFile);
      const std::string home =
          newFileFree ? names.NewFile : names.OldFolder + names.BaseName + "_Ing_" + names.Stamp + names.Ext;
      // A run that was killed may have turned them off, and only it knew: on is the setting to go back with.
      setForcedWritesOnWherePossible(names.IngFile);
      if (!newFileFree) os::ForceDirectories(names.OldFolder);
      if (!RenameSoon(names.IngFile, home)) throw RenameFailure(names.IngFile, home);
    }
    RecordIfPossible(plan, RestructureStep::DeliveredBack);
  }
  setForcedWritesOnWherePossible(names.DbPath);
  plan.Remove();
}

void RestructureEngine::Wait(int milliseconds) {
  events_.Tick();
  os::Sleep(milliseconds);
  events_.Tick();
}

bool RestructureEngine::RenameSoon(const std::string& from, const std::string& to) {
  for (int attempt = 1;; ++attempt) {
    if (os::RenameFile(from, to)) return true;
    if (attempt == kRenameAttempts) return false;
    Wait(kRenameWaitMs);
  }
}
