// The names of a restructuring's files.
#include "zelstart/engine/restructurenames.h"

#include "platform/text/sjis.h"
#include "zelstart/engine/texts.h"

// Builds every name from the path and the stamp alone, reading or checking no file. Example with
// separator "\": "C:\Db\Main.fdb" and stamp "2006-04-01_09-05-07" give BaseName "Main", NewFile
// "C:\Db\New\Main_New.fdb" and OldFile "C:\Db\Old\Main_Old_2006-04-01_09-05-07.fdb".
RestructureNames MakeRestructureNames(const std::string& dbPath, const std::string& stamp,
                                      const os::PathRules& rules) {
  RestructureNames names;
  names.DbPath = dbPath;
  names.DbFolder = os::ExtractFilePath(dbPath, rules);
  names.Ext = os::ExtractFileExt(dbPath, rules);
  // Every occurrence of Ext goes, not only the last: "a.fdb.fdb" has Ext ".fdb" and gives BaseName
  // "a".
  names.BaseName = ReplaceAll(os::ExtractFileName(dbPath, rules), names.Ext, "");
  names.NewFolder = names.DbFolder + "New" + rules.separator;
  names.OldFolder = names.DbFolder + "Old" + rules.separator;
  names.NewFile = names.NewFolder + names.BaseName + "_New" + names.Ext;
  names.IngFile = names.DbFolder + names.BaseName + "_Ing" + names.Ext;
  names.Stamp = stamp;
  names.OldFile = names.OldFolder + names.BaseName + "_Old_" + stamp + names.Ext;
  names.PlanFile = names.DbFolder + names.BaseName + "_Restructure.ini";
  names.LogFile = names.DbFolder + names.BaseName + "_Restructure.log";
  return names;
}

std::string StampOf(const std::string& nowText) {
  // None of the replacements contains the text it replaces, as ReplaceAll requires.
  return ReplaceAll(ReplaceAll(ReplaceAll(nowText, "/", "-"), ":", "-"), " ", "_");
}

bool IsLocalHost(const std::string& hostName) {
  const std::string lower = text::LowerCase(hostName);
  // Lower-casing first lets "LocalHost" and "LOCALHOST" match too.
  return lower == "localhost" || lower.empty();
}
