// The client library loaded with LoadLibrary.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "fbclient.h"

namespace db {

// LoadLibrary looks in the program's folder before the system's: an embedded workstation's client lies there.
const char kClientLibraryName[] = "fbclient.dll";

void* OpenClientLibrary(const std::string& name, std::string& reason) {
  // A name from the environment is in the system's code page.
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  HMODULE library = LoadLibraryW(wide.c_str());
  if (!library) reason = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* ClientFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace db
