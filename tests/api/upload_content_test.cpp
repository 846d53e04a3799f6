// Upload content: typing from the leading bytes, the file name sent with
// the part, and reading from a local file or from base64 within the limit.

#include "api/upload_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "core/crypto.h"

namespace qv::api {
namespace {

using Kind = UploadMediaKind;
using namespace std::string_literals;

// The explicit length of 8 takes in exactly the PNG signature, and the readable tail brings the
// sample to 21 bytes. The size limits in the tests below are worked out from that size.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a png";
// The space after \xE0 ends the hex escape, which would otherwise run on into any hex digit that
// followed.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg body";
const std::string kGif = "GIF89a gif body";

// Encodes with the standard alphabet and padding. The decoding side insists on padding, as the row
// with an unpadded signature shows.
std::string base64(std::string_view bytes) {
  return crypto::base64_encode(crypto::as_bytes(bytes), crypto::Base64Variant::Standard);
}

// Writes the lowest byte first whatever the host's byte order, so 40 becomes 28 00 00 00. The cast
// and mask keep one byte per step.
std::string u32le(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// Builds a 12-byte header of magic, version and declared length, then pads with x up to total. A
// nonzero declared_delta makes the header disagree with the real size: glb(40, 1) is 40 bytes long
// but declares 41. Keep total at 12 or more, since resize would otherwise cut the header itself.
std::string glb(std::size_t total, std::uint32_t declared_delta = 0, std::uint32_t version = 2) {
  std::string bytes = "glTF" + u32le(version) + u32le(static_cast<std::uint32_t>(total) + declared_delta);
  bytes.resize(total, 'x');
  return bytes;
}

// The length argument of 4 is needed because the size field starts with zero bytes, at which a
// plain literal would stop. The brand lands at offsets 8 to 11, so it must be exactly four
// characters, padded with spaces where needed, as in "qt  ".
std::string ftyp(std::string_view brand) { return std::string("\0\0\0\x18", 4) + "ftyp" + std::string(brand) + "0000"; }

// Bytes decide the type and the name is mostly ignored: PNG bytes called a.jpg are still
// image/png. The exceptions are two shared containers, where a ZIP signature counts as a model
// just with a .usdz name and a Matroska signature as video just with an .mkv name. The kind picks
// which signatures apply, so an MP4 offered as an image has no type.
TEST(UploadSniffing, TypesFromLeadingBytesPerKind) {
  struct Case {
    std::string name;
    std::string bytes;
    Kind kind;
    // An empty optional means that the bytes match no type allowed for the kind.
    std::optional<std::string_view> type;
  };
  // The SVG rows put this UTF-8 byte order mark both before and after white space, and either
  // order is skipped.
  const std::string bom = "\xEF\xBB\xBF";
  // Rows with zero bytes inside need the s suffix, or the string would end at the first zero. SVG
  // is looked for in the first 1024 bytes: 5 + 1018 bytes put the first half of the two-byte
  // character at the very end of that window, while 5 + 1017 let it fit whole. With 1100 spaces
  // after the XML declaration, the svg tag starts beyond the window. An ftyp brand that matches no
  // special case, such as "qt x" or "3gp9", falls back to video/mp4.
  const Case cases[] = {
      {"a.jpg", kPng, Kind::Image, "image/png"},
      {"a.png", kJpeg, Kind::Image, "image/jpeg"},
      {"a", kGif, Kind::Image, "image/gif"},
      {"a", "GIF87a", Kind::Image, "image/gif"},
      {"a", "GIF88a", Kind::Image, std::nullopt},
      {"a", "RIFF\x10\0\0\0WEBPVP8 "s, Kind::Image, "image/webp"},
      {"a", "RIFF\x10\0\0\0WEBX"s, Kind::Image, std::nullopt},
      {"a", std::string("\x89PNG\r\n\x1A", 7), Kind::Image, std::nullopt},  // one byte short
      {"a", "<svg xmlns='http://www.w3.org/2000/svg'/>", Kind::Image, "image/svg+xml"},
      {"a", "  \n<SVG/>", Kind::Image, "image/svg+xml"},
      {"a", bom + "\n\n  <svg/>", Kind::Image, "image/svg+xml"},
      {"a", " " + bom + "<svg/>", Kind::Image, "image/svg+xml"},
      {"a", "<?xml version='1.0'?>\n<!-- x -->\n<svg/>", Kind::Image, "image/svg+xml"},
      {"a", "<?xml version='1.0'?><html/>", Kind::Image, std::nullopt},
      {"a", "<?xml version='1.0'?>" + std::string(1100, ' ') + "<svg/>", Kind::Image, std::nullopt},
      {"a", "<sv", Kind::Image, std::nullopt},
      {"a", "<html><svg/></html>", Kind::Image, std::nullopt},
      {"a", "<svg \xFF/>", Kind::Image, std::nullopt},  // not UTF-8
      // A cut through a character at byte 1024 fails the text test.
      {"a", "<svg>" + std::string(1018, 'a') + "\xC3\xA9", Kind::Image, std::nullopt},
      {"a", "<svg>" + std::string(1017, 'a') + "\xC3\xA9", Kind::Image, "image/svg+xml"},
      {"m.glb", glb(40), Kind::GlbModel, "model/gltf-binary"},
      {"m.glb", glb(40, 1), Kind::GlbModel, std::nullopt},
      {"m.glb", glb(40, 0, 1), Kind::GlbModel, std::nullopt},
      {"m.glb", kPng, Kind::GlbModel, std::nullopt},
      {"model.usdz", "PK\x03\x04zip", Kind::UsdzModel, "model/vnd.usdz+zip"},
      {"model.USDZ", "PK\x03\x04zip", Kind::UsdzModel, "model/vnd.usdz+zip"},
      {"model.zip", "PK\x03\x04zip", Kind::UsdzModel, std::nullopt},
      {"model.usdz", "PK\x05\x06zip", Kind::UsdzModel, std::nullopt},
      {"c", ftyp("isom"), Kind::Video, "video/mp4"},
      {"c", ftyp("qt  "), Kind::Video, "video/quicktime"},
      {"c", ftyp("qt x"), Kind::Video, "video/mp4"},
      {"c", ftyp("M4V "), Kind::Video, "video/x-m4v"},
      {"c", ftyp("M4VH"), Kind::Video, "video/x-m4v"},
      {"c", ftyp("M4VX"), Kind::Video, "video/mp4"},
      {"c", ftyp("3gp5"), Kind::Video, "video/3gpp"},
      {"c", ftyp("3gp9"), Kind::Video, "video/mp4"},
      {"c", ftyp("3ge7"), Kind::Video, "video/3gpp"},
      {"c", ftyp("3gg6"), Kind::Video, "video/3gpp"},
      {"c", ftyp("3gg7"), Kind::Video, "video/mp4"},
      {"clip.webm", "\x1A\x45\xDF\xA3 matroska", Kind::Video, std::nullopt},
      {"clip.mkv", "\x1A\x45\xDF\xA3 matroska", Kind::Video, "video/x-matroska"},
      {"c", "RIFF\0\0\0\0AVI LIST"s, Kind::Video, "video/x-msvideo"},
      {"c", std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16), Kind::Video,
       "video/x-ms-wmv"},
      {"c", "OggS\0", Kind::Video, "video/ogg"},
      {"c", kPng, Kind::Video, std::nullopt},
      {"c", ftyp("isom"), Kind::Image, std::nullopt},
  };
  for (const Case& c : cases) {
    // The message shows at most 24 bytes of the sample, since some rows run past a thousand.
    EXPECT_EQ(sniff_upload_content_type(c.name, c.bytes, c.kind), c.type)
        << c.name << " " << static_cast<int>(c.kind) << " " << c.bytes.substr(0, 24);
  }
}

// The extension comes from the content type and the stem from the given name, so a JPEG called
// photo.png is sent as photo.jpg.
TEST(UploadNaming, FileNamesFromStemAndType) {
  struct Case {
    std::string_view name;
    std::string_view type;
    std::string_view file_name;
  };
  // The accented name is split into short literals because c and d are hex digits and would be
  // swallowed by the escape before them. Its non-ASCII bytes and space are dropped, leaving
  // ncdfile. Quotes and line breaks go too, as they would end a quoted file name in a part header.
  // Just the last extension is removed, so archive.tar.gz keeps "archivetar". A stem with nothing
  // usable left becomes image, video or model after the type, while an empty name or ".." becomes
  // file.
  const Case cases[] = {
      {"photo.png", "image/jpeg", "photo.jpg"},
      {"/home/me/Pictures/photo.PNG", "image/png", "photo.png"},
      {"\xC3\x9C" "n" "\xC3\xAF" "c" "\xC3\xB8" "d" "\xC3\xA9" " file.PNG", "image/png", "ncdfile.png"},
      {"###.png", "image/png", "image.png"},
      {"###.mp4", "video/mp4", "video.mp4"},
      {"###.glb", "model/gltf-binary", "model.glb"},
      {"image", "image/png", "image.png"},
      {".hidden", "image/gif", "hidden.gif"},
      {"archive.tar.gz", "image/webp", "archivetar.webp"},
      {"", "image/png", "file.png"},
      {"dir/", "image/png", "dir.png"},
      {"..", "image/png", "file.png"},
      {"a\"b\r\nc.svg", "image/svg+xml", "abc.svg"},
      {"clip.mov", "video/quicktime", "clip.mov"},
      {"clip", "video/3gpp", "clip.3gp"},
      {"x", "application/unknown", "x.bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(upload_file_name(c.name, c.type), c.file_name) << c.name;
  // The cap of 48 characters applies to the stem alone; the extension is added after the cut.
  EXPECT_EQ(upload_file_name(std::string(60, 'a') + ".png", "image/png"), std::string(48, 'a') + ".png");

  // The comparison ignores case and takes the text after the last dot of the last path component.
  EXPECT_TRUE(extension_is("a/b.MKV", "mkv"));
  EXPECT_TRUE(extension_is("a.b.usdz", "usdz"));
  EXPECT_FALSE(extension_is(".usdz", "usdz"));  // a leading dot starts no extension
  EXPECT_FALSE(extension_is("usdz", "usdz"));
  EXPECT_FALSE(extension_is("a.usdz/", "zip"));
}

// Takes raw bytes and encodes them here, so callers can reuse the same samples they expect back
// after decoding.
sync::ApiUploadRequest base64_request(std::string_view bytes, std::optional<std::string> file_name = std::nullopt) {
  sync::ApiUploadRequest request;
  request.operation = "shop.image.icon";
  request.content_base64 = base64(bytes);
  request.file_name = std::move(file_name);
  return request;
}

// Follows a base64 request through decoding, the size check, typing and naming. With no file name
// given, the stem falls back to the type's default, which gives image.png.
TEST(UploadContentBase64, DecodesChecksAndNames) {
  auto content = read_upload_content(base64_request(kPng), 1024, Kind::Image);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, (UploadContent{kPng, "image.png", "image/png"}));

  // The caller's name supplies the stem, but the decoded JPEG bytes overrule its .png extension.
  content = read_upload_content(base64_request(kJpeg, "photo.png"), 1024, Kind::Image);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->file_name, "photo.jpg");
  EXPECT_EQ(content->content_type, "image/jpeg");

  struct Case {
    std::string base64;
    std::size_t max;
    ApiErrorCode code;
  };
  // Each row stops at a different check. Empty text counts as an unreadable file and not as a
  // malformed request, whereas eleven characters without their closing "=" are malformed. "plain
  // text" decodes well but has no image type. The last row holds 121 bytes against a limit of 120.
  const Case cases[] = {
      {"", 1024, ApiErrorCode::FileUnreadable},
      {"not base64!", 1024, ApiErrorCode::InvalidRequest},
      {"iVBORw0KGgo", 1024, ApiErrorCode::InvalidRequest},  // padding missing
      {base64("plain text"), 1024, ApiErrorCode::FileTypeNotAllowed},
      {base64(kPng + std::string(100, 'x')), kPng.size() + 99, ApiErrorCode::FileTooLarge},
  };
  for (const Case& c : cases) {
    // The operation stays unset here, and the error codes do not depend on it.
    sync::ApiUploadRequest request;
    request.content_base64 = c.base64;
    const auto read = read_upload_content(request, c.max, Kind::Image);
    ASSERT_FALSE(read.has_value()) << c.base64.substr(0, 20);
    EXPECT_EQ(read.error(), c.code) << c.base64.substr(0, 20);
  }
}

TEST(UploadContentBase64, LongTextIsRefusedBeforeDecoding) {
  constexpr std::size_t kMax = 2'097'152;
  // Base64 turns each started group of three bytes into four characters: 2,097,152 / 3 rounds up
  // to 699,051 groups, times 4 is 2,796,204.
  ASSERT_EQ(base64_length_limit(kMax), 2'796'204u);
  // Not valid base64 at all: only the length test can answer too large.
  sync::ApiUploadRequest request;
  // One character over the limit. Had decoding been tried first, the answer would have been
  // InvalidRequest, as it is for the text one character shorter.
  request.content_base64 = std::string(2'796'205, '!');
  auto read = read_upload_content(request, kMax, Kind::Image);
  EXPECT_EQ(read, std::unexpected(ApiErrorCode::FileTooLarge));
  // At the limit the text is decoded, and then judged by its bytes.
  request.content_base64 = std::string(2'796'204, '!');
  read = read_upload_content(request, kMax, Kind::Image);
  EXPECT_EQ(read, std::unexpected(ApiErrorCode::InvalidRequest));
  // This is kMax + 1 bytes, or 2,097,153, which fills 699,051 groups exactly. The text therefore
  // has the same length as one for kMax bytes and passes the length test, so the size must be
  // checked again after decoding.
  request.content_base64 = base64(kPng + std::string(kMax - kPng.size() + 1, 'x'));
  ASSERT_EQ(request.content_base64->size(), 2'796'204u);
  read = read_upload_content(request, kMax, Kind::Image);
  EXPECT_EQ(read, std::unexpected(ApiErrorCode::FileTooLarge));
  // The ceiling caps a larger descriptor limit.
  request.content_base64 = std::string(base64_length_limit(kUploadCeilingBytes) + 1, 'A');
  // The limit passed in is twice the ceiling, yet text one character beyond the ceiling's own
  // base64 length is already refused.
  read = read_upload_content(request, kUploadCeilingBytes * 2, Kind::Video);
  EXPECT_EQ(read, std::unexpected(ApiErrorCode::FileTooLarge));
}

// Gives each test its own directory, because GoogleTest builds a new fixture object per test.
class UploadContentFile : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes to an empty
  // path.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // The stream is a temporary that closes at the end of its statement, so the bytes are written
  // out before the path is returned to the reader.
  std::string write(std::string_view name, std::string_view bytes) const {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  static sync::ApiUploadRequest file_request(std::string path) {
    sync::ApiUploadRequest request;
    request.operation = "shop.image.icon";
    request.file_path = std::move(path);
    return request;
  }

  test::TempDir dir_;
};

// For a local file the stem comes from the path, and the request's file_name has no effect.
TEST_F(UploadContentFile, ReadsRegularFilesAndNamesThemByPath) {
  const std::string path = write("photo.png", kJpeg);
  auto request = file_request(path);
  request.file_name = "ignored.gif";
  const auto content = read_upload_content(request, 1024, Kind::Image);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, (UploadContent{kJpeg, "photo.jpg", "image/jpeg"}));
}

// Most of the refused paths end in .png, so the refusals come from what the path leads to and not
// from its name.
TEST_F(UploadContentFile, RefusesWhatIsNotOneRegularFileWithinTheLimit) {
  const std::string image = write("image.png", kPng);
  const std::string empty = write("empty.png", "");
  const std::string text = write("notes.png", "just text");
  const auto link = dir_.path() / "link.png";
  // The target is a valid image that is accepted at the end of this test, so the refusal can be
  // due to nothing but the link.
  std::filesystem::create_symlink(image, link);
  const auto fifo = dir_.path() / "pipe.png";
  // Opening a FIFO for reading normally blocks until a writer appears. A reader that did so would
  // hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir_.path() / "folder.png";
  std::filesystem::create_directory(folder);

  struct Case {
    std::string path;
    std::size_t max;
    ApiErrorCode code;
  };
  // The "./" row puts a prefix before a full path, which makes it relative and so refused before
  // the file matters. The size row allows 20 bytes for the 21-byte image.
  const Case cases[] = {
      {"image.png", 1024, ApiErrorCode::InvalidRequest},  // relative
      {"./" + image, 1024, ApiErrorCode::InvalidRequest},
      {link.string(), 1024, ApiErrorCode::FileUnreadable},  // even though its target is fine
      {fifo.string(), 1024, ApiErrorCode::FileUnreadable},  // refused without waiting for a writer
      {folder.string(), 1024, ApiErrorCode::FileUnreadable},
      {empty, 1024, ApiErrorCode::FileUnreadable},
      {(dir_.path() / "missing.png").string(), 1024, ApiErrorCode::FileUnreadable},
      {"/dev/null", 1024, ApiErrorCode::FileUnreadable},
      {image, kPng.size() - 1, ApiErrorCode::FileTooLarge},
      {text, 1024, ApiErrorCode::FileTypeNotAllowed},
  };
  for (const Case& c : cases) {
    const auto read = read_upload_content(file_request(c.path), c.max, Kind::Image);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error(), c.code) << c.path;
  }
  // The limit is inclusive: the same 21 bytes pass when 21 are allowed.
  EXPECT_TRUE(read_upload_content(file_request(image), kPng.size(), Kind::Image).has_value());
}

// Both sources hold the same valid image, so it is their joint presence that is refused. A request
// with neither gets the same code.
TEST_F(UploadContentFile, NeedsExactlyOneSource) {
  auto both = file_request(write("a.png", kPng));
  both.content_base64 = base64(kPng);
  EXPECT_EQ(read_upload_content(both, 1024, Kind::Image), std::unexpected(ApiErrorCode::InvalidRequest));
  EXPECT_EQ(read_upload_content(sync::ApiUploadRequest{}, 1024, Kind::Image),
            std::unexpected(ApiErrorCode::InvalidRequest));
}

}  // namespace
}  // namespace qv::api
