// Saving the screen as PNG, through libpng.
#include <png.h>

#include <cstdio>
#include <vector>

#include "display.h"

namespace sim {

// Expects rows from top to bottom without padding, each pixel holding red in bits 16 to 23, green
// in 8 to 15 and blue in 0 to 7. The top byte is dropped. A failure after the file is opened can
// leave a partial file behind.
kr::Status WritePng(const std::string& path, int width, int height, const uint32_t* pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return kr::Error{"cannot create " + path};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // If png is null, info is too, so one check covers both failures.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return kr::Error{"libpng could not start"};
  }
  // Allocated before setjmp so that a jump does not skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  // libpng reports errors by longjmp; nothing below owns resources that a jump would leak.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return kr::Error{"libpng failed writing " + path};
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // The casts keep the low eight bits: 0x00FF8000 becomes FF, 80, 00.
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a write error may first appear here.
  if (std::fclose(f) != 0) return kr::Error{"cannot finish " + path};
  return kr::Ok();
}

}  // namespace sim
