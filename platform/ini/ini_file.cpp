// The private-profile rules over the bytes of an INI file: lines, sections, keys, values.
#include "platform/ini/ini_file.h"

#include <optional>
#include <string_view>

#include "ini_storage.h"
#include "platform/text/format.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"

namespace ini {

namespace {

// One line of the file: its text is [start, end); the next line starts at `next`, after CR LF, LF or CR.
struct Line {
  std::size_t start = 0, end = 0, next = 0;
};

Line LineAt(std::string_view content, std::size_t start) {
  Line line{start, content.find_first_of("\r\n", start), 0};
  if (line.end == std::string_view::npos) {
    line.end = line.next = content.size();
  } else {
    bool crlf = content[line.end] == '\r' && line.end + 1 < content.size() && content[line.end + 1] == '\n';
    line.next = line.end + (crlf ? 2 : 1);
  }
  return line;
}

// Blanks around names and values in the file: space, tab and vertical tab.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t first = s.find_first_not_of(" \t\v");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\v") - first + 1);
}

// Names given by the caller lose only their spaces.
std::string_view TrimSpaces(std::string_view s) {
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool SameName(std::string_view a, std::string_view b) { return text::LowerCase(a) == text::LowerCase(b); }

// The name of a section header "[name]"; a missing "]" ends the name at the line end, and whatever follows
// the "]" is ignored. A "]" that is the trail byte of a double-byte character is part of the name.
std::optional<std::string_view> SectionName(std::string_view lineText) {
  std::string_view s = TrimBlanks(lineText);
  if (s.empty() || s[0] != '[') return std::nullopt;
  s.remove_prefix(1);
  std::size_t close = text::FindText(s, "]");
  return TrimBlanks(s.substr(0, close));
}

struct Entry {
  std::string_view key, value;
};

// A "key=value" line; comment lines (";" after any blanks) and lines without "=" are none.
std::optional<Entry> EntryOf(std::string_view lineText) {
  std::string_view s = TrimBlanks(lineText);
  std::size_t equals = s.find('=');
  if (s.empty() || s[0] == ';' || equals == std::string_view::npos) return std::nullopt;
  return Entry{TrimBlanks(s.substr(0, equals)), TrimBlanks(s.substr(equals + 1))};
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Where a key is in the file: the first section of that name, and in it the first line of that key.
struct Place {
  std::optional<Line> header;
  std::optional<Line> entry;
  Line lastEntry;  // the header or the last key line of the section: a new key goes after it
};

Place Locate(std::string_view content, std::string_view section, std::string_view key) {
  Place place;
  bool inSection = false;
  for (std::size_t pos = 0; pos < content.size();) {
    Line line = LineAt(content, pos);
    pos = line.next;
    std::string_view lineText = content.substr(line.start, line.end - line.start);
    if (auto name = SectionName(lineText)) {
      if (place.header) break;  // a later section of the same name is never looked at
      inSection = SameName(*name, section);
      if (inSection) place.header = place.lastEntry = line;
      continue;
    }
    if (!inSection) continue;
    auto entry = EntryOf(lineText);
    if (!entry) continue;
    place.lastEntry = line;
    if (SameName(entry->key, key)) {
      place.entry = line;
      break;
    }
  }
  return place;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  const std::string content = ReadFileBytes(path_);
  Place place = Locate(content, TrimSpaces(section), TrimSpaces(key));
  if (!place.entry) return fallback;
  const Line& line = *place.entry;
  auto entry = EntryOf(std::string_view(content).substr(line.start, line.end - line.start));
  return std::string(Unquoted(entry->value));
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  return text::ToInteger(ReadString(section, key, "")).value_or(fallback);
}

bool IniFile::ReadableAsText() const {
  const std::optional<std::string> content = ReadFileBytesUnlessUnreadable(path_);
  return content && content->find('\0') == std::string::npos;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // A line break would end the line early and let the rest pose as further keys or sections.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    throw WriteError(text::Format("\"%s\" に改行を含む設定は書き込めません。"_sj, path_));
  const std::string_view sectionName = TrimSpaces(section);
  const std::string_view keyName = TrimSpaces(key);
  std::string content = ReadFileBytesForUpdate(path_);
  Place place = Locate(content, sectionName, keyName);
  if (place.entry) {
    const Line& line = *place.entry;
    // The key keeps the spelling it has in the file.
    std::string existingKey(EntryOf(std::string_view(content).substr(line.start, line.end - line.start))->key);
    content.replace(line.start, line.end - line.start, existingKey + "=" + value);
  } else {
    std::string newEntry = std::string(keyName) + "=" + value + "\r\n";
    if (place.header) {
      const Line& after = place.lastEntry;
      content.insert(after.next, after.next == after.end ? "\r\n" + newEntry : newEntry);
    } else {
      if (!content.empty() && content.back() != '\n' && content.back() != '\r') content += "\r\n";
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string in Release builds.
      content.append("[").append(sectionName).append("]\r\n").append(newEntry);
    }
  }
  ReplaceFileBytes(path_, content);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace ini
