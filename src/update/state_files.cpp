/*
 * Loads and stores the updater's JSON records and takes its operation lock. A read passes from
 * read_record_file, which bounds the size and refuses links, through the strict parser into member
 * slots, which the typed read overloads then convert. A write builds the text with json::Writer
 * and hands it to replace_file. The pending record is additionally validated against the trusted
 * keys when it is read, but not when it is written. A missing record file is no error for the
 * readers; each turns it into its own empty answer.
 */
#include "update/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>

#include "update/strict_json.h"
#include "update/update_folders.h"

namespace qv::update::disk {

namespace {

namespace fs = std::filesystem;
using json::Value;

// A std::unexpected converts to a result of any value type, so functions with different results
// can all return these constants.
constexpr std::unexpected<UpdateErrorCode> kDiskError{UpdateErrorCode::DiskError};
constexpr std::unexpected<UpdateErrorCode> kRecovery{UpdateErrorCode::RecoveryRequired};

// ---- Strict reading --------------------------------------------------------
//
// The document is parsed by the updater's strict reader (repeated names and
// trailing data refused at every depth). Records that also have an array
// form map their members by position here, which the object reader does not
// offer.

struct MemberSpec {
  std::string_view name;
  bool required;  // optional members read as null when missing
};

std::optional<Value> parse_strict_document(std::string_view text) {
  auto parsed = strict::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Maps the members of `value` onto `specs` by position: slots[i] is the value
// of specs[i], or nullptr when it is missing. `value` is an object, or with
// `array_form` an array of the members in order. Unknown members are refused
// unless `skip_unknown`; a missing required member is refused.
std::optional<std::vector<const Value*>> strict_members(const Value& value,
                                                        std::span<const MemberSpec> specs,
                                                        bool array_form,
                                                        bool skip_unknown = false) {
  // The slots own nothing: they point into `value`, which has to outlive them and stay unchanged
  // while they are used.
  std::vector<const Value*> slots(specs.size(), nullptr);
  if (value.is_object()) {
    for (const auto& [name, member] : value.as_object()) {
      std::size_t i = 0;
      while (i < specs.size() && specs[i].name != name.view()) ++i;
      if (i == specs.size()) {
        if (skip_unknown) continue;
        return std::nullopt;
      }
      // A second member of the same name would replace the first here. The rule against repeated
      // names is kept earlier, by strict::parse.
      slots[i] = &member;
    }
  } else if (array_form && value.is_array()) {
    const auto& items = value.as_array();
    // A longer array has members without a spec. A shorter one leaves its last slots null, and the
    // check below decides: [1] is enough for device.json, where only the first member is required,
    // while pending.json needs all five.
    if (items.size() > specs.size()) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) slots[i] = &items[i];
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].required && slots[i] == nullptr) return std::nullopt;
  }
  return slots;
}

// A top-level record: the document and its member slots.
struct StrictObject {
  // The slots point into this value, so the two are kept together and the record must stay alive
  // while its slots are read.
  Value root;
  std::vector<const Value*> slots;
};

std::optional<StrictObject> parse_strict_object(std::string_view text,
                                                std::span<const MemberSpec> specs,
                                                bool array_form) {
  auto root = parse_strict_document(text);
  if (!root) return std::nullopt;
  StrictObject out{std::move(*root), {}};
  // Taken from out.root because the local `root` has already been moved from.
  auto slots = strict_members(out.root, specs, array_form);
  if (!slots) return std::nullopt;
  out.slots = std::move(*slots);
  return out;
}

// ---- Typed member readers (false: refused) --------------------------------

bool is_null_or_absent(const Value* v) { return v == nullptr || v->is_null(); }

bool read(const Value* v, std::uint64_t& out) {
  if (v == nullptr) return false;
  auto n = strict::unsigned_number(*v);
  if (!n) return false;
  out = *n;
  return true;
}

bool read(const Value* v, std::uint8_t& out) {
  std::uint64_t n = 0;
  // The range is checked before narrowing, so 256 is refused instead of turning into 0.
  if (!read(v, n) || n > 255) return false;
  out = static_cast<std::uint8_t>(n);
  return true;
}

