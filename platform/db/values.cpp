// Decoding fetched values, encoding bound ones, and the text and date-time forms of values.
#include "values.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "blob.h"
#include "platform/text/sjis.h"

namespace db {

namespace {

// ISC_TIME counts ten-thousandths of a second, so one second is 10000 units and one millisecond is
// 10.
constexpr int kIscTimeUnitsPerSecond = 10000;
// 32767, the largest short; no text sent to a column and no BLOB read into a column that is no
// BLOB may be longer than this.
constexpr short kMaxTextParameter = std::numeric_limits<short>::max();

// The days of 1858-11-17, Firebird's day 0, as a date-time counts them.
double IscEpoch() {
  // Computed once, on the first call, and kept in the day count of text::DateTime, so adding a
  // Firebird day number to it gives that day.
  static const double epoch = text::EncodeDateTime({1858, 11, 17}).Days();
  return epoch;
}

void SetTimeParts(text::DateTimeParts& parts, ISC_TIME time) {
  // Worked example: 37815000 units give hour 37815000 / 36000000 = 1, minute 63 % 60 = 3, second
  // 3781 % 60 = 1 and millisecond 3781500 % 1000 = 500, that is 1:03:01.500.
  parts.hour = static_cast<int>(time / (3600u * kIscTimeUnitsPerSecond));
  parts.minute = static_cast<int>(time / (60u * kIscTimeUnitsPerSecond) % 60);
  parts.second = static_cast<int>(time / kIscTimeUnitsPerSecond % 60);
  // Dividing by 10 turns units into milliseconds; the tenth of a millisecond is dropped.
  parts.millisecond = static_cast<int>(time / 10 % 1000);
}

// Copied with memcpy because the message data need not be aligned; every type other than SQL_SHORT
// and SQL_LONG is read as 64 bits.
std::int64_t IntegerAt(const char* data, short type) {
  switch (type) {
    case SQL_SHORT: { ISC_SHORT v; std::memcpy(&v, data, sizeof v); return v; }
    case SQL_LONG: { ISC_LONG v; std::memcpy(&v, data, sizeof v); return v; }
    default: { ISC_INT64 v; std::memcpy(&v, data, sizeof v); return v; }
  }
}

// The bytes a BLOB parameter stores for `value`.
std::string BlobContent(const Value& value) {
  // Texts and bytes go as they are; other values go in their ValueText form, so a timestamp at
  // midnight is stored as its date alone.
  if (const auto* t = std::get_if<NativeText>(&value)) return t->utf8;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->data;
  return ValueText(value);
}

// The whole content of a BLOB that goes into a column of another type; such a column holds a text of at most
// kMaxTextParameter bytes.
std::string ReadShortBlob(BlobReader& source) {
  std::string content;
  char buffer[4096];
  // Read returning 0 ends the loop. The check runs after each chunk, so 32767 bytes pass and 32768
  // throw, having read at most one chunk past the limit.
  while (std::size_t n = source.Read(buffer, sizeof buffer)) {
    content.append(buffer, n);
    if (content.size() > static_cast<std::size_t>(kMaxTextParameter)) {
      throw UsageError("A BLOB of more than " + std::to_string(kMaxTextParameter) +
                       " bytes is too long for a column that is no BLOB");
    }
  }
  return content;
}

// Firebird's date and time (days since 1858-11-17, ten-thousandths of a second) and the system's date-time,
// always through text::EncodeDateTime.
text::DateTime FromIscTimestamp(ISC_DATE date, ISC_TIME time) {
  // The date parts come from the epoch plus `date` days; SetTimeParts then overwrites the time
  // parts.
  text::DateTimeParts parts = text::DecodeDateTime(text::DateTime(IscEpoch() + date));
  SetTimeParts(parts, time);
  return text::EncodeDateTime(parts);
}

text::DateTime FromIscTime(ISC_TIME time) {
  // Only the time parts are set; the date parts keep the defaults of DateTimeParts.
  text::DateTimeParts parts;
  SetTimeParts(parts, time);
  return text::EncodeDateTime(parts);
}

ISC_TIMESTAMP ToIscTimestamp(text::DateTime value) {
  text::DateTimeParts parts = text::DecodeDateTime(value);
  // Rebuilding from year, month and day alone drops the time, so the difference from the epoch is
  // a whole number of days; llround absorbs the error of the double. For example, 1858-11-18 gives
  // 1.
  double day = text::EncodeDateTime({parts.year, parts.month, parts.day}).Days();
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(std::llround(day - IscEpoch()));
  // The inverse of SetTimeParts: 1:03:01.500 gives 3781 * 10000 + 500 * 10 = 37815000.
  stamp.timestamp_time = static_cast<ISC_TIME>(((parts.hour * 60 + parts.minute) * 60 + parts.second) *
                                                    kIscTimeUnitsPerSecond +
                                                parts.millisecond * 10);
  return stamp;
}

}  // namespace

Value DecodeValue(short type, short scale, short subtype, const char* data, std::string_view text,
                  const std::string& name) {
  switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
      // The low byte of the subtype is the character set; octets decode as Bytes and every other
      // character set as text.
      if ((subtype & 0xFF) == kCharsetOctets) return Bytes{std::string(text)};
      return NativeText{std::string(text)};
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // Only a negative scale gives a Scaled value; a scale of 0 or more returns the bare integer.
      if (scale < 0) return Scaled{IntegerAt(data, type), scale};
      return IntegerAt(data, type);
    case SQL_FLOAT:
      return static_cast<double>(At<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return At<double>(data);
    case SQL_TIMESTAMP: {
      auto stamp = At<ISC_TIMESTAMP>(data);
      return FromIscTimestamp(stamp.timestamp_date, stamp.timestamp_time);
    }
    case SQL_TYPE_DATE:
      return FromIscTimestamp(At<ISC_DATE>(data), 0);
    case SQL_TYPE_TIME:
      return FromIscTime(At<ISC_TIME>(data));
    case SQL_BOOLEAN:
      return static_cast<std::int64_t>(data[0] != 0);
    case SQL_NULL:
      return std::monostate{};
    default:
      throw UsageError(text::FromUtf8("The column " + name + " has a type the program cannot read (" +
                                      std::to_string(type) + ")"));
  }
}

void Encode(Handles& handles, Param::Bound& bound, short columnType, short columnSubtype, Encoded& out) {
  out.null = false;
  out.scale = 0;
  out.subtype = 0;
  // `storage` is filled before `bytes` is pointed at it; `view` instead points into the bound
  // value, which must then outlive `out.bytes`.
  auto own = [&](short type, std::string bytes, short subtype = 0) {
    out.type = type;
    out.subtype = subtype;
    out.storage = std::move(bytes);
    out.bytes = out.storage;
  };
  auto blob = [&](BlobReader& source) {
    const ISC_QUAD id = WriteBlob(handles, source);
    own(SQL_BLOB, std::string(reinterpret_cast<const char*>(&id), sizeof id), columnSubtype);
  };
  auto view = [&](std::string_view bytes, short subtype) {
    out.type = SQL_TEXT;
    out.subtype = subtype;
    out.bytes = bytes;
  };
  auto number = [&](short type, const auto& value) {
    own(type, std::string(reinterpret_cast<const char*>(&value), sizeof value));
  };
  // The reader is moved out of the parameter, so a second Encode of the same BlobCopy throws; into
  // a column that is no BLOB its content goes as UTF-8 text or as octets.
  if (auto* copy = std::get_if<BlobCopy>(&bound.content)) {
    if (!copy->source) throw UsageError("A BLOB copied into a parameter is written once; assign it again");
    const std::unique_ptr<BlobReader> source = std::move(copy->source);
    if (columnType == SQL_BLOB) {
      blob(*source);
    } else {
      own(SQL_TEXT, ReadShortBlob(*source), copy->text ? kCharsetUtf8 : kCharsetOctets);
    }
  } else if (const auto* image = std::get_if<ColumnImage>(&bound.content)) {
    // A fetched image bound to a BLOB column is decoded and written as a new BLOB of its text
    // form; otherwise it goes unchanged in its fetched type.
    if (columnType == SQL_BLOB) {
      blob(*MemoryBlobReader(BlobContent(
          DecodeValue(image->type, image->scale, image->subtype, image->bytes.data(), image->bytes, ""))));
    } else {
      out.type = image->type;
      out.scale = image->scale;
      out.subtype = image->subtype;
      out.bytes = image->bytes;
    }
  } else {
    const Value& value = std::get<Value>(bound.content);
    if (std::holds_alternative<std::monostate>(value)) {
      // Only `null` is set; type and bytes are left as they were.
      out.null = true;
    } else if (columnType == SQL_BLOB) {
      blob(*MemoryBlobReader(BlobContent(value)));
    } else if (const auto* i64 = std::get_if<std::int64_t>(&value)) {
      number(SQL_INT64, *i64);
    } else if (const auto* scaled = std::get_if<Scaled>(&value)) {
      number(SQL_INT64, scaled->value);
      out.scale = static_cast<short>(scaled->scale);
    } else if (const auto* real = std::get_if<double>(&value)) {
      number(SQL_DOUBLE, *real);
    } else if (const auto* dateTime = std::get_if<text::DateTime>(&value)) {
      number(SQL_TIMESTAMP, ToIscTimestamp(*dateTime));
    } else if (const auto* native = std::get_if<NativeText>(&value)) {
      view(native->utf8, kCharsetUtf8);
    } else {
      view(std::get<Bytes>(value).data, kCharsetOctets);
    }
  }
  // Applies to every encoding, numbers and BLOB ids included, though only texts can reach the
  // limit.
  if (out.bytes.size() > static_cast<std::size_t>(kMaxTextParameter)) {
    throw UsageError("A text of " + std::to_string(out.bytes.size()) + " bytes is too long for a column");
  }
  // A column's text fits its column; another needs room for as many characters as it has bytes, four bytes
  // each in UTF-8.
  const auto* image = std::get_if<ColumnImage>(&bound.content);
  const std::size_t bytesPerCharacter = out.type == SQL_TEXT && out.subtype == kCharsetUtf8 ? 4 : 1;
  // Examples: 10 bytes of UTF-8 give 40; 10 octets give 10; an image of 5 bytes from a column
  // holding 20 gives 20; an int64 gives 8.
  out.capacity = image ? std::max(out.bytes.size(), image->capacity) : out.bytes.size() * bytesPerCharacter;
}

std::string ValueText(const Value& value, short type) {
  if (const auto* t = std::get_if<NativeText>(&value)) return t->utf8;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->data;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* real = std::get_if<double>(&value)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", *real);
    return buffer;
  }
  if (const auto* s = std::get_if<Scaled>(&value)) {
    bool negative = s->value < 0;
    // Negating in unsigned arithmetic keeps the lowest int64 from overflowing.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(s->value)
                                            : static_cast<unsigned long long>(s->value);
    std::string number = std::to_string(magnitude);
    // Worked examples: -1250 at scale -3 becomes "1250", then "1.250", then "1.25", then "-1.25";
    // 5 at scale -3 is padded to "0005" and gives "0.005"; 12 at scale 2 gives "1200".
    if (s->scale >= 0) {
      number.append(static_cast<std::size_t>(s->scale), '0');
    } else {
      auto decimals = static_cast<std::size_t>(-s->scale);
      // The padding leaves one digit before the point, so 0 at scale -2 gives "0.00", which the
      // trimming below reduces to "0".
      if (number.size() <= decimals) number.insert(0, decimals - number.size() + 1, '0');
      number.insert(number.size() - decimals, 1, '.');
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
    }
    return (negative && number != "0" ? "-" : "") + number;
  }
  if (const auto* dateTime = std::get_if<text::DateTime>(&value)) {
    text::DateTimeParts p = text::DecodeDateTime(*dateTime);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", p.year, p.month, p.day);
    // The hour is not zero-padded, and milliseconds are never shown.
    std::snprintf(time, sizeof time, "%d:%02d:%02d", p.hour, p.minute, p.second);
    if (type == SQL_TYPE_DATE) return date;
    if (type == SQL_TYPE_TIME) return time;
    // Milliseconds count here, so 00:00:00.500 still shows "0:00:00" after the date.
    bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0;
    return midnight ? date : std::string(date) + " " + time;
  }
  // NULL, and any other alternative, gives an empty text.
  return "";
}

}  // namespace db
