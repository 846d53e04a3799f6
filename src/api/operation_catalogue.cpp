#include "api/operation_catalogue.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qv::api {

extern const char kOperationsText[];

namespace {

constexpr std::array<std::string_view, kParamKindCount> kParamKindNames = {
    "Text",         "Paragraph",      "JsonText",       "CheckoutFormCode", "Number",
    "Decimal",      "Integer",        "Boolean",        "DateTime",         "OneOf",
    "Pricing",      "RecordId",       "CssColor",       "HexColor",         "Object",
    "ObjectList",   "Menu",           "MenuTranslations", "ProductSpec",    "SpecOrder",
    "Dimensions",   "StockThresholds", "BuyerFormInputs", "VirtualOutputs", "ServiceOutputs",
    "RibbonItems",  "OneOfList",      "ProductTargets", "IdList",           "ServiceTasks",
    "Mentions",     "DeliveryInfo",   "ReceiverInfo",   "CheckoutValue",    "ImageOrder",
    "PageContent",  "TextList",
};

constexpr std::array<std::string_view, kPathValueKindCount> kValueKindNames = {
    "Index",         "RecordId",      "LargeId",    "OrderType",           "ClubLevel",
    "GatewayCode",   "Currency",      "TaxProvider", "UniqueId",           "DomainName",
    "DomainRef",     "DomainFlag",    "MenuType",   "FooterSection",       "SocialNetwork",
    "NotificationChannel", "Language", "Code",      "MailTemplate",        "ProfileType",
    "Plugin",        "Decision",      "Email",
};

constexpr std::array<std::string_view, kCatalogueTableCount> kTableNames = {
    "main", "customer inbox", "customer profiles", "staff management", "review sources"};

constexpr std::array<std::string_view, 4> kMethodNames = {"GET", "POST", "PUT", "DELETE"};

// The text is part of the program, so a malformed line is a build defect:
// the catalogue tests read every line, and a release never starts with one.
[[noreturn]] void malformed(std::size_t line, std::string_view why) {
  std::fprintf(stderr, "operation catalogue line %zu: %.*s\n", line, static_cast<int>(why.size()),
               why.data());
  std::abort();
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == word) return i;
  }
  return std::nullopt;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::int64_t parse_bound(std::size_t line, std::string_view word) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size()) malformed(line, "bad bound");
  return value;
}

struct Range {
  std::size_t first = 0;
  std::size_t count = 0;
};

struct RawParam {
  BodyParamSpec spec;
  Range allowed;
};

struct RawOperation {
  std::string_view name;
  HttpMethod method = HttpMethod::Get;
  std::string_view scope;
  Range segments;
  Range params;
  std::optional<std::string_view> response_key;
  std::optional<Range> fields;
};

class Catalogue {
 public:
  Catalogue() { parse(std::string_view(kOperationsText)); }

  std::span<const ApiOperation> table(CatalogueTable which) const {
    return tables_[static_cast<std::size_t>(which)];
  }

 private:
  void parse(std::string_view text);
  void parse_entry(std::size_t line, std::string_view entry);
  void parse_segment(std::size_t line, std::string_view segment);
  void parse_param(std::size_t line, std::string_view body, bool required);
  void finish();

  std::vector<PathSegment> segments_;
  std::vector<RawParam> raw_params_;
  std::vector<BodyParamSpec> params_;
  std::vector<std::string_view> words_;
  std::array<std::vector<RawOperation>, kCatalogueTableCount> raw_;
  std::array<std::vector<ApiOperation>, kCatalogueTableCount> tables_;
  std::optional<std::size_t> current_table_;
};

void Catalogue::parse(std::string_view text) {
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

    // A comment runs from " #" (or a leading "#") to the end of the line.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      if (hash != 0 && line[hash - 1] != ' ') malformed(line_number, "stray #");
      line = line.substr(0, hash);
    }
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.empty()) continue;

    if (line.front() == '[') {
      if (line.back() != ']') malformed(line_number, "bad section");
      const auto index = index_of(kTableNames, line.substr(1, line.size() - 2));
      if (!index || (current_table_ && *index != *current_table_ + 1) || (!current_table_ && *index != 0)) {
        malformed(line_number, "unknown or out-of-order section");
      }
      current_table_ = *index;
      continue;
    }
    if (!current_table_) malformed(line_number, "entry before the first section");
    if (line.front() != ' ') {
      parse_entry(line_number, line);
      continue;
    }
    if (raw_[*current_table_].empty()) malformed(line_number, "detail line before any entry");
    RawOperation& op = raw_[*current_table_].back();
    const std::vector<std::string_view> words = split_words(line);
    if (words[0] == "key") {
      if (words.size() != 2 || op.response_key) malformed(line_number, "bad key line");
      op.response_key = words[1];
    } else if (words[0] == "fields") {
      if (words.size() < 2 || op.fields) malformed(line_number, "bad fields line");
      op.fields = Range{words_.size(), words.size() - 1};
      words_.insert(words_.end(), words.begin() + 1, words.end());
    } else if (words[0] == "*" || words[0] == "-") {
      if (op.params.count == 0) op.params.first = raw_params_.size();
      parse_param(line_number, line.substr(line.find(words[0]) + 1), words[0] == "*");
      ++op.params.count;
    } else {
      malformed(line_number, "unknown detail line");
    }
  }
  finish();
}

