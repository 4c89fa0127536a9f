// What the tests of the two database settings dialogs share: the program's folder and its files, and the
// steps that drive a shown dialog.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/form.h"
#include "tests/support/modal.h"

// The dialogs read and write their files beside the program, so each test executable has a folder of its
// own, emptied of everything but the program (and its client library) before and after each test. The error
// window exists for every test.
class SettingsDialogTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's folder as the dialogs name it (CP932, host separators).
  static std::string Folder();
  // The path the dialogs give the file `name` beside the program: the folder, the host's separator, then the
  // name as it is (it may hold sub-folders).
  static std::string InFolder(const std::string& name);
  // Writes `bytes` into the file `name` (which may hold sub-folders) beside the program.
  static void Put(const std::string& name, const std::string& bytes);
  static bool Exists(const std::string& name);
  static std::string Contents(const std::string& name);
  // Whether only the owner may read or write the file (on Linux; on Windows, whether it is there).
  static bool OwnerOnly(const std::string& name);
  // Lays "icudt30.dll" beside the program: embedded mode.
  static void PutIcuLibrary() { Put("icudt30.dll", ""); }
};

// Answers that drive the dialog they are given.
// Replaces the text of the edit `name` (`text` CP932).
testing_support::Answer Type(const std::string& name, const std::string& text);
// Runs the answers one after the other on the same window.
testing_support::Answer Steps(std::vector<testing_support::Answer> steps);
// Presses the virtual key `key` with `shift` held in the focused control of the window.
testing_support::Answer PressKey(std::uint16_t key, ui::ShiftState shift);

// Closes the dialog without OK in one of the three ways: "Cancel" (its cancel button, named
// `cancelButton`), "Escape" or "CloseBox".
testing_support::Answer CloseWithoutOk(const std::string& way, const std::string& cancelButton);
inline const auto kWaysWithoutOk = testing::Values("Cancel", "Escape", "CloseBox");

// "key=value" lines in the order they stand in `content`, to see what was written and in which order.
std::vector<std::string> KeyLines(const std::string& content);

// A settings file's text that names the private server's database at `databasePath` (as the system names
// it) with SYSDBA and its password; the host name carries the port: "127.0.0.1/<port>".
std::string ServerSettings(const std::string& databasePath);
