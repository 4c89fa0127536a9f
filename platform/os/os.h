// The operating system as the program needs it, one behaviour on Linux (os_posix.cpp) and Windows
// (os_windows.cpp). Every path is a CP932 text, converted for the system here.
// Errors: an outcome the caller branches on (a file missing or in use, a step whose failure the caller words
// itself) is told in the result (false, nullopt, empty, a StartResult); a failure to open, read, write or lock
// a file, which the caller can only report, raises FileError with the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/exception.h"

namespace os {

// A file that cannot be opened, created, read or written. The message names the file; Reason() is the system's
// reason alone, for a layer that words its own message (empty when no system call failed).
class FileError : public text::Exception {
 public:
  explicit FileError(const std::string& message, std::string reason = {})
      : text::Exception(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The full path of the running program file.
std::string ProgramFilePath();

// The name of this computer on the network, and the login name of the user the program runs as; empty when
// the system does not tell.
std::string HostName();
std::string LoginName();

bool FileExists(const std::string& path);  // a regular file; a folder is not a file
bool DirectoryExists(const std::string& path);
// Creates the folder with every missing folder above it; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
// The names of the regular files directly in `folder`, in no particular order; empty when it can't be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

// Renames as Windows does: fails when `to` exists (never replaces) and when `from` is in use, that is when
// another process holds it as Firebird holds an open database file (a flock on Linux, an open handle on
// Windows). A rename made is sent to the disk with the folders of both names, so that a power cut cannot undo it.
bool RenameFile(const std::string& from, const std::string& to);
// Sends the entries of the folder holding `path` to the disk, so that a file created, renamed or replaced
// there is still there after a power cut. A folder the system cannot sync is left as it is.
void SyncFolderOf(const std::string& path);
// Moves `from` over `to` in one step, replacing it (used to put a verified download in place). On Linux the replaced
// file's blocks are freed afterwards, on a thread of its own: the caller does not wait for that. A `to` that cannot be
// replaced while it is in use (a running program or a loaded library on Windows) is renamed aside in its folder
// to a replaced file's name, "<to>.<process id>.zelold", the new file moved in, and the aside file deleted when
// it can be; `to` is never left missing.
bool ReplaceFile(const std::string& from, const std::string& to);
// Deletes the files in `folder` that ReplaceFile renamed aside and could not delete then, those that are no
// longer in use; for the start of a run. Leaves every other file alone.
void DeleteReplacedFiles(const std::string& folder);
// A short text kept with a file as it is now, under `name`: it reads back while the file keeps its size and
// last-write time, and a rename keeps it. A hint only: where the file system keeps no such text, nothing is
// tagged and nothing reads back (Linux: a user extended attribute; Windows: an NTFS stream of the file).
void TagFileContent(const std::string& path, const std::string& name, const std::string& text);
std::optional<std::string> ContentTag(const std::string& path, const std::string& name);

enum class StartResult { Started, FileNotFound, AccessDenied };
// Starts a program file detached, with `parameters` split at blanks by the usual rules (double quotes group;
// Windows hands the text to the program, which splits it), inheriting the current folder; does not wait.
// FileNotFound when the file or its interpreter is missing, AccessDenied for anything else the system refuses (no
// program, no right to run it).
StartResult StartProgram(const std::string& path, const std::string& parameters);

void Sleep(int milliseconds);

// Creates a file that does not exist yet with the bytes, readable by its owner only when `ownerOnly` (as a
// private key must be; on Windows a protected access list that grants the owner alone); raises FileError when it
// exists or cannot be written, leaving no part of it behind.
void CreateNewFile(const std::string& path, const std::string& bytes, bool ownerOnly);

// The running process's id, and whether a process of that id runs (one that ended but was not reaped yet
// counts as running).
int CurrentProcessId();
bool ProcessExists(int id);
// Gives the calling thread the lowest priority of ordinary work, so that any other thread that wants the
// processor takes it first: for work that may trail behind, never for work others wait on.
void LowerCurrentThreadPriority();

// Appends bytes to a file, creating it; false when it cannot be opened or the bytes cannot all be written,
// with the system's reason in `reason` when one is given.
bool AppendToFile(const std::string& path, const std::string& bytes, std::string* reason = nullptr);

// The last-write time as a packed FAT date-time of local time (seconds halved), read from a file opened
// for sole access (no other process writes it); nullopt when the file cannot be opened or is in use.
std::optional<std::uint32_t> FileDosDateTime(const std::string& path);
// Sets the last-write time from a packed local FAT date-time; false when it is not valid or the file can't
// be opened or is in use. The access time is kept.
bool SetFileDosDateTime(const std::string& path, std::uint32_t packed);
std::optional<std::uint64_t> FileSize(const std::string& path);
// The bytes a program without special rights may still write on the file system that holds `folder`;
// nullopt when the system cannot tell.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);

// Permission bits for a file the program writes: exactly those of `like` when given, else 0755 for an ELF
// or "#!" file and 0644 for any other, under the umask. Windows has no such bits: true when the file exists.
bool SetProgramFileMode(const std::string& path, const std::optional<std::string>& like);

// An exclusive lock on a lock file, held by one object of one process at a time. The system gives it up when
// the process ends, however it ends, so a killed holder never keeps the next one waiting.
class FileLock {
 public:
  // Opens the lock file, creating it when it is missing; raises FileError when it can do neither.
  explicit FileLock(const std::string& path);
  ~FileLock();  // gives the lock up
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Takes the lock unless another holder has it, without waiting; true when this object holds it. Raises
  // FileError when the system cannot lock the file at all.
  bool TryLock();

 private:
  std::intptr_t handle_;  // the system's own: a file descriptor, or a Windows HANDLE
  std::string path_;
  bool held_ = false;
};

// The whole content of a file, read from a sole-access open; raises FileError with the system's reason.
std::string ReadWholeFile(const std::string& path);
// The whole content of a file read without sole access, as a settings file is, which other processes read at
// the same time; nullopt when there is no file at `path`. Raises FileError when one is there but can't be read.
std::optional<std::string> ReadFileIfPresent(const std::string& path);
// Puts `bytes` in place of the file's content in one step: a crash leaves the old or the new file, never a part
// of one, and once it has returned a power cut leaves the new one. A link stays and its target is replaced; an
// existing file keeps its permission bits, a new one is readable by its owner only (on Windows both take the
// access rules of their folder). Raises FileError.
void WriteWholeFile(const std::string& path, const std::string& bytes);

// Sequential file streams; each raises FileError with the system's reason.
class InputFile {
 public:
  // `exclusive`: fail when another process holds the file in use (sole access: on Linux a lock, on Windows an
  // open for writing).
  explicit InputFile(const std::string& path, bool exclusive = true);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::uint64_t Size() const;
  // Reads up to `size` bytes; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  std::intptr_t handle_;  // the system's own: a file descriptor, or a Windows HANDLE
  std::string path_;
};

class OutputFile {
 public:
  // Creates the file or truncates an existing one.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  void Write(const char* data, std::size_t size);
  // Flushes to disk and closes; raises on failure. The destructor closes silently.
  void Close();

 private:
  std::intptr_t handle_;  // the system's own: a file descriptor, or a Windows HANDLE
  std::string path_;
  std::uint64_t written_ = 0;
  std::uint64_t sentToDisk_ = 0;  // the bytes whose writing to the disk has been started
};

// A whole file mapped for reading, opened for sole access: its bytes come from the page cache as they are read, and
// take no memory of the program's own. Raises FileError.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* Data() const { return data_; }  // null for an empty file
  std::uint64_t Size() const { return size_; }

 private:
  std::intptr_t handle_;  // the system's own: a file descriptor, or a Windows HANDLE
  const char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

// A file created, or emptied, with exactly `size` bytes, written through a mapping. Its room is taken on the
// disk when it is created, so that a full disk fails here and never while the mapping is written. Raises
// FileError.
class MappedOutputFile {
 public:
  MappedOutputFile(const std::string& path, std::uint64_t size);
  ~MappedOutputFile();  // closes silently
  MappedOutputFile(const MappedOutputFile&) = delete;
  MappedOutputFile& operator=(const MappedOutputFile&) = delete;
  char* Data() { return data_; }  // null for an empty file; writable until Close
  // The same bytes mapped for reading only, still readable after Close. Sending a file to the disk write-protects
  // every page of a writable mapping, with an interruption of the program's other threads for each, and leaves a
  // read-only mapping alone: a thread that reads while the disk takes the file reads here.
  const char* ReadOnlyData() const { return readOnlyData_; }
  std::uint64_t Size() const { return size_; }
  // Sends the bytes to the disk and closes; raises on failure.
  void Close();

 private:
  std::intptr_t handle_;  // the system's own: a file descriptor, or a Windows HANDLE
  char* data_ = nullptr;
  const char* readOnlyData_ = nullptr;
  std::uint64_t size_;
  std::string path_;
};

// A new empty file of its own name in the system's folder for temporary files (TMPDIR, else /tmp; on Windows
// GetTempPath's, the user's own), readable by its owner only, removed with the object. Raises FileError when it
// cannot be created.
class TemporaryFile {
 public:
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace os

