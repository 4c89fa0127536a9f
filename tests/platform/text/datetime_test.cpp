// The floating-point date-time: encoding, decoding and the current time.
#include "platform/text/datetime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Fields are compared one by one with EXPECT, so every differing part of a failing value is
// reported, not just the first.
void ExpectParts(const text::DateTimeParts& got, const text::DateTimeParts& want) {
  EXPECT_EQ(got.year, want.year);
  EXPECT_EQ(got.month, want.month);
  EXPECT_EQ(got.day, want.day);
  EXPECT_EQ(got.hour, want.hour);
  EXPECT_EQ(got.minute, want.minute);
  EXPECT_EQ(got.second, want.second);
  EXPECT_EQ(got.millisecond, want.millisecond);
}

TEST(DateTime, KnownValues) {
  struct Case {
    text::DateTimeParts parts;
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
      {{2000, 1, 1, 12, 0, 0, 0}, 36526.5},
      {{1899, 12, 30, 6, 0, 0, 0}, 0.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the fraction still counts forwards
      {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
  };
  for (const Case& c : cases) {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, while decoding must give the exact
    // parts.
    EXPECT_DOUBLE_EQ(text::EncodeDateTime(c.parts).Days(), c.value) << c.value;
    ExpectParts(text::DecodeDateTime(text::DateTime(c.value)), c.parts);
  }
}

// The cases run from 1601 to 9999 and include leap days and milliseconds, all of which must come
// back unchanged after encoding and decoding.
TEST(DateTime, PartsRoundTrip) {
  const text::DateTimeParts cases[] = {
      {1980, 1, 1, 0, 0, 0, 0},     {2000, 2, 29, 23, 59, 59, 999}, {2024, 12, 31, 23, 59, 58, 0},
      {2107, 12, 31, 23, 59, 58, 0}, {2100, 3, 1, 0, 0, 1, 1},       {1900, 2, 28, 12, 30, 15, 500},
      {1601, 1, 1, 0, 0, 0, 0},      {9999, 12, 31, 23, 59, 59, 999},
  };
  for (const auto& p : cases) ExpectParts(text::DecodeDateTime(text::EncodeDateTime(p)), p);
}

TEST(DateTime, EqualPartsGiveTheIdenticalValue) {
  text::DateTimeParts p{2023, 6, 15, 14, 3, 22, 0};
  // EXPECT_EQ compares exactly, so re-encoding decoded parts must reproduce the identical value,
  // not merely a close one.
  EXPECT_EQ(text::EncodeDateTime(p), text::EncodeDateTime(text::DecodeDateTime(text::EncodeDateTime(p))));
}

// Now() is read between two std::time calls. Its parts are turned back into seconds with mktime,
// and tm_isdst = -1 lets the C library decide on daylight saving. The result must lie in [before,
// after]. Milliseconds are dropped, which can only lower the value and so matches time()'s
// truncation.
TEST(DateTime, NowIsTheLocalTime) {
  std::time_t before = std::time(nullptr);
  text::DateTimeParts now = text::DecodeDateTime(text::Now());
  std::time_t after = std::time(nullptr);
  std::tm local{};
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

}  // namespace

// File times are kept packed as FAT keeps them: the fields in fixed bits, the seconds halved, and only dates
// and times that exist.
TEST(DateTime, DosDateTimePacking) {
  // Each entry pairs parts with what unpacking returns. An odd second comes back one lower because
  // seconds are stored halved: 12:00:01 gives 12:00:00. 1980 and 2107 are the ends of FAT's year
  // range.
  const struct {
    text::DateTimeParts parts, unpacked;
  } dates[] = {
      {{2024, 2, 29, 23, 59, 58, 0}, {2024, 2, 29, 23, 59, 58, 0}},
      {{1980, 1, 1, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0, 0}},
      {{2107, 12, 31, 12, 0, 1, 0}, {2107, 12, 31, 12, 0, 0, 0}},
  };
  for (const auto& c : dates) ExpectParts(*text::UnpackDosDateTime(text::PackDosDateTime(c.parts)), c.unpacked);
  // The date word 0x3481 is (2006-1980)<<9 = 0x3400, plus 4<<5 = 0x80, plus day 1. The time word
  // 0x48A3 is 9<<11 = 0x4800, plus 5<<5 = 0xA0, plus 7/2 = 3.
  EXPECT_EQ(text::PackDosDateTime({2006, 4, 1, 9, 5, 7, 0}), 0x348148A3u);
  const struct {
    const char* what;
    text::DateTimeParts parts;
  } notDates[] = {
      {"February 29 of a common year", {2023, 2, 29, 0, 0, 0, 0}},
      {"month 0", {2023, 0, 1, 0, 0, 0, 0}},
      {"month 13", {2023, 13, 1, 0, 0, 0, 0}},
      {"day 0", {2023, 1, 0, 0, 0, 0, 0}},
      {"April 31", {2023, 4, 31, 0, 0, 0, 0}},
      {"hour 24", {2023, 1, 1, 24, 0, 0, 0}},
      {"minute 60", {2023, 1, 1, 0, 60, 0, 0}},
      {"second 60", {2023, 1, 1, 0, 0, 60, 0}},
  };
  // Packing does not fail on these parts, so the check is that unpacking refuses them. Hour 24,
  // minute 60 and second 60/2 = 30 all fit their bit fields, so unpacking must check the calendar
  // and clock, not just the field widths.
  for (const auto& c : notDates) EXPECT_FALSE(text::UnpackDosDateTime(text::PackDosDateTime(c.parts))) << c.what;
}
