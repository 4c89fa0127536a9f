// The files of one restructuring, named from the database's path before any file is touched.
#pragma once

#include <string>

#include "platform/os/path.h"

// The files of one run, all named before any file is touched.
struct RestructureNames {
  std::string Stamp;      // the time of the run, "yyyy-mm-dd_hh-nn-ss"
  std::string DbPath;     // the database file of the main settings
  std::string DbFolder;   // up to and including its last delimiter; empty when there is none
  std::string Ext;        // from the last '.' of the file name on, dot included; may be empty
  std::string BaseName;   // the file name with every occurrence of Ext removed
  std::string NewFolder;  // DbFolder + "New" + separator
  std::string OldFolder;  // DbFolder + "Old" + separator
  std::string NewFile;    // the delivered file: NewFolder + BaseName + "_New" + Ext
  std::string IngFile;    // the file being filled: DbFolder + BaseName + "_Ing" + Ext
  std::string OldFile;    // the archive: OldFolder + BaseName + "_Old_" + stamp + Ext
  std::string PlanFile;   // the recorded plan of a run: DbFolder + BaseName + "_Restructure.ini"
  std::string LogFile;    // the failures of the runs: DbFolder + BaseName + "_Restructure.log"
};
RestructureNames MakeRestructureNames(const std::string& dbPath, const std::string& stamp,
                                      const os::PathRules& rules = os::HostPaths());
// NowText as a part of a file name: "2006/04/01 09:05:07" gives "2006-04-01_09-05-07".
std::string StampOf(const std::string& nowText);
// The database file lies on this workstation: an empty host name, or "localhost" in any letter case.
bool IsLocalHost(const std::string& hostName);
