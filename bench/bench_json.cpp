// Throughput of the JSON layer on a sync-sized page: parse and build of the
// whole page, canonical writing of each record, and simdjson's own DOM parse
// of the same bytes as the yardstick. The last stdout line is
// `json_parse_ratio <R>`: our parse throughput over simdjson DOM's, measured
// in-process.

#include "core/json.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using qv::json::Writer;

// splitmix64: a fixed page on every run and every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state only steps by a fixed odd constant; the mixing below works on the copy in z, so
    // the seed alone decides the whole sequence.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n is a divisor here, so it must not be zero.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // The array's length is deduced from its type, so a list can grow without a count to update; a
  // plain pointer does not compile.
  template <std::size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Ids of 20 digits: beyond int64, as the server sends them, yet within
// uint64 so that simdjson's DOM, which has no big integers, takes the page.
std::string id20(Rng& rng) {
  // The first two digits run from 10 to 17, so the largest id, 17 followed by eighteen nines,
  // stays below uint64's maximum of about 18.4e18.
  std::string s = "1" + std::to_string(rng.below(8));
  while (s.size() < 20) s += static_cast<char>('0' + rng.below(10));
  return s;
}

std::string price(Rng& rng) {
  // 100 to 99999 cents, so prices run from "1.00" to "999.99". The two decimals are appended one
  // by one to keep a leading zero: 1205 gives "12", then "0" and "5", so "12.05".
  const auto cents = 100 + rng.below(99900);
  std::string s = std::to_string(cents / 100) + ".";
  s += static_cast<char>('0' + (cents % 100) / 10);
  s += static_cast<char>('0' + cents % 10);
  return s;
}

std::string timestamp(Rng& rng) {
  char buf[40];
  // Days stop at 28, so the date exists in every month. The text is 25 characters long, well
  // inside the buffer.
  std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:%02d+02:00",
                static_cast<int>(1 + rng.below(12)), static_cast<int>(1 + rng.below(28)),
                static_cast<int>(rng.below(24)), static_cast<int>(rng.below(60)),
                static_cast<int>(rng.below(60)));
  return buf;
}

const char* const kWords[] = {"linen",  "cotton", "summer", "classic", "shirt", "dress",
                              "organic", "slim",  "relaxed", "blue",   "oat",   "crème",
                              "größe",  "sale",   "new",     "bestseller"};
const char* const kSizes[] = {"XS", "S", "M", "L", "XL", "XXL"};
const char* const kColors[] = {"Blue", "Oat", "Black", "Forest Green", "Crème", "Rust"};

// The separator goes between words only, and n = 0 gives an empty text. Some words hold non-ASCII
// letters, so the page's strings are not pure ASCII.
std::string words(Rng& rng, int n, const char* sep) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += sep;
    s += rng.pick(kWords);
  }
  return s;
}

// Writes one complete object, so the writer must stand where a value may go: inside an array or
// right after a key. The image id comes from the caller because one image is written in two
// places.
void write_image(Writer& w, Rng& rng, const std::string& product_id, int position,
                 const std::string& image_id) {
  // Ids go in as digit text, since 20 digits do not fit the int64 that the numeric members take.
  w.begin_object()
      .key("id").number_text(image_id)
      .key("product_id").number_text(product_id)
      .member("position", std::int64_t{position})
      .member("created_at", timestamp(rng))
      .member("updated_at", timestamp(rng))
      .member_null("alt")
      .member("width", static_cast<std::int64_t>(800 + rng.below(2000)))
      .member("height", static_cast<std::int64_t>(800 + rng.below(2000)))
      .member("src", "https://cdn.example.test/s/files/1/0123/4567/products/" +
                         words(rng, 2, "-") + "-" + std::to_string(rng.below(100000)) +
                         ".jpg?v=" + std::to_string(1700000000 + rng.below(10000000)))
      .key("variant_ids")
      .begin_array();
  for (int i = 0; i < 3; ++i) w.number_text(id20(rng));
  w.end_array().end_object();
}

