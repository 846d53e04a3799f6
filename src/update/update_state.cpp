#include "update/update_state.h"

#include <fmt/format.h>

#include "update/semver.h"
#include "update/trust.h"

namespace qv::update {

namespace {

void write_code(json::Writer& out, std::string_view name, const std::optional<UpdateErrorCode>& code) {
  out.key(name);
  if (code) {
    out.string(update_error_code_string(*code));
  } else {
    out.null();
  }
}

void write_summary(json::Writer& out, const ReleaseSummary& r) {
  out.begin_object();
  out.member("version", r.version);
  out.member("build", r.build);
  out.optional_member("notes", r.notes);
  out.optional_member("publishedAt", r.published_at);
  out.member("byteSize", r.byte_size);
  out.member("mandatory", r.mandatory);
  out.member("belowSupportedVersion", r.below_supported_version);
  out.end_object();
}

}  // namespace

std::string_view update_check_status_string(UpdateCheckStatus status) noexcept {
  switch (status) {
    case UpdateCheckStatus::Idle: return "idle";
    case UpdateCheckStatus::Checking: return "checking";
    case UpdateCheckStatus::UpToDate: return "up_to_date";
    case UpdateCheckStatus::NoRelease: return "no_release";
    case UpdateCheckStatus::Available: return "available";
    case UpdateCheckStatus::Error: return "error";
  }
  return "error";
}

std::string_view update_transfer_status_string(UpdateTransferStatus status) noexcept {
  switch (status) {
    case UpdateTransferStatus::Idle: return "idle";
    case UpdateTransferStatus::Downloading: return "downloading";
    case UpdateTransferStatus::Verifying: return "verifying";
    case UpdateTransferStatus::Ready: return "ready";
    case UpdateTransferStatus::Queued: return "queued";
    case UpdateTransferStatus::Healthy: return "healthy";
    case UpdateTransferStatus::RolledBack: return "rolled_back";
    case UpdateTransferStatus::Canceled: return "canceled";
    case UpdateTransferStatus::Error: return "error";
  }
  return "error";
}

void write_update_state(json::Writer& out, const UpdateState& s) {
  out.begin_object();
  out.member("revision", s.revision);
  out.member("deferred", s.deferred);
  out.key("identity");
  write_installed_identity(out, s.identity);
  out.member("check", update_check_status_string(s.check));
  out.member("transfer", update_transfer_status_string(s.transfer));
  out.key("release").optional_value(s.release, [](json::Writer& w, const ReleaseSummary& r) {
    write_summary(w, r);
  });
  write_code(out, "error", s.error);
  write_code(out, "installationBlock", s.installation_block);
  out.member("downloadedBytes", s.downloaded_bytes);
  out.optional_member("totalBytes", s.total_bytes);
  out.optional_member("lastCheckedAt", s.last_checked_at);
  out.optional_member("retryAt", s.retry_at);
  out.end_object();
}

std::string update_state_json(const UpdateState& state) {
  json::Writer out;
  write_update_state(out, state);
  return out.take();
}

namespace {

// Seconds since the epoch (any size) and the sub-second nanoseconds.
std::optional<std::string> time_text(std::int64_t epoch_seconds, std::int64_t nanos) {
  using namespace std::chrono;
  // Beyond the years 0001 to 9999 the four-digit year cannot hold it.
  constexpr std::int64_t kFirst = -62135596800;  // 0001-01-01T00:00:00
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59
  if (epoch_seconds < kFirst || epoch_seconds > kLast) return std::nullopt;
  const sys_seconds at{seconds(epoch_seconds)};
  const auto day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(at - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

struct Split {
  std::int64_t seconds;
  std::int64_t nanos;  // 0 .. 999'999'999
};

Split split(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(time.time_since_epoch());
  const auto whole = floor<seconds>(ns);
  return Split{whole.count(), (ns - whole).count()};
}

}  // namespace

std::optional<std::string> update_time_text(std::chrono::system_clock::time_point time) {
  const Split at = split(time);
  return time_text(at.seconds, at.nanos);
}

std::optional<std::string> update_time_text_after(std::chrono::system_clock::time_point time,
                                                  std::uint64_t seconds) {
  const Split at = split(time);
  // Anything this far ahead is past the year 9999 anyway.
  if (seconds > 400'000ULL * 366 * 86'400) return std::nullopt;
  return time_text(at.seconds + static_cast<std::int64_t>(seconds), at.nanos);
}

ReleaseSummary build_release_summary(const SignedRelease& release, std::string_view installed_version) {
  ReleaseSummary summary{
      .version = release.version,
      .build = release.build_number,
      .notes = release.release_notes,
      .published_at = release.published_at,
      .byte_size = release.byte_size,
      .mandatory = release.mandatory,
  };
  if (release.minimum_supported_version) {
    const auto minimum = parse_canonical_version(*release.minimum_supported_version);
    const auto installed = parse_canonical_version(installed_version);
    summary.below_supported_version =
        minimum && installed && compare_precedence(*installed, *minimum) == std::strong_ordering::less;
  }
  return summary;
}

}  // namespace qv::update
