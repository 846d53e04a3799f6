// embed_assets DIST_DIR OUTPUT_CPP
//
// Reads every file below DIST_DIR (the built front end) and writes a C++
// source defining the asset table of qv_assets: each file Brotli-compressed
// (quality 11) under its path with a leading "/", a perfect-hash layout over
// those paths, the 'sha256-...' hash source of every JavaScript file, and an
// empty inline-script list per HTML page. A page with an inline script is an
// error: the page policy would block it.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "perfect_hash.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;  // "/index.html"
  std::string compressed;
  std::size_t size = 0;
  bool is_script = false;
  bool is_html = false;
  std::string script_hash;  // 'sha256-...' for scripts
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// True when some <script> element has no src attribute, i.e. carries its
// code inline.
bool has_inline_script(std::string_view html) {
  const std::string text = lower(html);
  for (std::size_t pos = text.find("<script"); pos != std::string::npos;
       pos = text.find("<script", pos + 1)) {
    const std::size_t after = pos + 7;
    if (after < text.size() && text[after] != '>' && !std::isspace(static_cast<unsigned char>(text[after]))) {
      continue;  // another tag, e.g. <scripts>
    }
    const std::size_t close = text.find('>', pos);
    const std::string_view tag = std::string_view(text).substr(pos, close - pos);
    bool has_src = false;
    for (std::size_t s = tag.find("src"); s != std::string_view::npos; s = tag.find("src", s + 1)) {
      const bool word_start = s > 0 && std::isspace(static_cast<unsigned char>(tag[s - 1]));
      std::size_t e = s + 3;
      while (e < tag.size() && std::isspace(static_cast<unsigned char>(tag[e]))) ++e;
      if (word_start && e < tag.size() && tag[e] == '=') has_src = true;
    }
    if (!has_src) return true;
  }
  return false;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  out = std::move(buf).str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& data, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;  // the bound overflowed; not for our sizes
  out.assign(size, '\0');
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// A string literal of the bytes, every byte as a three-digit octal escape so
// that no escape can run into the next character. Compiles far faster than
// an array of integers.
void write_bytes_literal(std::ostream& out, std::string_view bytes) {
  constexpr std::size_t kPerLine = 64;
  if (bytes.empty()) {
    out << "    \"\"";
    return;
  }
  char esc[5];
  for (std::size_t i = 0; i < bytes.size(); i += kPerLine) {
    out << "    \"";
    for (std::size_t j = i; j < std::min(bytes.size(), i + kPerLine); ++j) {
      std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(bytes[j]));
      out << esc;
    }
    out << "\"";
    if (i + kPerLine < bytes.size()) out << "\n";
  }
}

// A C++ string literal for a key or hash text (printable ASCII expected;
// anything else is escaped).
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  char esc[5];
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int fail(const std::string& message) {
  std::cerr << "embed_assets: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: embed_assets DIST_DIR OUTPUT_CPP");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return fail(dist.string() + " is not a folder");

  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink()) return fail(it->path().string() + ": links are not embedded");
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) return fail("reading " + dist.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());

  std::vector<Entry> entries;
  for (const auto& file : files) {
    Entry entry;
    entry.key = "/" + file.lexically_relative(dist).generic_string();
    std::string data;
    if (!read_file(file, data)) return fail("cannot read " + file.string());
    entry.size = data.size();
    entry.is_script = ends_with(entry.key, ".js") || ends_with(entry.key, ".mjs");
    entry.is_html = ends_with(entry.key, ".html");
    if (entry.is_html && has_inline_script(data)) {
      return fail(entry.key + " has an inline script, which the page policy blocks");
    }
    if (entry.is_script) {
      auto digest = qv::crypto::sha256(qv::crypto::as_bytes(data));
      if (!digest) return fail("SHA-256 failed for " + entry.key);
      entry.script_hash =
          "'sha256-" + qv::crypto::base64_encode(*digest, qv::crypto::Base64Variant::Standard) + "'";
    }
    if (!compress(data, entry.compressed)) return fail("Brotli failed for " + entry.key);
    entries.push_back(std::move(entry));
  }

  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  const auto phf = qv::tools::build_perfect_hash(keys);
  if (!phf) return fail("no perfect-hash layout found");

  std::vector<const Entry*> by_slot(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) by_slot[phf->slot_of_key[i]] = &entries[i];

  std::ostringstream out;
  out << "// Generated by tools/embed_assets from the built front end. Do not edit.\n"
         "#include \"app/assets/asset_table.h\"\n\n"
         "namespace qv::app::asset_table {\n"
         "namespace {\n\n";
  for (std::size_t slot = 0; slot < by_slot.size(); ++slot) {
    out << "// " << by_slot[slot]->key << "\n";
    out << "const char kData" << slot << "[] =\n";
    write_bytes_literal(out, by_slot[slot]->compressed);
    out << ";\n\n";
  }
  std::vector<std::string> script_hashes;
  for (const auto& e : entries) {
    if (e.is_script) script_hashes.push_back(e.script_hash);
  }
  if (!script_hashes.empty()) {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) out << "    " << cpp_literal(h) << ",\n";
    out << "};\n\n";
  }
  if (!phf->displacements.empty()) {
    out << "constexpr Displacement kDisplacements[] = {\n";
    for (const auto& d : phf->displacements) out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
         "const Table& embedded_table() noexcept {\n";
  if (!by_slot.empty()) {
    out << "  static const EmbeddedAsset slots[] = {\n";
    for (std::size_t slot = 0; slot < by_slot.size(); ++slot) {
      const Entry& e = *by_slot[slot];
      out << "      {" << cpp_literal(e.key) << ", {reinterpret_cast<const std::uint8_t*>(kData" << slot
          << "), " << e.compressed.size() << "u}, " << e.size << "u},\n";
    }
    out << "  };\n";
  }
  std::vector<std::string> html_keys;
  for (const auto& e : entries) {
    if (e.is_html) html_keys.push_back(e.key);
  }
  if (!html_keys.empty()) {
    out << "  // No page has an inline script (the generator refuses them).\n"
           "  static const HtmlScriptHashes inline_hashes[] = {\n";
    for (const auto& k : html_keys) out << "      {" << cpp_literal(k) << ", {}},\n";
    out << "  };\n";
  }
  out << "  static const Table table{\n"
      << "      " << phf->seed << "ull,\n"
      << "      " << (phf->displacements.empty() ? "{}" : "kDisplacements") << ",\n"
      << "      " << (by_slot.empty() ? "{}" : "slots") << ",\n"
      << "      " << (script_hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
      << "      " << (html_keys.empty() ? "{}" : "inline_hashes") << ",\n"
      << "  };\n"
         "  return table;\n"
         "}\n\n"
         "}  // namespace qv::app::asset_table\n";

  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, output, ec);
  if (ec) return fail("cannot write " + output.string() + ": " + ec.message());
  return 0;
}