bool read(const Value* v, std::string& out) {
  if (v == nullptr || !v->is_string()) return false;
  out = std::string(v->as_string());
  return true;
}

bool read(const Value* v, std::optional<std::string>& out) {
  // Cleared first, so that a missing or null member leaves no earlier value behind. Both count as
  // success; a value of the wrong type is still refused.
  out.reset();
  if (is_null_or_absent(v)) return true;
  std::string s;
  if (!read(v, s)) return false;
  out = std::move(s);
  return true;
}

bool read(const Value* v, std::optional<std::uint64_t>& out) {
  out.reset();
  if (is_null_or_absent(v)) return true;
  std::uint64_t n = 0;
  if (!read(v, n)) return false;
  out = n;
  return true;
}

// phase_from_text knows only the phases in this list. A new phase that is not added here could be
// written by pending_to_json but would not be read back.
constexpr std::array<UpdatePhase, 7> kPhases = {
    UpdatePhase::Ready,   UpdatePhase::Queued,     UpdatePhase::Installing,
    UpdatePhase::AwaitingHealth, UpdatePhase::Healthy, UpdatePhase::RolledBack,
    UpdatePhase::Failed,
};

std::optional<UpdatePhase> phase_from_text(std::string_view text) {
  for (const UpdatePhase p : kPhases) {
    // Compares with the same texts that pending_to_json writes, so the two directions cannot drift
    // apart.
    if (update_phase_string(p) == text) return p;
  }
  return std::nullopt;
}

// The phase text, or an object whose single member is the phase name with
// the value null.
bool read(const Value* v, UpdatePhase& out) {
  if (v == nullptr) return false;
  std::optional<UpdatePhase> phase;
  if (v->is_string()) {
    phase = phase_from_text(v->as_string());
  } else if (v->is_object() && v->as_object().size() == 1) {
    const auto& [name, member] = *v->as_object().begin();
    // With any value other than null, `phase` stays empty and the check below refuses the member.
    if (member.is_null()) phase = phase_from_text(name.view());
  }
  if (!phase) return false;
  out = *phase;
  return true;
}

bool read(const Value* v, InstalledIdentity& out) {
  if (v == nullptr) return false;
  auto identity = read_installed_identity(*v);
  // `out` is assigned only after the whole identity was read, so a refused one leaves it
  // untouched.
  if (!identity) return false;
  out = std::move(*identity);
  return true;
}

bool read(const Value* v, ReleaseManifest& m) {
  if (v == nullptr) return false;
  auto manifest = read_release_manifest(*v);
  if (!manifest) return false;
  m = std::move(*manifest);
  return true;
}

// The position in this table is both the slot index used by pending_from_json and the place in the
// array form. Reordering or inserting entries means changing the indices there too.
constexpr MemberSpec kPendingMembers[] = {
    {"schema_version", true}, {"nonce", true}, {"previous", true},
    {"manifest", true},       {"phase", true},
};

// Only the schema version is required; the other two read as empty when they are missing. The
// order carries the same meaning as in the table above.
constexpr MemberSpec kDeviceMembers[] = {
    {"schema_version", true},
    {"highest_healthy_build", false},
    {"deferred_release", false},
};

// ---- Writing ---------------------------------------------------------------

void write_release(json::Writer& w, const SignedRelease& r) {
  // These names are read back by read_release_manifest, which refuses unknown and missing members.
  // A member added or renamed on one side only makes every newly written pending.json unreadable.
  w.begin_object();
  w.member("id", r.id);
  w.member("platform", r.platform);
  w.member("architecture", r.architecture);
  w.member("package_type", r.package_type);
  w.member("channel", r.channel);
  w.member("version", r.version);
  w.member("build_number", r.build_number);
  w.optional_member("release_notes", r.release_notes);
  w.member("mandatory", r.mandatory);
  w.optional_member("minimum_supported_version", r.minimum_supported_version);
  w.optional_member("published_at", r.published_at);
  w.member("filename", r.filename);
  w.member("object_key", r.object_key);
  w.member("byte_size", r.byte_size);
  w.member("sha256", r.sha256);
  w.member("signature_algorithm", r.signature_algorithm);
  w.member("signing_key_id", r.signing_key_id);
  w.member("manifest_signature", r.manifest_signature);
  w.member("detached_signature_status", r.detached_signature_status);
  w.key("integrity_warnings").begin_array();
  for (const auto& warning : r.integrity_warnings) w.string(warning);
  w.end_array();
  w.member("download_url", r.download_url);
  w.member("download_transport", r.download_transport);
  w.end_object();
}

