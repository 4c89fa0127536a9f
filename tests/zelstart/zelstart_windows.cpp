/*
 * This resets each global ZelStart window pointer, from the error window to the main window, so
 * that each window is destroyed and the next test case creates it anew.
 */
#include "zelstart_windows.h"

#include "zelstart/aboutbox.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"
#include "zelstart/databaseyubindef.h"
#include "zelstart/dbrestructure.h"
#include "zelstart/dfile.h"
#include "zelstart/errdisp.h"
#include "zelstart/etcdef.h"
#include "zelstart/help.h"
#include "zelstart/main.h"
#include "zelstart/md5.h"
#include "zelstart/progress.h"

void FreeZelStartWindows() {
  fErrDisp.reset();
  fAboutBox.reset();
  fDbRestructure.reset();
  fProgress.reset();
  fDatabaseYubinDef.reset();
  fEtcDef.reset();
  fHelp.reset();
  fMD5.reset();
  fDFile.reset();
  fCommon.reset();
  fDatabaseDef.reset();
  fMain.reset();
}
