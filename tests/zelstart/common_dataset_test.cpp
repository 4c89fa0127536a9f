// The main connection against the private server and embedded: its settings taken from the main dialog.
#include "zelstart/common.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "tests/support/session.h"
#include "zelstart/databasedef.h"

namespace {

using testing_support::Attachment;
using testing_support::TestDatabase;

class MainConnectionTest : public testing::TestWithParam<Attachment> {};

// The main connection as the download connects it: the settings of the main dialog's edits, then
// Disconnect and Connect.
TEST_P(MainConnectionTest, ConnectsWithTheSettingsOfTheMainDialog) {
  TestDatabase database(GetParam(), "create table dsoft (id integer); insert into dsoft values (1);");
  ui::Application::Instance().CreateForm(fDatabaseDef);
  ui::Application::Instance().CreateForm(fCommon);
  const std::string host = database.HostName().empty() ? "" : database.HostName() + "/" + std::to_string(database.Port());
  fDatabaseDef->EditHostName.SetText(host);
  fDatabaseDef->EditDatabase.SetText(text::FromUtf8(database.Path()));
  fDatabaseDef->EditUser.SetText(testing_support::Server().user);
  fDatabaseDef->EditPassword.SetText(testing_support::Server().password);

  db::Connection& main = fCommon->ZConnectionMain;
  ApplyMainDatabaseSettings(main);
  EXPECT_FALSE(main.Connected());
  EXPECT_EQ(main.HostName, host);
  EXPECT_EQ(main.Port, 0);
  EXPECT_FALSE(main.AutoCommit);
  main.Disconnect();
  main.Connect();
  ASSERT_TRUE(main.Connected());
  db::Query dsoft(main);
  EXPECT_TRUE(OpenQuery(dsoft, "select id from dsoft"));

  // Later changes of the edits reach the connection only through the next ApplyMainDatabaseSettings.
  fDatabaseDef->EditUser.SetText("other");
  EXPECT_EQ(main.User, testing_support::Server().user);
  dsoft.Close();
  main.Disconnect();
  fCommon.reset();
  fDatabaseDef.reset();
}

INSTANTIATE_TEST_SUITE_P(Both, MainConnectionTest, testing::Values(Attachment::Server, Attachment::Embedded),
                         testing_support::AttachmentName);

}  // namespace
