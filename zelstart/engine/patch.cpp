// Applying a patch: one zstd frame decoded with its base file as prefix, straight into the mapped result.
#include "zelstart/engine/patch.h"
