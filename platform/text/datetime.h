// The date-time value of the system: whole days since 1899-12-30 plus the time of day as the fraction.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace text {

// A type of its own, so that a date-time is never taken for a number of another kind.
class DateTime {
 public:
  constexpr DateTime() = default;
  constexpr explicit DateTime(double days) : days_(days) {}
  constexpr double Days() const { return days_; }
  auto operator<=>(const DateTime&) const = default;

 private:
  double days_ = 0;
};

struct DateTimeParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Every date-time the program compares is made here, so equal parts always give the identical value.
DateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(DateTime value);
// The current local date and time, to the millisecond.
DateTime Now();

// A packed FAT date-time, as file times are kept: the date in the high half (years from 1980), the time in the
// low half, seconds halved. Unpacking gives nullopt for a date or time that does not exist.
std::optional<DateTimeParts> UnpackDosDateTime(std::uint32_t packed);
// Packs parts of the years 1980 to 2107; an odd second drops to the even one below.
std::uint32_t PackDosDateTime(const DateTimeParts& parts);

}  // namespace text
