// The recorded plan of a restructuring: a small INI file beside the database naming the files of the run and
// the step it has reached, so that the next start can finish a run that a kill or a power cut interrupted.
#pragma once

#include <optional>
#include <string>

#include "platform/ini/ini_file.h"

struct RestructureNames;

// The steps of a run, each recorded once it is reached.
enum class RestructureStep {
  Planned,        // nothing has moved yet
  Archived,       // the database is at OldFile
  Filling,        // the delivered file is at IngFile, being filled
  Filled,         // the filled file is complete and let go: the run may go forward
  InPlace,        // the filled file is at DbPath
  PuttingBack,    // on the way back, with the delivered file at IngFile
  ArchiveBack,    // on the way back, the archive at DbPath again
  DeliveredBack,  // on the way back, the delivered file out of IngFile
};

// The step's name as the plan file holds it: "Planned", "Archived" and so on.
std::string StepName(RestructureStep step);

class RestructurePlan {
 public:
  explicit RestructurePlan(const std::string& path);

  bool Exists() const;
  // Writes down DbPath, OldFile, NewFile and IngFile of `names`; the first step follows with Record, so that
  // a plan cut short holds none. Every write reaches the disk before it returns; raises ini::WriteError.
  void Begin(const RestructureNames& names);
  // Raises ini::WriteError, with the step recorded before still in place.
  void Record(RestructureStep step);
  // The step recorded last; nullopt when the plan holds none, which means nothing has moved.
  std::optional<RestructureStep> Step() const;
  // `names` with the four files the plan names in place of its own.
  RestructureNames Files(RestructureNames names) const;
  // Removes the plan: the last thing a run does.
  void Remove();

 private:
  ini::IniFile file_;
};
