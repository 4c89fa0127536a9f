// The plan file: section "Restructure", the four files as quoted values, so that a path keeps its blanks,
// and the step by name.
#include "zelstart/engine/restructureplan.h"

#include <array>
#include <utility>

#include "platform/os/os.h"
#include "zelstart/engine/restructurenames.h"

namespace {

const char* const kSection = "Restructure";
const char* const kStep = "Step";

// StepName and Step both scan this table, so the text written for a step is the text read back for
// it. A step missing from the table would be written as "" and read back as nullopt.
constexpr std::array<std::pair<RestructureStep, const char*>, 8> kStepNames = {{
    {RestructureStep::Planned, "Planned"},
    {RestructureStep::Archived, "Archived"},
    {RestructureStep::Filling, "Filling"},
    {RestructureStep::Filled, "Filled"},
    {RestructureStep::InPlace, "InPlace"},
    {RestructureStep::PuttingBack, "PuttingBack"},
    {RestructureStep::ArchiveBack, "ArchiveBack"},
    {RestructureStep::DeliveredBack, "DeliveredBack"},
}};

// The plan's keys and the names they stand for.
constexpr std::array<std::pair<const char*, std::string RestructureNames::*>, 4> kFiles = {{
    {"DbPath", &RestructureNames::DbPath},
    {"OldFile", &RestructureNames::OldFile},
    {"NewFile", &RestructureNames::NewFile},
    {"IngFile", &RestructureNames::IngFile},
}};

}  // namespace

std::string StepName(RestructureStep step) {
  for (const auto& [known, name] : kStepNames) {
    if (known == step) return name;
  }
  return "";
}

RestructurePlan::RestructurePlan(const std::string& path) : file_(path) {}

bool RestructurePlan::Exists() const { return os::FileExists(file_.FileName()); }

void RestructurePlan::Begin(const RestructureNames& names) {
  // Writes the four kFiles keys in table order, each path wrapped in double quotes. The key "Step"
  // is left to Record.
  for (const auto& [key, file] : kFiles) file_.WriteString(kSection, key, "\"" + names.*file + "\"");
}

void RestructurePlan::Record(RestructureStep step) { file_.WriteString(kSection, kStep, StepName(step)); }

std::optional<RestructureStep> RestructurePlan::Step() const {
  // A missing key and a name matching no entry both fall through the loop below to nullopt.
  const std::string recorded = file_.ReadString(kSection, kStep, "");
  for (const auto& [step, name] : kStepNames) {
    if (recorded == name) return step;
  }
  return std::nullopt;
}

RestructureNames RestructurePlan::Files(RestructureNames names) const {
  // Each key falls back to the value already in `names`, so a key the plan lacks keeps the freshly
  // built name. Fields outside kFiles, such as Stamp and PlanFile, pass through unchanged.
  for (const auto& [key, file] : kFiles) names.*file = file_.ReadString(kSection, key, names.*file);
  return names;
}

void RestructurePlan::Remove() { os::DeleteFile(file_.FileName()); }
