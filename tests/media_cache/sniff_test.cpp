#include "media_cache/sniff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image_bytes.h"

namespace qv::media_cache {
namespace {

using namespace test;

struct SniffCase {
  std::string name;
  std::string bytes;
  std::optional<SniffedImage> expected;
};

SniffedImage png(std::uint32_t w, std::uint32_t h) { return {"png", "image/png", w, h}; }
SniffedImage jpg(std::uint32_t w, std::uint32_t h) { return {"jpg", "image/jpeg", w, h}; }
SniffedImage webp(std::uint32_t w, std::uint32_t h) { return {"webp", "image/webp", w, h}; }

TEST(SniffImageTest, CasesTable) {
  const std::string png_full = png_bytes(640, 480);
  const std::string jpeg_full = jpeg_bytes(800, 600);
  std::string lossy = webp_lossy_bytes(300, 200);
  // The top two bits of each lossy side are a scale, not part of the size.
  std::string lossy_scaled = lossy;
  lossy_scaled[27] = static_cast<char>(lossy_scaled[27] | 0xC0);
  std::string jpeg_ff_run = jpeg_full;
  jpeg_ff_run.insert(20, "\xFF\xFF\xFF");  // fill bytes before the next marker
  std::string jpeg_restart = jpeg_full;
  jpeg_restart.insert(20, "\xFF\xD0");  // a marker without a length
  std::string jpeg_zero_length = jpeg_full;
  jpeg_zero_length[4] = 0;
  jpeg_zero_length[5] = 1;  // APP0 length below 2
  std::string riff_vp8_other = webp_lossy_bytes(1, 1);
  riff_vp8_other[15] = 'Z';
  std::string riff_bad_start_code = webp_lossy_bytes(10, 10);
  riff_bad_start_code[24] = 0x02;

  const std::vector<SniffCase> cases = {
      {"png", png_full, png(640, 480)},
      {"png of exactly 24 bytes", png_full.substr(0, 24), png(640, 480)},
      {"png of 23 bytes", png_full.substr(0, 23), std::nullopt},
      {"png signature only", png_full.substr(0, 8), std::nullopt},
      {"png signature with a wrong byte", "\x89PNG\r\n\x1b\n" + png_full.substr(8), std::nullopt},
      {"jpeg after APP0", jpeg_full, jpg(800, 600)},
      {"jpeg with fill bytes", jpeg_ff_run, jpg(800, 600)},
      {"jpeg with a restart marker", jpeg_restart, jpg(800, 600)},
      {"jpeg progressive (C2)", jpeg_bytes(32, 16, 0, 0xC2), jpg(32, 16)},
      {"jpeg DHT (C4) is not a frame", jpeg_bytes(32, 16, 0, 0xC4), std::nullopt},
      {"jpeg JPG (C8) is not a frame", jpeg_bytes(32, 16, 0, 0xC8), std::nullopt},
      {"jpeg DAC (CC) is not a frame", jpeg_bytes(32, 16, 0, 0xCC), std::nullopt},
      {"jpeg segment length below 2", jpeg_zero_length, std::nullopt},
      {"jpeg cut inside the frame header", jpeg_full.substr(0, 26), std::nullopt},
      {"jpeg of 10 bytes", jpeg_full.substr(0, 10), std::nullopt},
      {"jpeg signature only", "\xFF\xD8\xFF", std::nullopt},
      {"webp lossy", lossy, webp(300, 200)},
      {"webp lossy scale bits", lossy_scaled, webp(300, 200)},
      {"webp lossy bad start code", riff_bad_start_code, std::nullopt},
      {"webp lossless", webp_lossless_bytes(4096, 3), webp(4096, 3)},
      {"webp lossless bad signature", webp_lossless_bytes(64, 64, '\x2E'), std::nullopt},
      {"webp extended", webp_extended_bytes(5000, 70), webp(5000, 70)},
      {"webp other chunk", riff_vp8_other, std::nullopt},
      {"webp of 29 bytes", lossy.substr(0, 29), std::nullopt},
      {"riff but not webp", "RIFF1234WAVEVP8 " + lossy.substr(16), std::nullopt},
      {"gif", "GIF89a" + std::string(40, '\0'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const SniffCase& c : cases) {
    EXPECT_EQ(sniff_image(c.bytes), c.expected) << c.name;
  }
}

TEST(SniffImageTest, JpegFrameSegmentMustLieWithinTheWindow) {
  // SOI and APP0 take 20 bytes and each COM segment 4 more than its
  // padding; five segments here. The frame segment (marker byte C0 at p,
  // 17 bytes of length and header from p + 1) ends exactly at the window.
  const std::string fits = jpeg_bytes(640, 480, 262'085);
  ASSERT_EQ(static_cast<unsigned char>(fits[262'126]), 0xC0);
  EXPECT_EQ(sniff_image(std::string_view(fits).substr(0, kSniffWindowBytes)), jpg(640, 480));
  // One byte later it runs past the window: not found, though the sides
  // themselves are inside.
  const std::string runs_past = jpeg_bytes(640, 480, 262'086);
  EXPECT_EQ(sniff_image(std::string_view(runs_past).substr(0, kSniffWindowBytes)), std::nullopt);
  // A marker that starts past the window: only the whole file shows it.
  const std::string beyond = jpeg_bytes(640, 480, kSniffWindowBytes);
  EXPECT_EQ(sniff_image(beyond), jpg(640, 480));
  EXPECT_EQ(sniff_image(std::string_view(beyond).substr(0, kSniffWindowBytes)), std::nullopt);
}

TEST(ImageSizeAllowedTest, SidesAndArea) {
  const std::vector<std::pair<SniffedImage, bool>> cases = {
      {png(4096, 3906), true},   // 15,998,976 pixels
      {png(4000, 4001), false},  // 16,004,000 pixels
      {png(4096, 1), true},
      {png(4097, 1), false},
      {png(1, 4097), false},
      {png(0, 10), false},
      {png(10, 0), false},
      {png(1, 1), true},
  };
  for (const auto& [image, allowed] : cases) {
    EXPECT_EQ(image_size_allowed(image), allowed) << image.width << "x" << image.height;
  }
}

TEST(MediaTypeFromContentTypeTest, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"image/png", "image/png"},
      {"image/jpeg", "image/jpeg"},
      {"image/JPG; charset=binary", "image/jpeg"},
      {"  Image/WebP ;q=1", "image/webp"},
      {"image/gif", std::nullopt},
      {"application/octet-stream", std::nullopt},
      {"image/png-x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(media_type_from_content_type(value), expected) << value;
  }
}

}  // namespace
}  // namespace qv::media_cache
