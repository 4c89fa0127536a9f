// The restructuring on its own, for the tests that need a process to kill: it runs RunRestructure once with
// the given main settings and prints what it saw.
//
//   dbrestructure_run HOST DATABASE USER PASSWORD [STEP]
//
// With STEP (a step's name as the plan records it, "Archived" for instance) the process kills itself with
// SIGKILL as soon as that step has been recorded, as a kill or a power cut might stop ZelStart there.
//
// Message boxes are closed by their close box and printed as "box", caption and text; an exception is
// printed as "error" and its message and gives exit code 3; the end of a run prints "done".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/exception.h"
#include "platform/ui/application.h"
#include "tests/support/modal.h"
#include "zelstart/databasedef.h"
#include "zelstart/dbrestructure.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fputs("usage: dbrestructure_run HOST DATABASE USER PASSWORD [STEP]\n", stderr);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int applicationArgc = 1;
  ui::Application application(applicationArgc, argv, "ZelStart");
  application.CreateForm(fDatabaseDef);
  application.CreateForm(fDbRestructure);
  fDatabaseDef->EditHostName.SetText(argv[1]);
  fDatabaseDef->EditDatabase.SetText(argv[2]);
  fDatabaseDef->EditUser.SetText(argv[3]);
  fDatabaseDef->EditPassword.SetText(argv[4]);
  if (argc == 6) {
    const std::string killedAt = argv[5];
    fDbRestructure->OnStepRecorded = [killedAt](RestructureStep step) {
      if (StepName(step) == killedAt) raise(SIGKILL);
    };
  }

  int status = 0;
  testing_support::ModalAnswerer answerer;
  try {
    fDbRestructure->RunRestructure();
  } catch (const text::Exception& error) {
    std::printf("error\t%s\n", error.Message().c_str());
    status = 3;
  }
  for (const testing_support::ModalWindow& box : answerer.Seen()) {
    std::printf("box\t%s\t%s\n", box.caption.c_str(), box.text.c_str());
  }
  std::printf("done\n");
  return status;
}