void write_record(Writer& w, Rng& rng) {
  // Drawn once and kept, because the variants, options and images below all repeat it.
  const std::string product_id = id20(rng);
  // The HTML body carries quotes, line breaks, a tab and a dash outside ASCII, so writing and
  // parsing it both have to handle escapes and multi-byte characters.
  w.begin_object()
      .key("id").number_text(product_id)
      .member("title", words(rng, 3, " "))
      .member("body_html",
              "<p class=\"lead\">" + words(rng, 24, " ") + "</p>\n<ul>\n<li>" +
                  words(rng, 16, " ") + "</li>\n<li>" + words(rng, 16, " ") +
                  "</li>\n</ul>\n<p>Care: \"wash cold\"\t— " + words(rng, 12, " ") + "</p>")
      .member("vendor", "Northwind Textiles")
      .member("product_type", rng.pick(kWords))
      .member("created_at", timestamp(rng))
      .member("handle", words(rng, 4, "-"))
      .member("updated_at", timestamp(rng))
      .member("published_at", timestamp(rng))
      .member_null("template_suffix")
      .member("published_scope", "global")
      .member("tags", words(rng, 6, ", "))
      .member("status", "active")
      .member("admin_graphql_api_id", "gid://shop/Product/" + product_id)
      .key("variants")
      .begin_array();
  const int variants = 10;
  for (int i = 0; i < variants; ++i) {
    // Kept in a variable because the same price is written three times: as the variant's own and
    // as the amount in both currencies.
    const std::string p = price(rng);
    w.begin_object()
        .key("id").number_text(id20(rng))
        .key("product_id").number_text(product_id)
        .member("title", std::string(rng.pick(kSizes)) + " / " + rng.pick(kColors))
        .key("price").number_text(p)
        .member("sku", "NW-" + std::to_string(rng.below(1000000)))
        .member("position", std::int64_t{i + 1})
        .member("inventory_policy", "deny")
        .key("compare_at_price");
    // The key is already written, so each branch must add exactly one value. About half the
    // variants get null, the others a price of their own.
    if (rng.below(2)) {
      w.null();
    } else {
      w.number_text(price(rng));
    }
    // Barcodes start at 4000000000000 and stay below 5000000000000, so they have 13 digits; stock
    // runs from -20 to 479, which puts some negative numbers on the page.
    w.member("fulfillment_service", "manual")
        .member("inventory_management", "shop")
        .member("option1", rng.pick(kSizes))
        .member("option2", rng.pick(kColors))
        .member_null("option3")
        .member("created_at", timestamp(rng))
        .member("updated_at", timestamp(rng))
        .member("taxable", true)
        .member("barcode", std::to_string(4000000000000ULL + rng.below(999999999999ULL)))
        .member("grams", static_cast<std::int64_t>(rng.below(2000)))
        .key("weight").number_text(std::to_string(rng.below(5)) + "." + std::to_string(rng.below(10)))
        .member("weight_unit", "kg")
        .key("inventory_item_id").number_text(id20(rng))
        .member("inventory_quantity", static_cast<std::int64_t>(rng.below(500)) - 20)
        .member("requires_shipping", true)
        .key("presentment_prices")
        .begin_array();
    for (const char* currency : {"EUR", "USD"}) {
      w.begin_object()
          .key("price")
          .begin_object()
          .key("amount").number_text(p)
          .member("currency_code", currency)
          .end_object()
          .member_null("compare_at_price")
          .end_object();
    }
    w.end_array().end_object();
  }
  w.end_array().key("options").begin_array();
  const char* const option_names[] = {"Size", "Color", "Material"};
  for (int i = 0; i < 3; ++i) {
    w.begin_object()
        .key("id").number_text(id20(rng))
        .key("product_id").number_text(product_id)
        .member("name", option_names[i])
        .member("position", std::int64_t{i + 1})
        .key("values")
        .begin_array();
    // Only the first option, the size, draws from the sizes; the other two draw colours. Values
    // may repeat within an option.
    for (int k = 0; k < 4; ++k) w.string(i == 0 ? rng.pick(kSizes) : rng.pick(kColors));
    w.end_array().end_object();
  }
  w.end_array().key("images").begin_array();
  // Shared by the first entry of "images" and the single "image" after the list. Only the id,
  // product and position agree: the second write draws new times, sizes and address.
  const std::string first_image = id20(rng);
  for (int i = 0; i < 4; ++i) write_image(w, rng, product_id, i + 1, i == 0 ? first_image : id20(rng));
  w.end_array().key("image");
  write_image(w, rng, product_id, 1, first_image);
  w.end_object();
}

// Built on the first call and kept until exit, so the returned reference stays valid and every
// measurement works on the same bytes: 100 products of 10 variants each.
const std::string& page() {
  static const std::string text = [] {
    Rng rng(20240301);
    Writer w;
    w.begin_object().key("products").begin_array();
    for (int i = 0; i < 100; ++i) write_record(w, rng);
    w.end_array()
        .key("page_info")
        .begin_object()
        .member("next_cursor", "eyJsYXN0X2lkIjo5ODc2NTQzMjEwLCJkaXJlY3Rpb24iOiJuZXh0In0")
        .member("has_next_page", true)
        .end_object()
        .end_object();
    return w.take();
  }();
  return text;
}

