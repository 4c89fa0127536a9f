// The common helpers of every window, and the holder of the main connection.
#include "zelstart/common.h"

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"
#include "platform/ui/message_box.h"
#include "zelstart/databasedef.h"

std::unique_ptr<TfCommon> fCommon;

TfCommon::TfCommon() : ui::Form("fCommon", "fCommon") {
  ZConnectionMain.Port = 0;
  ZConnectionMain.AutoCommit = false;
  ZConnectionMain.TransactIsolationLevel = db::TransactIsolation::tiReadCommitted;
}

void InitProgressBar(ui::ProgressBar& bar, int max) {
  bar.SetMax(max);
  bar.SetMin(0);
  bar.SetPosition(0);
  bar.SetStep(1);
  bar.SetSmooth(true);
}

bool ConfirmBox(const std::string& text) {
  return ui::MessageBox(text, "確認！"_sj, ui::Buttons::OkCancel) == ui::mrOk;
}

void InfoBox(const std::string& text) { ui::MessageBox(text, "", ui::Buttons::Ok); }

void ErrorBox(const std::string& text) { ui::MessageBox(text, "エラー"_sj, ui::Buttons::Ok); }

int TextToIntOrZero(const std::string& s) {
  if (s.empty()) return 0;
  return text::ToInteger(s).value_or(0);
}

int TextLength(const std::string& s) { return static_cast<int>(s.size()); }

std::string LeftText(const std::string& s, int n) {
  if (n <= 0) return "";
  return s.substr(0, static_cast<std::size_t>(n));
}

std::string RightText(const std::string& s, int n) {
  if (n <= 0) return "";
  if (static_cast<std::size_t>(n) >= s.size()) return s;
  return s.substr(s.size() - static_cast<std::size_t>(n));
}

std::string ReplaceAll(const std::string& s, const std::string& searched, const std::string& replacement) {
  std::string current = s;
  for (std::size_t at = text::FindText(current, searched); at != text::npos; at = text::FindText(current, searched)) {
    const int p = static_cast<int>(at) + 1;
    current = LeftText(current, p - 1) + replacement +
              RightText(current, TextLength(current) - p + 1 - TextLength(searched));
  }
  return current;
}

std::string BangToDoubleQuote(const std::string& sql) { return ReplaceAll(sql, "!", "\""); }

bool AppendTextToFile(const std::string& path, const std::string& text) {
  if (os::AppendToFile(path, text)) return true;
  ui::MessageBox("出力ファイルを開けません\n"_sj, "", ui::Buttons::Ok);
  return false;
}

std::string NowText() {
  const text::DateTimeParts now = text::DecodeDateTime(text::Now());
  return text::Format("%04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
}

std::string EncodeHexInverted(const std::string& s) {
  std::string encoded;
  for (unsigned char c : s) encoded += text::Format("%02X", static_cast<unsigned>(c ^ 0xFF));
  return encoded;
}

std::uint8_t HexDigitValue(std::uint8_t c) {
  return static_cast<std::uint8_t>(c >= 0x41 && c <= 0x7F ? c - 0x37 : c - 0x30);
}

std::string DecodeHexInverted(const std::string& s) {
  std::string decoded;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    const auto high = HexDigitValue(static_cast<std::uint8_t>(s[i]));
    const auto low = HexDigitValue(static_cast<std::uint8_t>(s[i + 1]));
    const auto v = static_cast<std::uint8_t>(high * 16 + low);
    decoded += static_cast<char>(255 - v);
  }
  return decoded;
}

void ApplyMainDatabaseSettings(db::Connection& connection) {
  fDatabaseDef->CheckSettingLengths();
  fDatabaseDef->CopySettingsTo(connection);
}

namespace {

void PrepareQuery(db::Query& query, const std::string& sql) {
  query.Close();
  query.SetSQL(BangToDoubleQuote(sql));
}

}  // namespace

bool OpenQuery(db::Query& query, const std::string& sql) {
  PrepareQuery(query, sql);
  query.Open();
  return query.RecordCount() > 0;
}

void ExecSql(db::Query& query, const std::string& sql) {
  PrepareQuery(query, sql);
  query.ExecSQL();
}

void CloseAllQueries(std::initializer_list<db::Query*> queries) {
  for (db::Query* query : queries) query->Close();
}

void SaveBlobToFile(db::Query& query, const std::string& fieldName, const std::string& path,
                    const std::function<void(std::uint64_t written)>& onWritten) {
  os::OutputFile file(path);
  const std::unique_ptr<db::BlobReader> blob = query.OpenBlob(fieldName);
  std::string buffer(65535, '\0');
  std::uint64_t written = 0;
  while (const std::size_t n = blob->Read(buffer.data(), buffer.size())) {
    file.Write(buffer.data(), n);
    written += n;
    if (onWritten) onWritten(written);
  }
  file.Close();
}

std::vector<FieldPair> MatchingFields(db::Query& destination, db::Query& source) {
  std::vector<FieldPair> pairs;
  for (int i = 0; i < source.FieldCount(); ++i) {
    db::Field& from = source.FieldAt(i);
    // By the database's own spelling: a name outside CP932 finds its column, not another one.
    db::Field* to = destination.FindNativeField(from.NativeName());
    if (to && !to->ReadOnly()) pairs.push_back({to, &from});
  }
  return pairs;
}

void CopyMatchingFields(db::Query& destination, db::Query& source) {
  for (const FieldPair& pair : MatchingFields(destination, source)) pair.destination->SetValue(pair.source->AsValue());
}

bool LocateRow(db::Query& query, const std::string& fieldName, const std::string& value) {
  return query.Locate(text::Format("\"%s\"", fieldName), value);
}
