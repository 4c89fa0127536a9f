// The restructuring window and its procedure: archive the database file, fill the delivered file with the
// old data, put it in the database's place; on any failure the old file goes back where it was.
#include "zelstart/dbrestructure.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"

std::unique_ptr<TfDbRestructure> fDbRestructure;

namespace {

constexpr int kRenameAttempts = 10;
constexpr int kRenameWaitMs = 1000;
constexpr int kFinishedWaitMs = 2000;
// Rows written between two commits: few enough to keep the engine's undo log small, many enough that the
// commits cost nothing. A partly filled file is never used (a failure puts the original back in its place),
// so no row needs a commit of its own.
constexpr int kRowsPerCommit = 10000;
// Long loops let the windows repaint and refuse a close at least this often, rather than after every row.
constexpr std::chrono::milliseconds kServeWindowsEvery{50};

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

std::string RenameMessage(const std::string& from, const std::string& to) {
  return text::Format("ファイル名が変更できません\r変更前=%s\r変更後=%s\r全てのPCで該当するソフトを終了してください。"_sj,
                      from, to);
}

std::string ConnectMessage(const std::string& file) {
  return text::Format("データベースに接続できません%s"_sj, file);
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

// The number of rows of the table; none when it cannot be selected.
std::optional<int> RowCount(db::Query& query, const std::string& table) {
  try {
    OpenAsWritten(query, "SELECT COUNT(*) FROM " + db::QuotedIdentifier(table));
    return query.FieldAt(0).AsInteger();
  } catch (const db::DatabaseError&) {
    return std::nullopt;
  }
}

bool OpenTable(db::Query& query, const std::string& table) {
  try {
    OpenAsWritten(query, "SELECT * FROM " + db::QuotedIdentifier(table));
    return true;
  } catch (const db::DatabaseError&) {
    return false;
  }
}

// The application's own rows come with the new structure: DSOFT and SYSINFO as delivered, PRINTER with the
// old margins merged in.
bool KeepsDeliveredRows(const std::string& table) {
  return table == "DSOFT" || table == "SYSINFO" || table == "PRINTER";
}

// Serves the windows during a long loop once kServeWindowsEvery has passed since it last did.
class WindowsServer {
 public:
  // True when it processed the pending messages.
  bool ServeIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    ui::Application::ProcessMessages();
    next_ = now + kServeWindowsEvery;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point next_{};
};

void WaitServingWindows(int milliseconds) {
  ui::Application::ProcessMessages();
  os::Sleep(milliseconds);
  ui::Application::ProcessMessages();
}

// An attachment that has just ended may hold its file a moment longer: try again for a while.
bool RenameSoon(const std::string& from, const std::string& to) {
  for (int attempt = 1;; ++attempt) {
    if (os::RenameFile(from, to)) return true;
    if (attempt == kRenameAttempts) return false;
    WaitServingWindows(kRenameWaitMs);
  }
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

RestructureNames MakeRestructureNames(const std::string& dbPath, const std::string& stamp,
                                      const os::PathRules& rules) {
  RestructureNames names;
  names.DbPath = dbPath;
  names.DbFolder = os::ExtractFilePath(dbPath, rules);
  names.Ext = os::ExtractFileExt(dbPath, rules);
  names.BaseName = ReplaceAll(os::ExtractFileName(dbPath, rules), names.Ext, "");
  names.NewFolder = names.DbFolder + "New" + rules.separator;
  names.OldFolder = names.DbFolder + "Old" + rules.separator;
  names.NewFile = names.NewFolder + names.BaseName + "_New" + names.Ext;
  names.IngFile = names.DbFolder + names.BaseName + "_Ing" + names.Ext;
  names.Stamp = stamp;
  names.OldFile = names.OldFolder + names.BaseName + "_Old_" + stamp + names.Ext;
  names.PlanFile = names.DbFolder + names.BaseName + "_Restructure.ini";
  return names;
}

std::string StampOf(const std::string& nowText) {
  return ReplaceAll(ReplaceAll(ReplaceAll(nowText, "/", "-"), ":", "-"), " ", "_");
}

bool IsLocalHost(const std::string& hostName) {
  const std::string lower = text::LowerCase(hostName);
  return lower == "localhost" || lower.empty();
}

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

TfDbRestructure::TfDbRestructure()
    : ui::Form("fDbRestructure", "データベース更新中!!!"_sj),
      Panel1(*this, "Panel1"),
      LabelInfoDsp(*Panel1.Widget(), "LabelInfoDsp", ""),
      ProgressBarAllTable(*this, "ProgressBarAllTable"),
      ProgressBarOneTable(*this, "ProgressBarOneTable"),
      dbgList(*this, "dbgList") {
  SetStayOnTop(true);
  SetPosition(ui::Position::DefaultPosOnly);
  SetSize(364, 446);
  Panel1.AlignTop(41);
  LabelInfoDsp.SetBounds(16, 12, 320, 16);
  ProgressBarAllTable.AlignBottom(16);
  ProgressBarOneTable.AlignBottom(16);
  dbgList.SetColumnTitle("テーブル名"_sj);
  for (db::Connection* connection : {&ZConnectionOld, &ZConnectionNow}) {
    connection->Port = 0;
    connection->TransactIsolationLevel = db::TransactIsolation::tiReadCommitted;
    connection->AutoCommit = true;
  }
  for (db::Query* query : {&qryList, &qryNow, &qryOld}) query->RequestLive = true;
}

void TfDbRestructure::FormCreate() { dbgList.AlignClient(); }

void TfDbRestructure::FormCloseQuery(bool& canClose) {
  if (!Busy) return;
  InfoBox("実行中しばらくお待ち下さい"_sj);
  canClose = false;
}

void TfDbRestructure::FormClose(ui::CloseAction& /*action*/) { CloseAllQueries({&qryList, &qryNow, &qryOld}); }

void TfDbRestructure::RunRestructure() {
  Busy = true;
  try {
    RestructureDatabase();
  } catch (...) {
    // The error goes on to the caller, which ends the program: a window left busy would refuse to close.
    Busy = false;
    Close();
    throw;
  }
  Busy = false;
  Close();
}

void TfDbRestructure::RestructureDatabase() {
  dbgList.SetEnabled(false);
  if (!IsLocalHost(fDatabaseDef->EditHostName.Text())) return;
  LabelInfoDsp.SetCaption("しばらくお待ち下さい。"_sj);
  const RestructureNames names = MakeRestructureNames(fDatabaseDef->EditDatabase.Text(), StampOf(NowText()));
  if (!FinishInterruptedRun(names)) return;
  if (!os::FileExists(names.DbPath) || !os::FileExists(names.NewFile)) return;

  // Tested without entering it: the program started afterwards inherits the current folder.
  if (!os::DirectoryExists(names.OldFolder) && !os::ForceDirectories(names.OldFolder)) {
    ErrorBox("フォルダーが作成できません\r"_sj + names.OldFolder);
    return;
  }
  RestructurePlan plan(names.PlanFile);
  if (std::string failure = BeginPlan(plan, names, RestructureStep::Planned); !failure.empty()) {
    ErrorBox(failure);
    return;
  }
  if (!os::RenameFile(names.DbPath, names.OldFile)) {
    plan.Remove();
    ErrorBox(RenameMessage(names.DbPath, names.OldFile));
    return;
  }

  // The failure that sends the files back is the one reported; a file that cannot go back yet stays
  // recorded for the next start.
  std::string failure;
  try {
    Record(plan, RestructureStep::Archived);
    failure = FillDeliveredFile(plan, names);
  } catch (...) {
    PutFilesBack(plan, names);
    throw;
  }
  if (!failure.empty()) {
    PutFilesBack(plan, names);
    ErrorBox(failure);
    return;
  }
  FinishInPlace(plan, names);
  WaitServingWindows(kFinishedWaitMs);
}

bool TfDbRestructure::FinishInterruptedRun(const RestructureNames& names) {
  RestructurePlan plan(names.PlanFile);
  std::string failure;
  if (!plan.Exists()) {
    if (!os::FileExists(names.DbPath) && os::FileExists(names.IngFile)) failure = RecoverInterruptedRun(names);
  } else if (const std::optional<RestructureStep> step = plan.Step(); !step) {
    plan.Remove();  // cut short while it was written: nothing has moved
  } else if (*step == RestructureStep::Filled || *step == RestructureStep::InPlace) {
    failure = GoForward(plan, plan.Files(names));
  } else {
    failure = PutFilesBack(plan, plan.Files(names));
  }
  if (!failure.empty()) ErrorBox(failure);
  return failure.empty();
}

std::string TfDbRestructure::RecoverInterruptedRun(const RestructureNames& names) {
  RestructureNames found = names;
  found.OldFile = NewestArchive(names);
  RestructurePlan plan(names.PlanFile);
  if (std::string failure = BeginPlan(plan, found, RestructureStep::PuttingBack); !failure.empty()) return failure;
  return PutFilesBack(plan, found);
}

std::string TfDbRestructure::BeginPlan(RestructurePlan& plan, const RestructureNames& names, RestructureStep step) {
  try {
    plan.Begin(names);
    Record(plan, step);
  } catch (const ini::WriteError& error) {
    plan.Remove();  // nothing has moved
    return error.Message();
  }
  return "";
}

void TfDbRestructure::Record(RestructurePlan& plan, RestructureStep step) {
  plan.Record(step);
  if (OnStepRecorded) OnStepRecorded(step);
}

std::string TfDbRestructure::FillDeliveredFile(RestructurePlan& plan, const RestructureNames& names) {
  if (!os::RenameFile(names.NewFile, names.IngFile)) return RenameMessage(names.NewFile, names.IngFile);
  Record(plan, RestructureStep::Filling);
  if (std::string failure = CarryData(names); !failure.empty()) return failure;
  Record(plan, RestructureStep::Filled);
  return RenameIntoPlace(names) ? "" : RenameMessage(names.IngFile, names.DbPath);
}

std::string TfDbRestructure::GoForward(RestructurePlan& plan, const RestructureNames& names) {
  if (!os::FileExists(names.DbPath) && !RenameSoon(names.IngFile, names.DbPath)) {
    return RenameMessage(names.IngFile, names.DbPath);
  }
  FinishInPlace(plan, names);
  return "";
}

void TfDbRestructure::FinishInPlace(RestructurePlan& plan, const RestructureNames& names) {
  Record(plan, RestructureStep::InPlace);
  // Whatever the file was delivered with, or an earlier run that could not give them back left it with.
  SetForcedWritesOn(names.DbPath);
  plan.Remove();
}

void TfDbRestructure::ConnectSettingForcedWrites(db::Connection& connection, const std::string& file, bool on) {
  try {
    ConnectTo(connection, file, on);
  } catch (const db::DatabaseError&) {
    // Only the owner or SYSDBA may change the setting; anybody else works with the file as it is.
    ConnectTo(connection, file);
  }
}

void TfDbRestructure::ConnectTo(db::Connection& connection, const std::string& file,
                                std::optional<bool> forceWrites) {
  fDatabaseDef->CopySettingsTo(connection);
  connection.Database = file;
  connection.AutoCommit = false;
  connection.ForceWrites = forceWrites;
  connection.Connect();
}

std::string TfDbRestructure::CarryData(const RestructureNames& names) {
  ConnectTo(ZConnectionOld, names.OldFile);
  if (!ZConnectionOld.Connected()) return ConnectMessage(names.OldFile);
  ConnectTo(ZConnectionNow, names.IngFile);
  if (!ZConnectionNow.Connected()) return ConnectMessage(names.DbPath);
  // Without forced writes a commit does not wait for the disk; the file is nobody else's until it takes the
  // database's place, where forced writes are turned on.
  if (ZConnectionNow.ForcedWritesOn()) {
    ZConnectionNow.Disconnect();
    ConnectSettingForcedWrites(ZConnectionNow, names.IngFile, false);
  }
  Show();

  const std::vector<std::string> tables = TablesInCopyOrder();
  // Referencing tables are emptied first: a delivered row may still point at a row of the table it refers to.
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    if (KeepsDeliveredRows(*table)) continue;
    ExecAsWritten(qryNow, "DELETE FROM " + db::QuotedIdentifier(*table));
    ZConnectionNow.Commit();
  }
  dbgList.SetRows(tables);
  InitProgressBar(ProgressBarAllTable, static_cast<int>(tables.size()));
  for (std::size_t i = 0; i < tables.size(); ++i) {
    ProgressBarAllTable.StepIt();
    dbgList.SetCurrentRow(static_cast<int>(i));
    ui::Application::ProcessMessages();
    CarryTable(tables[i]);
  }
  CarryGenerators();
  ReleaseFiles();
  return "";
}

std::vector<std::string> TfDbRestructure::TablesInCopyOrder() {
  std::vector<std::string> tables;
  // Tables only: a row written through a view would land in its base table a second time.
  OpenQuery(qryList,
            "Select RDB$RELATION_NAME AS !テーブル名!  from RDB$RELATIONS   where COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
            "AND RDB$VIEW_BLR IS NULL ORDER BY RDB$RELATION_NAME "_sj);
  for (qryList.First(); !qryList.Eof(); qryList.Next()) tables.push_back(qryList.FieldByName("テーブル名"_sj).AsString());
  std::vector<std::pair<std::string, std::string>> references;
  OpenAsWritten(qryNow, kForeignKeys);
  for (qryNow.First(); !qryNow.Eof(); qryNow.Next()) {
    references.emplace_back(qryNow.FieldAt(0).AsString(), qryNow.FieldAt(1).AsString());
  }
  return CopyOrder(tables, references);
}

void TfDbRestructure::CarryTable(const std::string& table) {
  if (table == "PRINTER") {
    MergePrinterMargins(table);
  } else if (!KeepsDeliveredRows(table)) {
    CopyTableData(table);
  }
  ZConnectionNow.Commit();
}

// The next key the application draws continues after the carried rows.
void TfDbRestructure::CarryGenerators() {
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

bool TfDbRestructure::CopyTableData(const std::string& table) {
  // Read forward-only: a table of any size holds a few hundred rows in memory, and its BLOBs only as ids.
  qryOld.UniDirectional = true;
  if (!OpenTable(qryNow, table)) return false;
  const std::optional<int> rows = RowCount(qryOld, table);
  if (!rows || !OpenTable(qryOld, table)) return false;
  const std::vector<FieldPair> columns = MatchingFields(qryNow, qryOld);
  std::vector<db::Field*> targets;
  for (const FieldPair& column : columns) targets.push_back(column.destination);
  qryNow.PrepareInsert(targets);
  InitProgressBar(ProgressBarOneTable, *rows);
  WindowsServer windows;
  int copied = 0;
  for (; !qryOld.Eof(); qryOld.Next()) {
    for (std::size_t i = 0; i < columns.size(); ++i) qryNow.ParamAt(static_cast<int>(i)).AssignField(*columns[i].source);
    qryNow.ExecSQL();
    if (++copied % kRowsPerCommit == 0) ZConnectionNow.Commit();
    if (windows.ServeIfDue()) ProgressBarOneTable.SetPosition(copied);
  }
  ProgressBarOneTable.SetPosition(copied);
  return true;
}

bool TfDbRestructure::MergePrinterMargins(const std::string& table) {
  // Located by name: read in full.
  qryOld.UniDirectional = false;
  if (!OpenTable(qryNow, table) || !OpenTable(qryOld, table)) return false;
  InitProgressBar(ProgressBarOneTable, qryNow.RecordCount());
  WindowsServer windows;
  for (qryNow.First(); !qryNow.Eof(); qryNow.Next()) {
    ProgressBarOneTable.StepIt();
    windows.ServeIfDue();
    if (!LocateRow(qryOld, "名称"_sj, qryNow.FieldByName("名称"_sj).AsString())) continue;
    qryNow.Edit();
    for (const std::string& margin : {"上余白調整"_sj, "左余白調整"_sj}) {
      qryNow.FieldByName(margin).SetAsString(qryOld.FieldByName(margin).AsString());
    }
    qryNow.Post();
  }
  return true;
}

bool TfDbRestructure::RenameIntoPlace(const RestructureNames& names) {
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    LabelInfoDsp.SetCaption(text::Format("終了処理中　%d"_sj, attempt));
    WaitServingWindows(kRenameWaitMs);
    if (os::RenameFile(names.IngFile, names.DbPath)) return true;
  }
  return false;
}

void TfDbRestructure::ReleaseFiles() {
  qryNow.Close();
  qryOld.Close();
  ZConnectionNow.Disconnect();
  ZConnectionOld.Disconnect();
}

void TfDbRestructure::SetForcedWritesOn(const std::string& file) {
  ConnectSettingForcedWrites(ZConnectionNow, file, true);
  ZConnectionNow.Disconnect();
}

std::string TfDbRestructure::PutFilesBack(RestructurePlan& plan, const RestructureNames& names) {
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
  if (deliveredTaken) Record(plan, RestructureStep::PuttingBack);
  if (os::FileExists(names.OldFile) && !os::FileExists(names.DbPath) && !RenameSoon(names.OldFile, names.DbPath)) {
    return RenameMessage(names.OldFile, names.DbPath);
  }
  if (deliveredTaken) {
    Record(plan, RestructureStep::ArchiveBack);
    if (os::FileExists(names.IngFile)) {
      const bool newFileFree = !os::FileExists(names.NewFile);
      const std::string home =
          newFileFree ? names.NewFile : names.OldFolder + names.BaseName + "_Ing_" + names.Stamp + names.Ext;
      // A run that was killed may have turned them off, and only it knew: on is the setting to go back with.
      setForcedWritesOnWherePossible(names.IngFile);
      if (!newFileFree) os::ForceDirectories(names.OldFolder);
      if (!RenameSoon(names.IngFile, home)) return RenameMessage(names.IngFile, home);
    }
    Record(plan, RestructureStep::DeliveredBack);
  }
  setForcedWritesOnWherePossible(names.DbPath);
  plan.Remove();
  return "";
}
