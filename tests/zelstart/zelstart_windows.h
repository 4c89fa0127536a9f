// The windows of ZelStart as tests free them between cases.
#pragma once

// Destroys every window ZelStart creates, in the reverse order of their creation, so that the next case
// creates them anew.
void FreeZelStartWindows();