// Ends the process, so callers use the checked value right after it without a branch of their own.
void fail(const char* what) {
  std::fprintf(stderr, "bench_json: %s\n", what);
  std::exit(1);
}

// Parse and build only: dropping the previous page's tree is timed apart.
void BM_ParseBuild(benchmark::State& state) {
  // Fetched before the loop, so that generating the page never falls into the timed part.
  const std::string& text = page();
  for (auto _ : state) {
    auto v = qv::json::parse(text);
    if (!v) fail("page does not parse");
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    // Emptied while the clock is stopped; otherwise the tree would be destroyed at the end of the
    // iteration, with the clock running again.
    v = qv::json::Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBuild);

// The reverse of BM_ParseBuild: parsing happens with the clock stopped, and only the assignment
// that destroys the tree is timed.
void BM_FreeTree(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    state.PauseTiming();
    auto v = qv::json::parse(text);
    if (!v) fail("page does not parse");
    state.ResumeTiming();
    v = qv::json::Value();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FreeTree);

void BM_WriteCanonicalRecords(benchmark::State& state) {
  const auto parsed = qv::json::parse(page());
  if (!parsed) fail("page does not parse");
  // A reference into the parsed tree, so `parsed` has to outlive the loop. The lookup is not
  // checked because page() always writes "products".
  const auto& records = parsed->find("products")->as_array();
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& record : records) {
      // One string serves all records; clearing it normally keeps its buffer, so growing it soon
      // stops being part of the time.
      out.clear();
      qv::json::write_canonical(record, out);
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Counts the canonical bytes written, not the page's size, so this rate is one of output.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["records"] = benchmark::Counter(
      static_cast<double>(state.iterations() * records.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteCanonicalRecords);

void BM_SimdjsonDom(benchmark::State& state) {
  // simdjson reads past the end of its input, so it gets a padded copy, made outside the timed
  // loop.
  const simdjson::padded_string text(page());
  // Kept across iterations so its buffers are reused. The root points into them and is valid only
  // until the next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) fail("simdjson DOM refuses the page");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonDom);

// Our parse+build time over simdjson DOM's, each the best of many timed
// parses taken in alternation, so that a noisy neighbour or a frequency change
// does not decide the result. Dropping our tree is outside the timed part,
// as simdjson DOM reuses its tape.
double parse_ratio() {
  using Clock = std::chrono::steady_clock;
  const std::string& text = page();
  const simdjson::padded_string padded(text);
  simdjson::dom::parser dom;
  // Starting values in seconds, far above any real parse, so the first round replaces them.
  double ours = 1e9;
  double theirs = 1e9;
  for (int i = 0; i < 200; ++i) {
    {
      const auto start = Clock::now();
      auto v = qv::json::parse(text);
      // The clock is read before the check, and `v` is destroyed only at the end of the block, so
      // neither counts.
      const std::chrono::duration<double> took = Clock::now() - start;
      if (!v) fail("page does not parse");
      benchmark::DoNotOptimize(v);
      ours = std::min(ours, took.count());
    }
    {
      const auto start = Clock::now();
      simdjson::dom::element root;
      const auto error = dom.parse(padded).get(root);
      const std::chrono::duration<double> took = Clock::now() - start;
      if (error) fail("simdjson DOM refuses the page");
      benchmark::DoNotOptimize(root);
      theirs = std::min(theirs, took.count());
    }
  }
  std::cerr << "best parse: ours " << ours * 1e3 << " ms, simdjson DOM " << theirs * 1e3
            << " ms\n";
  // Both sides parse the same bytes, so the inverted times give the throughput ratio: 4 ms for
  // ours against 2 ms for simdjson gives 0.5, and above 1 ours is faster.
  return theirs / ours;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the flags it knows, so whatever is left is a mistake and
  // stops the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // This first call to page() builds the text before any benchmark starts. It reports to stderr,
  // which keeps stdout for the results.
  std::cerr << "page: " << page().size() << " bytes, simdjson kernel "
            << simdjson::get_active_implementation()->name() << "\n";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the registered benchmarks and whatever filter they were given, so the ratio is
  // still the last line on stdout.
  const double ratio = parse_ratio();
  std::cout << "json_parse_ratio " << std::fixed << std::setprecision(3) << ratio << std::endl;
  return 0;
}