void Catalogue::parse_entry(std::size_t line, std::string_view entry) {
  const std::vector<std::string_view> words = split_words(entry);
  if (words.size() != 4) malformed(line, "an entry has name, method, path and scope");
  RawOperation op;
  op.name = words[0];
  const auto method = index_of(kMethodNames, words[1]);
  if (!method) malformed(line, "unknown method");
  op.method = static_cast<HttpMethod>(*method);
  op.scope = words[3];
  std::string_view path = words[2];
  if (path.size() < 2 || path.front() != '/') malformed(line, "path must start with /");
  path.remove_prefix(1);
  op.segments.first = segments_.size();
  while (true) {
    const std::size_t slash = path.find('/');
    parse_segment(line, path.substr(0, slash));
    ++op.segments.count;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  raw_[*current_table_].push_back(op);
}

void Catalogue::parse_segment(std::size_t line, std::string_view segment) {
  if (segment.empty()) malformed(line, "empty path segment");
  PathSegment out;
  const char open = segment.front();
  if (open == '{' || open == '[') {
    const char close = open == '{' ? '}' : ']';
    if (segment.size() < 3 || segment.back() != close) malformed(line, "bad placeholder");
    std::string_view inner = segment.substr(1, segment.size() - 2);
    out.kind = open == '{' ? SegmentKind::Placeholder : SegmentKind::OptionalPlaceholder;
    out.value_kind = PathValueKind::RecordId;
    if (const std::size_t colon = inner.find(':'); colon != std::string_view::npos) {
      const auto kind = index_of(kValueKindNames, inner.substr(colon + 1));
      if (!kind) malformed(line, "unknown value kind");
      out.value_kind = static_cast<PathValueKind>(*kind);
      inner = inner.substr(0, colon);
    }
    if (inner.empty()) malformed(line, "placeholder without a name");
    out.text = inner;
  } else {
    for (const char c : segment) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '_' || c == '.';
      if (!plain) malformed(line, "literal segment outside the plain characters");
    }
    out.kind = SegmentKind::Literal;
    out.value_kind = PathValueKind::Index;
    out.text = segment;
  }
  segments_.push_back(out);
}

void Catalogue::parse_param(std::size_t line, std::string_view body, bool required) {
  const std::vector<std::string_view> words = split_words(body);
  if (words.size() < 2) malformed(line, "a parameter has a name and a kind");
  const auto kind_index = index_of(kParamKindNames, words[1]);
  if (!kind_index) malformed(line, "unknown parameter kind");
  RawParam raw;
  raw.spec.name = words[0];
  raw.spec.required = required;
  raw.spec.rule.kind = static_cast<ParamKind>(*kind_index);
  const std::span<const std::string_view> bounds(words.begin() + 2, words.end());
  auto expect_bounds = [&](std::size_t count) {
    if (bounds.size() != count) malformed(line, "wrong number of bounds for the kind");
  };
  switch (raw.spec.rule.kind) {
    case ParamKind::Text:
    case ParamKind::Paragraph:
      expect_bounds(1);
      raw.spec.rule.first_bound = parse_bound(line, bounds[0]);
      break;
    case ParamKind::Integer:
    case ParamKind::TextList:
      expect_bounds(2);
      raw.spec.rule.first_bound = parse_bound(line, bounds[0]);
      raw.spec.rule.second_bound = parse_bound(line, bounds[1]);
      break;
    case ParamKind::OneOf:
    case ParamKind::OneOfList:
      if (bounds.empty()) malformed(line, "a choice needs its allowed texts");
      raw.allowed = Range{words_.size(), bounds.size()};
      words_.insert(words_.end(), bounds.begin(), bounds.end());
      break;
    default:
      expect_bounds(0);
      break;
  }
  raw_params_.push_back(raw);
}

