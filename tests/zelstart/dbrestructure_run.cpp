// The restructuring engine on its own, without a window, for the tests that need a process to kill: it runs
// once with the given main settings and prints what it reported.
//
//   dbrestructure_run HOST DATABASE USER PASSWORD [STEP | ROWS]
//
// With STEP (a step's name as the plan records it, "Archived" for instance) the process kills itself as soon as
// that step has been recorded, as a kill or a power cut might stop ZelStart there; with ROWS (a number) once the
// copy has carried at least that many rows of a table.
//
// Each error the engine reports is printed as "box", the caption "エラー" and its text, as the window shows it;
// an exception is printed as "error" and its message and gives exit code 3; the end of a run prints "done".

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/exception.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/recorded_events.h"
#include "zelstart/engine/restructure.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fputs("usage: dbrestructure_run HOST DATABASE USER PASSWORD [STEP | ROWS]\n", stderr);
    return 2;
  }
  testing_support::RecordedEvents events;
  if (argc == 6) {
    const std::string killedAt = argv[5];
    if (const std::optional<int> rows = text::ToInteger(killedAt)) {
      events.onRowsCarried = [rows](int carried) {
        if (carried >= *rows) testing_support::KillThisProcess();
      };
    } else {
      events.onStep = [killedAt](RestructureStep step) {
        if (StepName(step) == killedAt) testing_support::KillThisProcess();
      };
    }
  }

  int status = 0;
  RestructureEngine engine(events);
  try {
    engine.Run(ConnectionSettings{argv[1], argv[2], argv[3], argv[4]});
  } catch (const text::Exception& error) {
    std::printf("error\t%s\n", error.Message().c_str());
    status = 3;
  }
  for (const std::string& error : events.errors) std::printf("box\t%s\t%s\n", "エラー"_sj.c_str(), error.c_str());
  std::printf("done\n");
  return status;
}
