// The date-time value of the system: whole days since 1899-12-30 plus the time of day as the fraction.
#pragma once

namespace text {

using DateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Every date-time the program compares is made here, so equal parts always give the identical value.
DateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(DateTime value);
// The current local date and time, to the millisecond.
DateTime Now();

}  // namespace text
