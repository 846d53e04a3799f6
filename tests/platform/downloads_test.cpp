// The names downloads are saved under, and claiming one without replacing
// a file already there.

#include "platform/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

TEST(DownloadFileName, KeepsOneSafeFileName) {
  // Separators and control characters are dropped, not replaced: "../../.bashrc" loses two slashes
  // and keeps its five dots. A name left empty, or made of just one or two dots, becomes
  // "download". The "Tab" literal is split because the hex escape would otherwise swallow the "Be"
  // of "Bell".
  const struct {
    std::string suggested;
    std::string name;
  } cases[] = {
      {"Spring sale.landing", "Spring sale.landing"},
      {"../../.bashrc", ".....bashrc"},
      {"a/b\\c.landing", "abc.landing"},
      {"/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"  Title\t.landing  ", "Title.landing"},
      {"Tab\x01" "Bell\x7f\n.landing", "TabBell.landing"},
      {"Caf\xc3\xa9 \xe2\x80\x94 menu.landing", "Caf\xc3\xa9 \xe2\x80\x94 menu.landing"},
      {"bad\xff\xc0\xafutf8.landing", "badutf8.landing"},  // a lone byte and an overlong "/"
      {"\xed\xa0\x80surrogate", "surrogate"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadFileName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string stem(300, 'x');
  const std::string cut = download_file_name(stem + ".landing");
  // The limit is 255 bytes and ".landing" takes 8, so 247 of the 300 letters remain.
  EXPECT_EQ(cut, std::string(255 - 8, 'x') + ".landing");

  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";  // 400 bytes of two-byte characters
  const std::string name = download_file_name(accents);
  // 127 two-byte characters make 254 bytes; a 128th would need 256.
  EXPECT_EQ(name.size(), 254u) << "cut before a character, never inside one";
}

TEST(NumberedFileName, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(numbered_file_name("Title.landing", 0), "Title.landing");
  EXPECT_EQ(numbered_file_name("Title.landing", 1), "Title (1).landing");
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  // A leading dot does not start an extension, so the number goes at the end.
  EXPECT_EQ(numbered_file_name(".profile", 3), ".profile (3)");
  EXPECT_EQ(numbered_file_name("README", 12), "README (12)");
  const std::string longest = numbered_file_name(std::string(250, 'x') + ".landing", 7);
  // " (7)" and ".landing" take 12 bytes together, so 243 of the 250 letters remain.
  EXPECT_EQ(longest, std::string(255 - 12, 'x') + " (7).landing");
}

// Returns an empty string for a missing file as well as for an empty one.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ClaimDownloadFile, NeverReplacesWhatIsThere) {
  test::TempDir temp;
  const fs::path folder = temp.path() / "missing" / "Downloads";
  const auto first = claim_download_file(folder, "Title.landing");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder / "Title.landing") << "the folder is made when missing";
  std::ofstream(*first) << "mine";

  // A link planted under the next name is passed over, not followed.
  fs::create_symlink(temp.path() / "elsewhere", folder / "Title (1).landing");
  // The link dangles, so an existence check that follows links would call the name free. The link
  // itself has to count as taken.
  const auto second = claim_download_file(folder, "Title.landing");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, folder / "Title (2).landing");
  // Claiming creates the file, which is what reserves the name.
  EXPECT_TRUE(fs::is_empty(*second));
  EXPECT_EQ(read(*first), "mine");
  EXPECT_FALSE(fs::exists(temp.path() / "elsewhere"));
}

TEST(ClaimDownloadFile, AFolderThatCannotBeMadeIsAnError) {
  test::TempDir temp;
  // A regular file in the parent's place makes creating the folder fail.
  std::ofstream(temp.path() / "file") << "x";
  const auto claimed = claim_download_file(temp.path() / "file" / "Downloads", "a.landing");
  EXPECT_FALSE(claimed);
}

}  // namespace
}  // namespace qv::platform