void write_manifest(json::Writer& w, const ReleaseManifest& m) {
  w.begin_object();
  w.member("schema_version", static_cast<std::uint64_t>(m.schema_version));
  w.optional_member("current_version", m.current_version);
  w.optional_member("current_build", m.current_build);
  w.member("update_available", m.update_available);
  w.key("release");
  write_release(w, m.release);
  w.end_object();
}

// ---- Files -----------------------------------------------------------------

// Reads `name` in the root. Empty result: the root or the file is missing.
UpdateResult<std::optional<std::string>> read_record_file(const fs::path& root,
                                                          std::string_view name) {
  auto dir = open_existing_update_dir(root);
  if (!dir) return std::unexpected(dir.error());
  // The update folder itself does not exist, which means the same to the caller as a missing file.
  if (!*dir) return std::optional<std::string>{};
  const int dirfd = (*dir)->fd();
  const std::string file(name);
  struct stat st{};
  // Looks at the name itself and not at a link's target, so that a link is recognised below and
  // refused. Only ENOENT counts as a missing file; other failures are disk errors.
  if (::fstatat(dirfd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return kDiskError;
  }
  if (S_ISLNK(st.st_mode)) return kRecovery;
  // O_NONBLOCK: a FIFO planted under the name must not hang the reader.
  OwnedFile fd{::openat(dirfd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  // O_NOFOLLOW fails with ELOOP on a link. One that appeared after the fstatat above thus gets the
  // same answer as one that was there before.
  if (fd.fd() < 0) return errno == ELOOP ? kRecovery : kDiskError;
  // Asked again on the open descriptor, because the name may stand for another file by now. The
  // type and size checked below belong to the file that is really read.
  if (::fstat(fd.fd(), &st) != 0) return kDiskError;
  if (!S_ISREG(st.st_mode)) return kRecovery;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxRecordBytes) return kRecovery;
  // One byte more than the limit, so that growth after the size check shows: a file of exactly
  // 262144 bytes leaves the last byte unused and passes, while a larger one fills all 262145 and
  // is refused below.
  std::string bytes(kMaxRecordBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A single read may return fewer bytes than asked for, so the loop goes on until the end of
    // the file or a full buffer. A call interrupted by a signal is repeated.
    const ssize_t n = ::read(fd.fd(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kDiskError;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxRecordBytes) return kRecovery;  // the file grew
  bytes.resize(got);
  return std::optional<std::string>{std::move(bytes)};
}

UpdateResult<void> write_record_file(const fs::path& root, std::string_view name,
                                     std::string_view bytes) {
  return replace_file(root, name, bytes, kMaxRecordBytes);
}

}  // namespace

// ---- JSON forms ------------------------------------------------------------

std::string pending_to_json(const Pending& p) {
  json::Writer w;
  w.begin_object();
  w.member("schema_version", static_cast<std::uint64_t>(p.schema_version));
  w.member("nonce", p.nonce);
  w.key("previous");
  write_installed_identity(w, p.previous);
  w.key("manifest");
  write_manifest(w, p.manifest);
  // Written as plain text, the first of the two forms that the phase reader accepts.
  w.member("phase", update_phase_string(p.phase));
  w.end_object();
  return w.take();
}

std::string device_state_to_json(const DeviceState& s) {
  json::Writer w;
  w.begin_object();
  w.member("schema_version", static_cast<std::uint64_t>(s.schema_version));
  w.optional_member("highest_healthy_build", s.highest_healthy_build);
  w.optional_member("deferred_release", s.deferred_release);
  w.end_object();
  return w.take();
}

std::string health_record_to_json(const HealthRecord& r) {
  json::Writer w;
  // An array without names: health_record_from_json relies on the nonce coming first and the build
  // second.
  w.begin_array().string(r.nonce).unsigned_integer(r.build).end_array();
  return w.take();
}

UpdateResult<Pending> pending_from_json(std::string_view text) {
  auto doc = parse_strict_object(text, kPendingMembers, /*array_form=*/true);
  if (!doc) return kRecovery;
  const auto& s = doc->slots;
  Pending p;
  // The indices follow kPendingMembers. Only presence and types are settled here, so a Pending
  // from this function is not yet a validated one.
  if (!read(s[0], p.schema_version) || !read(s[1], p.nonce) || !read(s[2], p.previous) ||
      !read(s[3], p.manifest) || !read(s[4], p.phase)) {
    return kRecovery;
  }
  return p;
}

UpdateResult<DeviceState> device_state_from_json(std::string_view text) {
  auto doc = parse_strict_object(text, kDeviceMembers, /*array_form=*/true);
  if (!doc) return kRecovery;
  const auto& s = doc->slots;
  DeviceState d;
  if (!read(s[0], d.schema_version) || !read(s[1], d.highest_healthy_build) ||
      !read(s[2], d.deferred_release)) {
    return kRecovery;
  }
  // Checked here because, unlike the pending record, device.json has no separate validation step
  // after parsing.
  if (d.schema_version != 1) return kRecovery;
  // An absent build is fine and means that none is recorded; a present one of 0 is refused.
  if (d.highest_healthy_build &&
      (*d.highest_healthy_build < 1 || *d.highest_healthy_build > kMaxBuildNumber)) {
    return kRecovery;
  }
  return d;
}

UpdateResult<HealthRecord> health_record_from_json(std::string_view text) {
  auto doc = parse_strict_document(text);
  // Unlike the other two records, this one has no object form, and the array must have exactly two
  // items, neither more nor fewer.
  if (!doc || !doc->is_array() || doc->as_array().size() != 2) return kRecovery;
  const auto& items = doc->as_array();
  HealthRecord r;
  if (!read(&items[0], r.nonce) || !read(&items[1], r.build)) return kRecovery;
  return r;
}

// ---- Records ---------------------------------------------------------------

UpdateResult<void> validate_pending_update(const Pending& p, const std::vector<TrustedKey>& keys) {
  if (p.schema_version != 1 || !is_valid_nonce(p.nonce)) return kRecovery;
  // The previous identity is checked first because the release is then validated against it. Both
  // calls pass on their own error code, so the result is not limited to recovery_required.
  if (auto ok = validate_installed_identity(p.previous); !ok) return ok;
  if (auto ok = validate_release(p.manifest, p.previous, keys); !ok) return ok;
  // The build must be known before it is compared, hence the order of the tests. With a previous
  // build of 41, release 42 passes; with 42, the same release is refused, as it would not be
  // newer.
  if (!p.manifest.update_available || !p.previous.build ||
      *p.previous.build >= p.manifest.release.build_number) {
    return kRecovery;
  }
  return {};
}

UpdateResult<std::optional<Pending>> read_pending_update(const fs::path& root,
                                                         const std::vector<TrustedKey>& keys) {
  auto text = read_record_file(root, kPendingFileName);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Pending>{};
  auto pending = pending_from_json(**text);
  if (!pending) return std::unexpected(pending.error());
  if (auto ok = validate_pending_update(*pending, keys); !ok) {
    // A finished update needs nothing more of its record, so a later build
    // that no longer trusts the key that signed it (a rotated key) runs as
    // if none were staged. The file stays as the history of what happened.
    if (pending->phase == UpdatePhase::Healthy || pending->phase == UpdatePhase::RolledBack) {
      return std::optional<Pending>{};
    }
    // For a record in any other phase, Failed included, the caller gets the code from the
    // validation, not an empty result.
    return std::unexpected(ok.error());
  }
  return std::optional<Pending>{std::move(*pending)};
}

UpdateResult<void> write_pending_update(const fs::path& root, const Pending& pending) {
  // Nothing is validated on this path. The caller has to pass a record that
  // validate_pending_update accepts, or the next read_pending_update will refuse it.
  return write_record_file(root, kPendingFileName, pending_to_json(pending));
}

UpdateResult<void> remove_pending_update(const fs::path& root) {
  auto dir = open_existing_update_dir(root);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return {};
  const int dirfd = (*dir)->fd();
  const std::string name(kPendingFileName);
  struct stat st{};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISLNK(st.st_mode)) return kRecovery;
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) return kDiskError;
  // The removal is a change to the folder, so the folder is synced; without this a crash could
  // bring the record back. If the sync fails, the caller gets a disk error although the name is
  // already gone.
  if (::fsync(dirfd) != 0) return kDiskError;
  return {};
}

UpdateResult<DeviceState> read_device_state(const fs::path& root) {
  auto text = read_record_file(root, kDeviceFileName);
  if (!text) return std::unexpected(text.error());
  if (!*text) return DeviceState{};
  return device_state_from_json(**text);
}

UpdateResult<void> write_device_state(const fs::path& root, const DeviceState& state) {
  // Replaces the whole record. To change one field, read the state first and pass the other field
  // along, or it is lost.
  return write_record_file(root, kDeviceFileName, device_state_to_json(state));
}

UpdateResult<std::optional<std::uint64_t>> highest_healthy_build(const fs::path& root) {
  auto state = read_device_state(root);
  if (!state) return std::unexpected(state.error());
  return state->highest_healthy_build;
}

UpdateResult<bool> is_release_deferred(const fs::path& root, const SignedRelease& release) {
  // Decided before any file access, so a damaged device.json cannot turn the answer for a
  // mandatory release into an error.
  if (release.mandatory) return false;
  auto state = read_device_state(root);
  if (!state) return std::unexpected(state.error());
  // The record holds a single release id, so deferring another release replaces the earlier
  // deferral, and a newer release is not covered by an old one.
  return state->deferred_release.has_value() && *state->deferred_release == release.id;
}

UpdateResult<void> write_health_record(const fs::path& root, std::string_view nonce,
                                       std::uint64_t build) {
  return write_record_file(root, kHealthFileName,
                           health_record_to_json(HealthRecord{std::string(nonce), build}));
}

UpdateResult<bool> read_health_record(const fs::path& root, const Pending& pending) {
  auto text = read_record_file(root, kHealthFileName);
  if (!text) return std::unexpected(text.error());
  if (!*text) return false;
  auto record = health_record_from_json(**text);
  if (!record) return std::unexpected(record.error());
  // Both must match. A report left over from an earlier operation carries another nonce and gives
  // false, not an error, just like a missing file.
  return record->nonce == pending.nonce && record->build == pending.manifest.release.build_number;
}

UpdateResult<OwnedFile> acquire_update_operation_lock(const fs::path& root) {
  auto dir = open_existing_update_dir(root);
  if (!dir) return std::unexpected(dir.error());
  // Unlike the readers, this needs the folder to exist: there is no place for the lock file
  // without it, and the function does not create one.
  if (!*dir) return kDiskError;
  const int dirfd = (*dir)->fd();
  const std::string name(kLockFileName);
  struct stat st{};
  // A failing fstatat is passed over, since the lock file may not exist yet; the openat below
  // creates it or reports the trouble.
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return kRecovery;
  }
  // An exclusive lock needs a descriptor open for writing, although nothing is ever written to it
  // here. O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the
  // lock on.
  OwnedFile file{::openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd() < 0) return errno == ELOOP ? kRecovery : kDiskError;
  // An open-file-description lock over the whole file: owned by this
  // descriptor (not the process), released when it is closed.
  struct flock lock{};
  // Start 0 with length 0 covers everything up to the end of the file, however long, so an empty
  // file can be locked too. F_OFD_SETLK also demands an l_pid of 0, which the empty braces above
  // provide.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  // F_OFD_SETLK returns at once instead of waiting, so a caller that gets busy has to decide
  // itself whether to try again. On this path `file` goes out of scope and no lock is kept.
  if (::fcntl(file.fd(), F_OFD_SETLK, &lock) != 0) return std::unexpected(UpdateErrorCode::Busy);
  return file;
}

}  // namespace qv::update::disk
