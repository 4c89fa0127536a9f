// The stand-in fbclient.dll under Wine: loaded like the real one, it reaches the private server and the
// embedded engine through the Linux client. Runs under scripts/with-firebird after create_databases.sh.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/fbclient.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The client as ZelStart sees it on Windows: fbclient.dll found beside the program, every function by name.
struct LoadedClient {
  db::FbClient client{};
  std::vector<std::string> missing;
  DWORD loadError = 0;

  LoadedClient() {
    HMODULE module = LoadLibraryW(L"fbclient.dll");
    if (!module) {
      loadError = GetLastError();
      return;
    }
// Through void (*)(), the type a function pointer converts from without a warning.
#define ZEL_STANDIN_RESOLVE(name)                                                                               \
  client.name = reinterpret_cast<decltype(client.name)>(reinterpret_cast<void (*)()>(GetProcAddress(module, #name))); \
  if (!client.name) missing.push_back(#name);
    ZEL_FBCLIENT_FUNCTIONS(ZEL_STANDIN_RESOLVE)
#undef ZEL_STANDIN_RESOLVE
  }
};

const LoadedClient& Loaded() {
  static const LoadedClient loaded;
  return loaded;
}

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Loaded().loadError, 0u) << "LoadLibrary(fbclient.dll) failed"
                                 << "; WINEDLLPATH must name the folder of fbclient.dll.so";
    ASSERT_TRUE(Loaded().missing.empty()) << "fbclient.dll lacks " << ::testing::PrintToString(Loaded().missing);
    ASSERT_FALSE(Environment("ZEL_FB_ROOT").empty()) << "run through scripts/with-firebird";
    ASSERT_EQ(GetACP(), 932u) << "run Wine with LANG=ja_JP.UTF-8 (a generated locale)";
  }

  const db::FbClient& fb = Loaded().client;

  std::string Messages(const ISC_STATUS* vector) const {
    std::string text;
    char line[1024];
    while (fb.fb_interpret(line, sizeof line, &vector) > 0) text += std::string(line) + "\n";
    return text;
  }

  // ZelStart's parameter block; `utf8Names` adds isc_dpb_utf8_filename, which ZelStart does not send.
  static std::string Dpb(const std::string& user, const std::string& password, bool utf8Names = false) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&dpb](char item, const std::string& value) {
      dpb += item;
      dpb += static_cast<char>(value.size());
      dpb += value;
    };
    add(isc_dpb_user_name, user);
    if (!password.empty()) add(isc_dpb_password, password);
    add(isc_dpb_lc_ctype, "UTF8");
    if (utf8Names) add(isc_dpb_utf8_filename, "");
    return dpb;
  }

  // Attaches to `name`, runs "select 1 from rdb$database" in a transaction like ZelStart's and detaches;
  // gives the value read, or the failure's texts.
  std::string SelectOne(const std::string& name, const std::string& dpb) {
    ISC_STATUS_ARRAY status{};
    isc_db_handle attachment = 0;
    if (fb.isc_attach_database(status, 0, name.c_str(), &attachment, static_cast<short>(dpb.size()), dpb.data())) {
      return "attach: " + Messages(status);
    }
    std::string result = SelectOneIn(attachment);
    if (fb.isc_detach_database(status, &attachment)) result += " detach: " + Messages(status);
    return result;
  }

 private:
  std::string SelectOneIn(isc_db_handle& attachment) {
    ISC_STATUS_ARRAY status{};
    const char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    isc_tr_handle transaction = 0;
    if (fb.isc_start_transaction(status, &transaction, 1, &attachment, static_cast<int>(sizeof tpb), tpb)) {
      return "start: " + Messages(status);
    }
    std::string result = FetchOne(attachment, transaction);
    if (fb.isc_rollback_transaction(status, &transaction)) result += " rollback: " + Messages(status);
    return result;
  }

  std::string FetchOne(isc_db_handle& attachment, isc_tr_handle& transaction) {
    ISC_STATUS_ARRAY status{};
    isc_stmt_handle statement = 0;
    if (fb.isc_dsql_allocate_statement(status, &attachment, &statement)) return "allocate: " + Messages(status);
    std::vector<char> area(XSQLDA_LENGTH(1));
    auto* out = reinterpret_cast<XSQLDA*>(area.data());
    out->version = SQLDA_VERSION1;
    out->sqln = 1;
    const char sql[] = "select 1 from rdb$database";
    std::string result;
    ISC_LONG value = 0;
    short null = 0;
    if (fb.isc_dsql_prepare(status, &transaction, &statement, 0, sql, SQL_DIALECT_V6, out)) {
      result = "prepare: " + Messages(status);
    } else if (out->sqld != 1 || (out->sqlvar[0].sqltype & ~1) != SQL_LONG) {
      result = "unexpected columns";
    } else {
      out->sqlvar[0].sqldata = reinterpret_cast<char*>(&value);
      out->sqlvar[0].sqlind = &null;
      if (fb.isc_dsql_execute(status, &transaction, &statement, SQLDA_VERSION1, nullptr)) {
        result = "execute: " + Messages(status);
      } else if (fb.isc_dsql_fetch(status, &statement, SQLDA_VERSION1, out) != 0) {
        result = "fetch: " + Messages(status);
      } else {
        result = std::to_string(value);
      }
    }
    fb.isc_dsql_free_statement(status, &statement, DSQL_drop);
    return result;
  }
};

