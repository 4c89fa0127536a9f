// The restructuring's pure parts: the names of its files, whether the database is local, the order tables are
// filled in, and the plan file that records a run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/os/path.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "zelstart/engine/restructure.h"

namespace {

// Expected pieces for one database path; windows selects Windows or POSIX path rules.
struct NamesCase {
  const char* dbPath;
  bool windows;
  const char* dbFolder;
  const char* baseName;
  const char* ext;
  const char* newFile;
  const char* ingFile;
  const char* oldFile;
};

TEST(RestructureNames, AreBuiltFromTheDatabasePath) {
  // Names are assembled as folder + New + separator + base + _New + ext, folder + base + _Ing +
  // ext, and folder + Old + separator + base + _Old_ + stamp + ext; the base stops at the first
  // dot while ext is the last extension, so A.FDB.FDB gives A and .FDB.
  const NamesCase cases[] = {
      {"C:\\Data\\SALES.FDB", true, "C:\\Data\\", "SALES", ".FDB", "C:\\Data\\New\\SALES_New.FDB",
       "C:\\Data\\SALES_Ing.FDB", "C:\\Data\\Old\\SALES_Old_2006-04-01_09-05-07.FDB"},
      // "/" is no separator on Windows: only the drive colon splits.
      {"C:/Data/SALES.FDB", true, "C:", "/Data/SALES", ".FDB", "C:New\\/Data/SALES_New.FDB", "C:/Data/SALES_Ing.FDB",
       "C:Old\\/Data/SALES_Old_2006-04-01_09-05-07.FDB"},
      {"C:\\Data\\SALES", true, "C:\\Data\\", "SALES", "", "C:\\Data\\New\\SALES_New", "C:\\Data\\SALES_Ing",
       "C:\\Data\\Old\\SALES_Old_2006-04-01_09-05-07"},
      {"C:\\Data\\A.FDB.FDB", true, "C:\\Data\\", "A", ".FDB", "C:\\Data\\New\\A_New.FDB", "C:\\Data\\A_Ing.FDB",
       "C:\\Data\\Old\\A_Old_2006-04-01_09-05-07.FDB"},
      {"/data/SALES.FDB", false, "/data/", "SALES", ".FDB", "/data/New/SALES_New.FDB", "/data/SALES_Ing.FDB",
       "/data/Old/SALES_Old_2006-04-01_09-05-07.FDB"},
      {"SALES.FDB", false, "", "SALES", ".FDB", "New/SALES_New.FDB", "SALES_Ing.FDB",
       "Old/SALES_Old_2006-04-01_09-05-07.FDB"},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.dbPath);
    RestructureNames names =
        MakeRestructureNames(c.dbPath, StampOf("2006/04/01 09:05:07"), c.windows ? os::kWindowsPaths : os::kPosixPaths);
    EXPECT_EQ(names.DbPath, c.dbPath);
    EXPECT_EQ(names.DbFolder, c.dbFolder);
    EXPECT_EQ(names.BaseName, c.baseName);
    EXPECT_EQ(names.Ext, c.ext);
    EXPECT_EQ(names.NewFile, c.newFile);
    EXPECT_EQ(names.IngFile, c.ingFile);
    EXPECT_EQ(names.OldFile, c.oldFile);
  }
}

TEST(RestructureNames, LocalHostIsEmptyOrLocalhostInAnyCase) {
  // Only an empty host or an exact, case-insensitive localhost is local: blanks are not trimmed,
  // and the loopback address counts as remote.
  for (const char* local : {"", "localhost", "LocalHost", "LOCALHOST"}) EXPECT_TRUE(IsLocalHost(local)) << local;
  for (const char* remote : {" localhost", "localhost ", "127.0.0.1", "server"}) {
    EXPECT_FALSE(IsLocalHost(remote)) << remote;
  }
}

TEST(CopyOrder, PutsReferencedTablesFirstAndKeepsTheListOrderOtherwise) {
  struct Case {
    const char* what;
    std::vector<std::string> tables;
    std::vector<std::pair<std::string, std::string>> references;
    std::vector<std::string> order;
  };
  // Each pair is (referencing, referenced), and the referenced table comes first; self references,
  // references outside the list and repeated pairs are ignored, and tables in a cycle keep name
  // order, so A and B, which refer to each other, follow C, which A refers to.
  const Case cases[] = {
      {"no keys: the list's order", {"C", "A", "B"}, {}, {"C", "A", "B"}},
      {"child before parent by name", {"A_CHILD", "B_PARENT", "C"}, {{"A_CHILD", "B_PARENT"}}, {"B_PARENT", "A_CHILD", "C"}},
      {"chain", {"A", "B", "C"}, {{"A", "B"}, {"B", "C"}}, {"C", "B", "A"}},
      {"self reference", {"A", "B"}, {{"A", "A"}}, {"A", "B"}},
      {"cycle in name order", {"A", "B", "C"}, {{"A", "B"}, {"B", "A"}, {"A", "C"}}, {"C", "A", "B"}},
      {"reference outside the list", {"A", "B"}, {{"A", "X"}}, {"A", "B"}},
      {"duplicate keys", {"A", "B"}, {{"A", "B"}, {"A", "B"}}, {"B", "A"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyOrder(c.tables, c.references), c.order) << c.what;
}

TEST(RestructurePlan, RecordsTheFilesAndTheLastStepAndGoesWhenRemoved) {
  testing_support::TempDir folder;
  // A stamp given directly, without StampOf, with the path rules left at their default.
  const RestructureNames names = MakeRestructureNames(folder.File("DATA.FDB"), "2020-01-01_00-00-00");
  // The state lives in the file, not the object: each Record is read back through a fresh
  // RestructurePlan on the same path, and Files returns the names recorded at Begin in place of
  // those passed, whose stamp differs.
  RestructurePlan plan(names.PlanFile);
  EXPECT_FALSE(plan.Exists());
  plan.Begin(names);
  EXPECT_TRUE(plan.Exists());
  EXPECT_EQ(plan.Step(), std::nullopt);  // cut short before its first step: nothing has moved
  for (RestructureStep step : {RestructureStep::Planned, RestructureStep::Filling, RestructureStep::PuttingBack}) {
    plan.Record(step);
    EXPECT_EQ(RestructurePlan(names.PlanFile).Step(), step) << StepName(step);
  }
  // Read back in place of names made at another time.
  const RestructureNames read = RestructurePlan(names.PlanFile).Files(MakeRestructureNames(folder.File("DATA.FDB"), "later"));
  EXPECT_EQ(read.OldFile, names.OldFile);
  EXPECT_EQ(read.IngFile, names.IngFile);
  // Remove deletes the file, so Exists turns false.
  plan.Remove();
  EXPECT_FALSE(plan.Exists());
}

TEST(RestructurePlan, KeepsBlanksInPathsAndNamesItsSteps) {
  testing_support::TempDir folder;
  // A blank in the file name must survive being written to the plan and read back from it.
  const RestructureNames names = MakeRestructureNames(folder.File("my data.FDB"), "s");
  RestructurePlan plan(names.PlanFile);
  plan.Begin(names);
  plan.Record(RestructureStep::Archived);
  EXPECT_EQ(plan.Files(MakeRestructureNames("other", "")).DbPath, names.DbPath);
  // The plan file is text, with the step written by its name on a Step= line.
  EXPECT_NE(testing_support::ReadFile(names.PlanFile).find("Step=Archived"), std::string::npos);
}

}  // namespace
