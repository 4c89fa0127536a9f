/*
 * Converts between calendar parts and the day-count DateTime through a day number counted from
 * 1970-01-01, which two private helpers compute in each direction and kEpochOffset moves to the
 * DateTime origin. EncodeDateTime and DecodeDateTime undo each other to the millisecond. Now reads
 * the local clock through EncodeDateTime. The DOS pair converts between parts and a packed 32-bit
 * file time, and only unpacking checks the fields.
 */
#include "platform/text/datetime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace text {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long DaysFromCivil(int y, int m, int d) {
  // January and February count as months of the previous year, so a leap day falls at the end of a
  // year; 1970-01-01 gives yoe 369, doy 306, doe 135080 and the result 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr long kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01
constexpr double kMsPerDay = 86400000.0;

}  // namespace

// 1899-12-29 12:00 gives -1 days and half a day, so -1.5; 1899-12-30 itself is day 0 and takes the
// positive branch.
DateTime EncodeDateTime(const DateTimeParts& p) {
  double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) + kEpochOffset);
  double ms = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
  // Before 1899-12-30 the fraction counts forwards from the (negative) day, as on Windows.
  return DateTime(days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay);
}

DateTimeParts DecodeDateTime(DateTime dateTime) {
  const double value = dateTime.Days();
  double whole = std::trunc(value);
  // The fraction is taken as a magnitude, so -1.5 decodes to 12:00 on day -1, which is 1899-12-29.
  long long ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  long days = static_cast<long>(whole);
  // Rounding can reach a whole day: 0.9999999999 gives 86400000 ms, which becomes 00:00 of day 1;
  // a negative value moves one day further from zero.
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    days += value >= 0 ? 1 : -1;
  }
  DateTimeParts p;
  CivilFromDays(days - kEpochOffset, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  long long s = ms / 1000;
  p.second = static_cast<int>(s % 60);
  p.minute = static_cast<int>(s / 60 % 60);
  p.hour = static_cast<int>(s / 3600);
  return p;
}

DateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t seconds = tv.tv_sec;
  // localtime_r fills the fields in the local time zone, with the year counted from 1900 and the
  // month from 0.
  localtime_r(&seconds, &local);
  return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, static_cast<int>(tv.tv_usec / 1000)});
}

std::optional<DateTimeParts> UnpackDosDateTime(std::uint32_t packed) {
  DateTimeParts parts;
  // From high to low the fields are seven bits of year, four of month, five of day, five of hour,
  // six of minute and five of halved seconds.
  parts.year = 1980 + static_cast<int>(packed >> 25);
  parts.month = static_cast<int>(packed >> 21 & 15);
  parts.day = static_cast<int>(packed >> 16 & 31);
  parts.hour = static_cast<int>(packed >> 11 & 31);
  parts.minute = static_cast<int>(packed >> 5 & 63);
  parts.second = static_cast<int>(packed & 31) * 2;
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = parts.year % 4 == 0 && (parts.year % 100 != 0 || parts.year % 400 == 0);
  // February 29 passes the table and is then rejected in a year that is not a leap year; a packed
  // 0 has month 0 and gives nullopt.
  if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > kDaysInMonth[parts.month - 1] ||
      (parts.month == 2 && parts.day == 29 && !leap) || parts.hour > 23 || parts.minute > 59 || parts.second > 59) {
    return std::nullopt;
  }
  return parts;
}

std::uint32_t PackDosDateTime(const DateTimeParts& parts) {
  // Nothing masks the fields here, so each must already fit its bit width.
  return static_cast<std::uint32_t>(parts.year - 1980) << 25 | static_cast<std::uint32_t>(parts.month) << 21 |
         static_cast<std::uint32_t>(parts.day) << 16 | static_cast<std::uint32_t>(parts.hour) << 11 |
         static_cast<std::uint32_t>(parts.minute) << 5 | static_cast<std::uint32_t>(parts.second / 2);
}

}  // namespace text