// A Windows name in a code page: ANSI (CP932), as ZelStart passes them, or UTF-8.
std::string Encoded(const std::wstring& wide, UINT codePage) {
  int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

// The remote database, its name in CP932 as the server's Windows clients send it.
std::string RemoteName() {
  return Environment("ZEL_FB_HOST") + "/" + Environment("ZEL_FB_PORT") + ":" + Environment("ZEL_FB_ROOT") + "/" +
         Encoded(L"standin-リモート.fdb", CP_ACP);
}

TEST_F(StandIn, SelectsThroughTheServer) {
  EXPECT_EQ(SelectOne(RemoteName(), Dpb(Environment("ISC_USER"), Environment("ISC_PASSWORD"))), "1");
}

TEST_F(StandIn, ReadsTheServersRefusalOfAWrongPassword) {
  ISC_STATUS_ARRAY status{};
  isc_db_handle attachment = 0;
  std::string name = RemoteName();
  std::string dpb = Dpb(Environment("ISC_USER"), "wrong");
  fb.isc_attach_database(status, 0, name.c_str(), &attachment, static_cast<short>(dpb.size()), dpb.data());
  EXPECT_EQ(status[1], 335544472);
  EXPECT_NE(Messages(status).find("Your user name and password are not defined"), std::string::npos)
      << Messages(status);
}

// The Windows name of the private server's folder: the Unix root drive, backslashes.
std::wstring WindowsRoot() {
  std::wstring root = L"Z:";
  for (char c : Environment("ZEL_FB_ROOT")) root += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return root;
}

// The embedded engine opens the file in this process; its name carries Japanese, as the program's do.
TEST_F(StandIn, OpensAnEmbeddedDatabaseByItsWindowsName) {
  std::wstring backslashed = WindowsRoot() + L"\\standin-埋め込み.fdb";
  std::wstring slashed = backslashed;
  for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
  const struct {
    std::wstring name;
    bool utf8Names;
  } cases[] = {
      {backslashed, false},
      {slashed, false},
      {L"z" + backslashed.substr(1), false},
      {backslashed, true},
  };
  for (const auto& c : cases) {
    std::string name = Encoded(c.name, c.utf8Names ? CP_UTF8 : CP_ACP);
    EXPECT_EQ(SelectOne(name, Dpb(Environment("ISC_USER"), "", c.utf8Names)), "1")
        << name << (c.utf8Names ? " (UTF-8)" : " (CP932)");
  }
}

// A copy in the temporary folder of drive C:, the prefix's own drive, where the workstations' programs lie: Wine
// names its files through a link "c:", which the Linux client would take for a host.
TEST_F(StandIn, OpensAnEmbeddedDatabaseOnDriveC) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring copy = std::wstring(temp) + L"standin-" + std::to_wstring(GetCurrentProcessId()) + L".fdb";
  ASSERT_EQ(copy.substr(0, 2), L"C:");
  ASSERT_TRUE(CopyFileW((WindowsRoot() + L"\\standin-埋め込み.fdb").c_str(), copy.c_str(), TRUE));
  EXPECT_EQ(SelectOne(Encoded(copy, CP_ACP), Dpb(Environment("ISC_USER"), "")), "1");
  DeleteFileW(copy.c_str());
}

TEST_F(StandIn, RefusesATransactionOverOtherThanOneDatabase) {
  ISC_STATUS_ARRAY status{};
  isc_tr_handle transaction = 0;
  EXPECT_NE(fb.isc_start_transaction(status, &transaction, 0), 0);
  EXPECT_NE(Messages(status).find("exactly one database"), std::string::npos) << Messages(status);
}

}  // namespace