void Catalogue::finish() {
  // Every vector is complete now, so spans into them stay valid for good.
  params_.reserve(raw_params_.size());
  for (RawParam& raw : raw_params_) {
    raw.spec.rule.allowed = std::span<const std::string_view>(words_).subspan(raw.allowed.first, raw.allowed.count);
    params_.push_back(raw.spec);
  }
  for (std::size_t t = 0; t < kCatalogueTableCount; ++t) {
    tables_[t].reserve(raw_[t].size());
    for (const RawOperation& raw : raw_[t]) {
      ApiOperation op;
      op.name = raw.name;
      op.method = raw.method;
      op.scope = raw.scope;
      op.path = std::span<const PathSegment>(segments_).subspan(raw.segments.first, raw.segments.count);
      op.params = std::span<const BodyParamSpec>(params_).subspan(raw.params.first, raw.params.count);
      op.response_key = raw.response_key;
      if (raw.fields) {
        op.result_fields = std::span<const std::string_view>(words_).subspan(raw.fields->first, raw.fields->count);
      }
      tables_[t].push_back(op);
    }
  }
}

const Catalogue& catalogue() {
  static const Catalogue instance;
  return instance;
}

}  // namespace

std::string_view http_method_name(HttpMethod method) noexcept {
  const auto index = static_cast<std::size_t>(method);
  return index < kMethodNames.size() ? kMethodNames[index] : std::string_view{};
}

std::span<const ApiOperation> catalogue_table(CatalogueTable table) { return catalogue().table(table); }

namespace {

const ApiOperation* lookup(std::string_view name, CatalogueTable* found_in) {
  for (std::size_t t = 0; t < kCatalogueTableCount; ++t) {
    for (const ApiOperation& op : catalogue().table(static_cast<CatalogueTable>(t))) {
      // Length first: most names differ in length, and the byte compare only
      // runs for the few that do not.
      if (op.name.size() == name.size() && op.name == name) {
        if (found_in) *found_in = static_cast<CatalogueTable>(t);
        return &op;
      }
    }
  }
  return nullptr;
}

}  // namespace

std::expected<std::reference_wrapper<const ApiOperation>, ApiErrorCode> find_api_operation(
    std::string_view name) {
  const ApiOperation* op = lookup(name, nullptr);
  if (!op) return std::unexpected(ApiErrorCode::UnknownOperation);
  return std::cref(*op);
}

std::optional<CatalogueTable> catalogue_table_of(std::string_view name) {
  CatalogueTable table = CatalogueTable::Main;
  if (!lookup(name, &table)) return std::nullopt;
  return table;
}

std::string describe_operation(const ApiOperation& op) {
  std::string out(http_method_name(op.method));
  out += ' ';
  for (const PathSegment& segment : op.path) {
    out += '/';
    if (segment.kind == SegmentKind::Literal) {
      out += segment.text;
      continue;
    }
    const bool optional = segment.kind == SegmentKind::OptionalPlaceholder;
    out += optional ? '[' : '{';
    out += segment.text;
    out += ": ";
    out += kValueKindNames[static_cast<std::size_t>(segment.value_kind)];
    out += optional ? ']' : '}';
  }
  out += " | \"";
  out += op.scope;
  out += "\" | ";
  if (op.params.empty()) out += "none";
  for (std::size_t i = 0; i < op.params.size(); ++i) {
    const BodyParamSpec& param = op.params[i];
    if (i) out += "; ";
    out += param.name;
    if (param.required) out += '*';
    out += ' ';
    out += kParamKindNames[static_cast<std::size_t>(param.rule.kind)];
    switch (param.rule.kind) {
      case ParamKind::Text:
      case ParamKind::Paragraph:
        out += ' ' + std::to_string(param.rule.first_bound);
        break;
      case ParamKind::Integer:
        out += ' ' + std::to_string(param.rule.first_bound) + ".." + std::to_string(param.rule.second_bound);
        break;
      case ParamKind::TextList:
        out += ' ' + std::to_string(param.rule.first_bound) + " items of " +
               std::to_string(param.rule.second_bound);
        break;
      case ParamKind::OneOf:
      case ParamKind::OneOfList: {
        out += " (";
        for (std::size_t a = 0; a < param.rule.allowed.size(); ++a) {
          if (a) out += ", ";
          out += param.rule.allowed[a];
        }
        out += ')';
        break;
      }
      default:
        break;
    }
  }
  out += " | ";
  if (op.response_key) {
    out += '"';
    out += *op.response_key;
    out += '"';
  } else {
    out += "none";
  }
  out += " | ";
  if (!op.result_fields) out += "none";
  if (op.result_fields) {
    for (std::size_t i = 0; i < op.result_fields->size(); ++i) {
      if (i) out += ", ";
      out += (*op.result_fields)[i];
    }
  }
  return out;
}

}  // namespace qv::api
