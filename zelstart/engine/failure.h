// The one failure the engine raises for what it could not do; its message is the system's text, to be shown
// as it stands. Errors of the database and of the file system pass through as their own layers raise them.
#pragma once

#include "platform/text/exception.h"

class EngineFailure : public text::Exception {
 public:
  using text::Exception::Exception;
};
