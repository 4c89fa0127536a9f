// The BLR of a request that stores the rows it receives, and the messages that carry them.
#include "store_request.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace db {

StoreRequest::StoreRequest(Handles& handles, std::string table, std::vector<ColumnInfo> columns)
    : handles_(handles), client_(*handles.client), table_(std::move(table)), columns_(std::move(columns)),
      encoded_(columns_.size()), slots_(columns_.size()) {
  for (Encoded& value : encoded_) value.null = true;
  Compile();
}

bool StoreRequest::Holds(const Slot& slot, const Encoded& value) {
  if (value.null) return true;
  if (value.type != slot.type || value.scale != slot.scale || value.subtype != slot.subtype) return false;
  return value.bytes.size() <= slot.capacity;
}

namespace {

// The BLR type of a message field of `type` (SQL_*, a text always VARCHAR) and the bytes it takes there,
// with the alignment the engine lays it out with.
struct MessageField {
  std::string blr;
  std::size_t size;
  std::size_t alignment;
};

MessageField MessageFieldOf(short type, short scale, short subtype, std::size_t capacity) {
  auto plain = [](unsigned char blr, std::size_t size, std::size_t alignment) {
    return MessageField{std::string(1, static_cast<char>(blr)), size, alignment};
  };
  auto scaled = [&](unsigned char blr, std::size_t size) {
    return MessageField{{static_cast<char>(blr), static_cast<char>(scale)}, size, size};
  };
  switch (type) {
    case SQL_TEXT: {
      const auto charset = static_cast<unsigned char>(subtype & 0xFF);
      return MessageField{{static_cast<char>(blr_varying2), static_cast<char>(charset), 0,
                           static_cast<char>(capacity & 0xFF), static_cast<char>(capacity >> 8)},
                          capacity + 2, 2};
    }
    case SQL_SHORT: return scaled(blr_short, 2);
    case SQL_LONG: return scaled(blr_long, 4);
    case SQL_INT64: return scaled(blr_int64, 8);
    case SQL_FLOAT: return plain(blr_float, 4, 4);
    case SQL_DOUBLE: return plain(blr_double, 8, 8);
    case SQL_D_FLOAT: return plain(blr_d_float, 8, 8);
    case SQL_TIMESTAMP: return plain(blr_timestamp, 8, 4);
    case SQL_TYPE_DATE: return plain(blr_sql_date, 4, 4);
    case SQL_TYPE_TIME: return plain(blr_sql_time, 4, 4);
    case SQL_BOOLEAN: return plain(blr_bool, 1, 1);
    case SQL_BLOB: return MessageField{{static_cast<char>(blr_quad), 0}, 8, 4};
    default: throw UsageError("A value of type " + std::to_string(type) + " cannot be stored");
  }
}

void AppendName(std::string& blr, const std::string& name) {
  blr += static_cast<char>(name.size());
  blr += name;
}

void AppendWord(std::string& blr, std::size_t word) {
  blr += static_cast<char>(word & 0xFF);
  blr += static_cast<char>((word >> 8) & 0xFF);
}

// The most bytes a message or a request's BLR can have.
constexpr std::size_t kMaxMessage = std::numeric_limits<unsigned short>::max();
constexpr std::size_t kMaxBlr = std::numeric_limits<short>::max();
constexpr std::size_t kMaxText = kMaxMessage - sizeof(unsigned short);

}  // namespace

void StoreRequest::Compile() {
  // A slot is widened to what its value needs: a text to its source's size at least, and to twice its old size,
  // so that texts growing row by row cost few compilations.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    const Encoded& value = encoded_[i];
    if (Holds(slot, value)) continue;
    const bool sameText = slot.type == SQL_TEXT && value.type == SQL_TEXT && slot.subtype == value.subtype;
    slot.capacity = std::min(std::max(value.capacity, sameText ? 2 * slot.capacity : 0), kMaxText);
    slot.type = value.type;
    slot.scale = value.scale;
    slot.subtype = value.subtype;
  }
  std::string blr{static_cast<char>(blr_version5), static_cast<char>(blr_begin), static_cast<char>(blr_message), 0};
  AppendWord(blr, 2 * slots_.size());
  std::size_t size = 0;
  auto place = [&](std::size_t fieldSize, std::size_t alignment) {
    size = (size + alignment - 1) / alignment * alignment;
    const std::size_t offset = size;
    size += fieldSize;
    return offset;
  };
  for (Slot& slot : slots_) {
    const MessageField field = MessageFieldOf(slot.type, slot.scale, slot.subtype, slot.capacity);
    blr += field.blr;
    slot.offset = place(field.size, field.alignment);
  }
  for (Slot& slot : slots_) {
    blr += {static_cast<char>(blr_short), 0};
    slot.nullOffset = place(sizeof(short), sizeof(short));
  }
  if (size > kMaxMessage) {
    throw UsageError("A row of " + std::to_string(size) + " bytes is too long to be stored in " + table_);
  }
  blr += {static_cast<char>(blr_loop), static_cast<char>(blr_receive), 0, static_cast<char>(blr_store),
          static_cast<char>(blr_relation)};
  AppendName(blr, table_);
  blr += {0, static_cast<char>(blr_begin)};
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    blr += {static_cast<char>(blr_assignment), static_cast<char>(blr_parameter2), 0};
    AppendWord(blr, i);
    AppendWord(blr, slots_.size() + i);
    blr += {static_cast<char>(blr_field), 0};
    AppendName(blr, columns_[i].sqlName);
  }
  blr += {static_cast<char>(blr_end), static_cast<char>(blr_end), static_cast<char>(blr_eoc)};
  if (blr.size() > kMaxBlr) throw UsageError("The table " + table_ + " has too many columns to be stored");

  // The old request goes first: should compiling fail, the next row compiles again instead of using a request
  // laid out for other slots.
  request_ = RequestHandle();
  startedOn_ = 0;
  request_ = RequestHandle(handles_, blr);
  message_.assign(size, 0);
}

void StoreRequest::FillMessage() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    const Encoded& value = encoded_[i];
    const short null = value.null ? -1 : 0;
    std::memcpy(message_.data() + slot.nullOffset, &null, sizeof null);
    if (value.null) continue;
    char* field = message_.data() + slot.offset;
    if (slot.type == SQL_TEXT) {
      const auto length = static_cast<unsigned short>(value.bytes.size());
      std::memcpy(field, &length, sizeof length);
      field += sizeof length;
    }
    std::memcpy(field, value.bytes.data(), value.bytes.size());
  }
}

void StoreRequest::Send(const std::vector<Param*>& parameters) {
  if (parameters.size() != columns_.size()) {
    throw UsageError("The statement expects " + std::to_string(columns_.size()) + " parameters");
  }
  bool fits = true;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    Encode(handles_, *parameters[i]->bound_, columns_[i].type, columns_[i].subtype, encoded_[i]);
    fits = fits && Holds(slots_[i], encoded_[i]);
  }
  // After a reconnection the request went with the old attachment.
  if (!fits || !request_.origin().Alive()) Compile();
  Status status(client_);
  if (startedOn_ != *handles_.transaction.get()) {
    client_.isc_start_request(status.Vector(), request_.get(), handles_.transaction.get(), 0);
    status.Check("isc_start_request");
    startedOn_ = *handles_.transaction.get();
  }
  FillMessage();
  client_.isc_send(status.Vector(), request_.get(), 0, static_cast<short>(message_.size()), message_.data(), 0);
  if (status.Failed()) {
    // The error ended the request's loop; the next row starts it again.
    startedOn_ = 0;
    status.Check("isc_send");
  }
}

}  // namespace db
