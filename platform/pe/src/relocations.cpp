// The base relocation directory: blocks of 16-bit entries, each block for one 4 KB page. Only the
// two types an i386 image uses are accepted: ABSOLUTE (padding) and HIGHLOW (a 32-bit address).
#include <vector>

#include "bytes.h"
#include "format.h"
#include "parsers.h"

namespace kr::pe {

using namespace format;

Result<std::vector<std::uint32_t>> ParseRelocations(const ImageView& image, const DataDirectory& directory) {
  std::vector<std::uint32_t> fixups;
  std::uint32_t offset = 0;
  // A directory of size 0 skips the loop and gives no fixups. Each accepted block fits in what is
  // left, so offset never passes the size and the subtraction below cannot wrap.
  while (offset < directory.size) {
    const std::uint32_t block = directory.rva + offset;
    const std::uint32_t left = directory.size - offset;
    if (left < kRelocBlockHeaderSize) {
      return Error{"relocation block at RVA " + Hex(block) + " runs past the end of the relocation directory"};
    }
    // These reads are dereferenced untested: the check above covers only the directory's own size,
    // so the directory must already lie inside the image.
    const std::uint32_t page = *image.U32(block);
    const std::uint32_t block_size = *image.U32(block + 4);
    // The lower bound also makes the loop advance, since a block of size 0 would be read forever.
    // Entries take 2 bytes, hence the even size.
    if (block_size < kRelocBlockHeaderSize || block_size > left || block_size % 2 != 0) {
      return Error{"relocation block at RVA " + Hex(block) + " has a size of " + Hex(block_size) + " (" + Hex(left) +
                   " bytes of the directory left)"};
    }
    // Checked apart from the entries, so a block holding nothing but padding is refused too.
    if (page >= image.size()) {
      return Error{"relocation block at RVA " + Hex(block) + " is for page " + Hex(page) +
                   ", past the image (SizeOfImage " + Hex(image.size()) + ")"};
    }
    for (std::uint32_t at = kRelocBlockHeaderSize; at < block_size; at += 2) {
      const std::uint16_t entry = *image.U16(block + at);
      // The top 4 bits are the type, the low 12 the offset in the page: 0xa00c in the block for
      // page 0x1000 is type 10 at RVA 0x100c.
      const std::uint16_t type = entry >> 12;
      const std::uint32_t target = page + (entry & 0xfff);
      if (type == kRelocAbsolute) continue;
      if (type != kRelocHighLow) {
        return Error{"relocation of type " + Decimal(type) + " at RVA " + Hex(target) +
                     " is not supported (only ABSOLUTE and HIGHLOW)"};
      }
      // All 4 bytes of the address must fit: in an image of 0x7000 bytes, a target of 0x6ffe has
      // only 2 left.
      if (!image.Contains(target, 4)) {
        return Error{"HIGHLOW relocation at RVA " + Hex(target) + " outside the image (SizeOfImage " +
                     Hex(image.size()) + ")"};
      }
      fixups.push_back(target);
    }
    offset += block_size;
  }
  return fixups;
}

}  // namespace kr::pe
