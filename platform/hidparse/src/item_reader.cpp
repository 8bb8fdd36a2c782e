#include "hidparse/item.h"

namespace kr::hidparse {

std::int32_t Item::SignedData() const {
  switch (data_size) {
    case 1:
      // The narrowing cast brings in the sign: one byte 0xff gives -1, while the same value in two
      // bytes, 0x00ff, gives 255.
      return static_cast<std::int8_t>(data);
    case 2:
      return static_cast<std::int16_t>(data);
    case 4:
      return static_cast<std::int32_t>(data);
    default:
      return 0;
  }
}

kr::Result<Item, ParseError> ItemReader::Next() {
  const std::uint8_t prefix = bytes_[position_];
  if (prefix == kLongItemPrefix) return NextLong();

  // bSize 3 stands for four data bytes (HID 1.11, 6.2.2.2).
  static constexpr std::uint8_t kDataBytes[4] = {0, 1, 2, 4};
  Item item;
  item.offset = position_;
  item.data_size = kDataBytes[prefix & 0x3];
  item.type = static_cast<ItemType>((prefix >> 2) & 0x3);
  item.tag = prefix >> 4;
  item.length = 1u + item.data_size;
  const std::size_t left = bytes_.size() - position_ - 1;
  if (item.data_size > left) {
    return MakeError(ParseStatus::kTruncatedItem, position_,
                                "item 0x%02x at offset %zu needs %u data bytes, %zu left", prefix, position_,
                                item.data_size, left);
  }
  for (std::size_t i = 0; i < item.data_size; ++i) {
    item.data |= std::uint32_t{bytes_[position_ + 1 + i]} << (8 * i);
  }
  position_ += item.length;
  return item;
}

// A long item: prefix, bDataSize, bLongItemTag, then the data (HID 1.11, 6.2.2.3). No long item
// tags are defined, so only the length is of use.
kr::Result<Item, ParseError> ItemReader::NextLong() {
  const std::size_t left = bytes_.size() - position_;
  if (left < 3 || left - 3 < bytes_[position_ + 1]) {
    return MakeError(ParseStatus::kTruncatedItem, position_,
                                "long item at offset %zu runs past the end of the descriptor (%zu bytes left)",
                                position_, left);
  }
  Item item;
  item.offset = position_;
  item.is_long = true;
  item.type = ItemType::kReserved;
  item.data_size = bytes_[position_ + 1];
  item.tag = bytes_[position_ + 2];
  item.length = 3u + item.data_size;
  position_ += item.length;
  return item;
}

}  // namespace kr::hidparse
