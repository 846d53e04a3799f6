// What the update panel and the status-bar indicator show for an update
// state: one message table in English and Persian, and the rules for which
// lines and actions go with which check status, transfer status and code.
// Kept free of Vue so every transition can be tested as plain data.
import { WEB_PREVIEW_BLOCK, updateFailureCode } from '../clients/update.js';

const MESSAGES = {
  en: {
    heading: 'Updates',
    check: {
      idle: 'Check for a newer release for this installation.',
      checking: 'Checking for updates…',
      up_to_date: 'This installation is up to date.',
      no_release: 'No release has been published for this installation.',
      available: 'A newer release is available.',
    },
    transfer: {
      downloading: 'Downloading update…',
      verifying: 'Verifying the download…',
      ready: 'The download is verified. Installation has not completed.',
      queued: 'Installation is queued. Save your work, then close and reopen Quorvane.',
      healthy: 'The updated app started successfully.',
      rolled_back: 'The update did not pass startup checks. The previous app was restored.',
      canceled: 'Download canceled. Your installed app has not changed.',
    },
    errors: {
      unsupported_in_web_preview: 'Updating is available only in the desktop app.',
      installed_metadata_missing: 'This installation is missing release information. Contact support for an approved build.',
      trust_not_configured: 'Secure updates are not enabled for this build yet. Check again later.',
      automatic_install_unavailable: 'Automatic installation is not available for this package yet. Contact support.',
      not_verified: 'This update could not be verified. Try again later or contact support.',
      offline: 'Could not connect. Check your internet connection and retry.',
      timeout: 'The connection timed out. Please retry.',
      rate_limited: 'Please wait before checking again.',
      cannot_request: 'This installation cannot request updates. Contact support.',
      disk_error: 'Could not save the update. Check free disk space and retry.',
      busy: 'Another update is in progress.',
      recovery_required: 'The update did not complete. Keep the current app and contact support.',
      other: 'The update service could not complete this request. Try again later.',
    },
    actions: {
      check: 'Check for updates',
      begin: 'Download update',
      cancel: 'Cancel',
      install_pending: 'Install on next launch',
      defer: 'Later',
      retry: 'Retry',
    },
    note: 'Download and verify first, then queue installation for your next app launch. Save your work before closing the app.',
    installed: 'Installed',
    available: 'Available',
    published: 'Release date',
    size: 'Download size',
    notes: 'What’s new',
    noNotes: 'No release notes were provided.',
    mandatory: 'This release contains a required update. You can finish your work before updating.',
    belowSupported: 'Your current version is below the supported version. Update when available.',
    progressLabel: 'Download progress',
    version: (version, build) => (build == null ? version : `${version} · build ${build}`),
    progress: (done, total) => `${done} of ${total}`,
    indicator: {
      available: 'Update available',
      ready: 'Update ready to install',
      queued: 'Update queued',
    },
  },
  fa: {
    heading: 'به‌روزرسانی‌ها',
    check: {
      idle: 'بررسی کنید که نسخهٔ جدیدتری برای این نصب منتشر شده است یا نه.',
      checking: 'در حال بررسی به‌روزرسانی‌ها…',
      up_to_date: 'این نصب به‌روز است.',
      no_release: 'هنوز نسخه‌ای برای این نصب منتشر نشده است.',
      available: 'نسخهٔ جدیدتری در دسترس است.',
    },
    transfer: {
      downloading: 'در حال دانلود به‌روزرسانی…',
      verifying: 'در حال تأیید فایل دانلودشده…',
      ready: 'فایل دانلودشده تأیید شد. نصب هنوز انجام نشده است.',
      queued: 'نصب در صف است. کارتان را ذخیره کنید، سپس Quorvane را ببندید و دوباره باز کنید.',
      healthy: 'برنامهٔ به‌روزشده با موفقیت اجرا شد.',
      rolled_back: 'به‌روزرسانی در بررسی‌های هنگام اجرا رد شد. برنامهٔ قبلی بازگردانده شد.',
      canceled: 'دانلود لغو شد. برنامهٔ نصب‌شدهٔ شما تغییری نکرده است.',
    },
    errors: {
      unsupported_in_web_preview: 'به‌روزرسانی فقط در برنامهٔ دسکتاپ در دسترس است.',
      installed_metadata_missing: 'اطلاعات نسخهٔ این نصب موجود نیست. برای دریافت یک نسخهٔ تأییدشده با پشتیبانی تماس بگیرید.',
      trust_not_configured: 'به‌روزرسانی امن هنوز برای این نسخه فعال نشده است. بعداً دوباره بررسی کنید.',
      automatic_install_unavailable: 'نصب خودکار هنوز برای این بسته در دسترس نیست. با پشتیبانی تماس بگیرید.',
      not_verified: 'درستی این به‌روزرسانی تأیید نشد. بعداً دوباره تلاش کنید یا با پشتیبانی تماس بگیرید.',
      offline: 'اتصال برقرار نشد. اتصال اینترنت خود را بررسی کنید و دوباره تلاش کنید.',
      timeout: 'مهلت اتصال به پایان رسید. لطفاً دوباره تلاش کنید.',
      rate_limited: 'لطفاً پیش از بررسی دوباره کمی صبر کنید.',
      cannot_request: 'این نصب نمی‌تواند به‌روزرسانی درخواست کند. با پشتیبانی تماس بگیرید.',
      disk_error: 'ذخیرهٔ به‌روزرسانی ممکن نشد. فضای خالی دیسک را بررسی کنید و دوباره تلاش کنید.',
      busy: 'به‌روزرسانی دیگری در حال انجام است.',
      recovery_required: 'به‌روزرسانی کامل نشد. همین برنامهٔ فعلی را نگه دارید و با پشتیبانی تماس بگیرید.',
      other: 'سرویس به‌روزرسانی نتوانست این درخواست را انجام دهد. بعداً دوباره تلاش کنید.',
    },
    actions: {
      check: 'بررسی به‌روزرسانی‌ها',
      begin: 'دانلود به‌روزرسانی',
      cancel: 'لغو',
      install_pending: 'نصب در اجرای بعدی',
      defer: 'بعداً',
      retry: 'تلاش دوباره',
    },
    note: 'ابتدا به‌روزرسانی دانلود و تأیید می‌شود، سپس نصب آن برای اجرای بعدی برنامه در صف قرار می‌گیرد. پیش از بستن برنامه کارتان را ذخیره کنید.',
    installed: 'نسخهٔ نصب‌شده',
    available: 'نسخهٔ در دسترس',
    published: 'تاریخ انتشار',
    size: 'حجم دانلود',
    notes: 'تازه‌ها',
    noNotes: 'یادداشتی برای این نسخه ارائه نشده است.',
    mandatory: 'این نسخه یک به‌روزرسانی ضروری است. می‌توانید پیش از به‌روزرسانی کارتان را تمام کنید.',
    belowSupported: 'نسخهٔ فعلی شما از نسخهٔ پشتیبانی‌شده پایین‌تر است. هر وقت به‌روزرسانی در دسترس بود، آن را نصب کنید.',
    progressLabel: 'پیشرفت دانلود',
    version: (version, build) => (build == null ? version : `${version} · ساخت ${build}`),
    progress: (done, total) => `${done} از ${total}`,
    indicator: {
      available: 'به‌روزرسانی در دسترس است',
      ready: 'به‌روزرسانی آمادهٔ نصب است',
      queued: 'نصب به‌روزرسانی در صف است',
    },
  },
};

// Codes that share one text.
const ERROR_GROUPS = {
  unknown_key: 'not_verified',
  verification_failed: 'not_verified',
  invalid_manifest: 'not_verified',
  native_signature_failed: 'not_verified',
  unsupported_target: 'cannot_request',
  invalid_request: 'cannot_request',
};

// The document's language decides, and the browser's when the document
// names none.
export function updateLanguage(doc = globalThis.document, nav = globalThis.navigator) {
  const language = doc?.documentElement?.lang || nav?.language || '';
  return language.toLowerCase().startsWith('fa') ? 'fa' : 'en';
}

export function updateMessages(language) {
  return MESSAGES[language] ?? MESSAGES.en;
}

export function updateErrorText(code, language = 'en') {
  const m = updateMessages(language);
  if (code === 'no_release') return m.check.no_release;
  if (code === 'canceled') return m.transfer.canceled;
  const key = ERROR_GROUPS[code] ?? code;
  return Object.hasOwn(m.errors, key) && key !== 'other' ? m.errors[key] : m.errors.other;
}

const UNITS = [
  ['gigabyte', 1024 ** 3],
  ['megabyte', 1024 ** 2],
  ['kilobyte', 1024],
];

export function formatBytes(bytes, language = 'en') {
  const locale = language === 'fa' ? 'fa' : 'en';
  for (const [unit, size] of UNITS) {
    if (bytes >= size) {
      // Persian has no short unit names of its own; the long ones read naturally.
      const unitDisplay = locale === 'fa' ? 'long' : 'short';
      return new Intl.NumberFormat(locale, { style: 'unit', unit, unitDisplay, maximumFractionDigits: 1 }).format(bytes / size);
    }
  }
  return new Intl.NumberFormat(locale, { style: 'unit', unit: 'byte', unitDisplay: 'long' }).format(bytes);
}

// The server's publication time as a date; a text that is not a time is
// shown as it came.
export function formatReleaseDate(text, language = 'en') {
  if (typeof text !== 'string' || text === '') return null;
  const time = Date.parse(text);
  if (Number.isNaN(time)) return text;
  return new Intl.DateTimeFormat(language === 'fa' ? 'fa' : 'en', { dateStyle: 'medium', timeZone: 'UTC' }).format(time);
}

const TRANSFER_RUNNING = ['downloading', 'verifying'];
// Transfers a new download may not start from; after an error "Retry" starts it.
const TRANSFER_HOLDS = ['downloading', 'verifying', 'ready', 'queued', 'error'];

const hasBuild = (value) => Number.isSafeInteger(value) && value > 0;

// The offered release can be downloaded: nothing blocks installation and its
// build is above the installed one (an installation without a build number
// cannot tell, so it is never offered one).
function releaseDownloadable(state) {
  return (
    state.check === 'available' &&
    state.release != null &&
    state.installationBlock == null &&
    hasBuild(state.identity?.build) &&
    state.release.build > state.identity.build
  );
}

// What the status-bar indicator stands for, or null when it is hidden: a
// newer release is known, or a verified download waits to be installed.
export function updateIndicator(state) {
  if (!state || state.installationBlock === WEB_PREVIEW_BLOCK) return null;
  if (state.transfer === 'ready' || state.transfer === 'queued') return state.transfer;
  if (state.check !== 'available' || !state.release) return null;
  const installed = state.identity?.build;
  return hasBuild(installed) && state.release.build <= installed ? null : 'available';
}

export function updateIndicatorText(state, language = 'en') {
  const kind = updateIndicator(state);
  return kind ? updateMessages(language).indicator[kind] : null;
}

// The panel for one state. `failure` is the last command that failed on the
// page ({action, code, revision}); it is shown until a newer state arrives.
// `inFlight` lists the actions whose command has not answered yet.
export function updatePanelModel(state, { language = 'en', failure = null, inFlight = [] } = {}) {
  const m = updateMessages(language);
  const model = {
    language: m === MESSAGES.fa ? 'fa' : 'en',
    dir: m === MESSAGES.fa ? 'rtl' : 'ltr',
    heading: m.heading,
    labels: {
      installed: m.installed,
      available: m.available,
      published: m.published,
      size: m.size,
      notes: m.notes,
      noNotes: m.noNotes,
      progress: m.progressLabel,
    },
    lines: [],
    installed: null,
    release: null,
    progress: null,
    actions: [],
    note: null,
  };
  const line = (text, tone = 'info') => {
    if (text && !model.lines.some((l) => l.text === text)) model.lines.push({ text, tone });
  };
  const shownFailure = failure && (!state || failure.revision == null || state.revision <= failure.revision) ? failure : null;

  if (state?.installationBlock === WEB_PREVIEW_BLOCK) {
    line(m.errors.unsupported_in_web_preview);
    return model;
  }

  if (state) {
    if (state.check === 'error') line(updateErrorText(state.error ?? 'check_failed', model.language), 'error');
    else line(m.check[state.check]);
    if (state.transfer === 'error') line(updateErrorText(state.error ?? 'check_failed', model.language), 'error');
    else if (state.transfer !== 'idle') line(m.transfer[state.transfer], state.transfer === 'rolled_back' ? 'error' : 'info');
    if (state.installationBlock) line(updateErrorText(state.installationBlock, model.language), 'warning');

    model.installed = state.identity?.version ? m.version(state.identity.version, state.identity.build ?? null) : null;
    if (state.check === 'available' && state.release) {
      const r = state.release;
      model.release = {
        version: m.version(r.version, r.build),
        published: formatReleaseDate(r.publishedAt, model.language),
        size: formatBytes(r.byteSize, model.language),
        notes: typeof r.notes === 'string' && r.notes.trim() !== '' ? r.notes : null,
        mandatory: r.mandatory ? m.mandatory : null,
        belowSupported: r.belowSupportedVersion ? m.belowSupported : null,
      };
    }
    if (state.transfer === 'downloading' && state.totalBytes != null) {
      model.progress = {
        value: state.downloadedBytes,
        max: state.totalBytes,
        text: m.progress(formatBytes(state.downloadedBytes, model.language), formatBytes(state.totalBytes, model.language)),
      };
    }
  }
  if (shownFailure) line(updateErrorText(shownFailure.code, model.language), 'error');

  const offer = (action, target = action) =>
    model.actions.push({ action, target, label: m.actions[action], disabled: inFlight.includes(target) });

  // "Retry" repeats what failed: the page's own failed command, else the
  // download that ended in an error, else the check.
  let retry = null;
  if (shownFailure) retry = shownFailure.action;
  // A failed restore blocks new downloads until recovery has run.
  else if (state?.transfer === 'error' && state.error !== 'recovery_required' && releaseDownloadable(state)) retry = 'begin';
  else if (state && (state.check === 'error' || state.transfer === 'error')) retry = 'check';

  if (retry) offer('retry', retry);
  if (state && retry !== 'check') {
    offer('check');
    if (state.check === 'checking') model.actions.at(-1).disabled = true;
  }
  if (!state) return model;
  if (releaseDownloadable(state) && !TRANSFER_HOLDS.includes(state.transfer) && retry !== 'begin') offer('begin');
  if (TRANSFER_RUNNING.includes(state.transfer)) offer('cancel');
  if (state.transfer === 'ready') {
    offer('install_pending');
    // A mandatory release may not be put off. A verified download is not
    // deferred on the native side (it refuses while a download is ready):
    // "Later" only leaves it ready and closes the dialog.
    if (!state.release?.mandatory) offer('defer', 'later');
  }
  if (model.actions.some((a) => a.target === 'begin' || a.action === 'install_pending')) model.note = m.note;
  return model;
}

// Runs the panel's commands through the update client and keeps, in `view`
// (a plain or reactive object), which are still running and the last one
// that failed. A download ended by "Cancel" is not a failure: the state
// already says it was canceled.
export function createUpdatePanelActions(client, view = { inFlight: [], failure: null }) {
  async function run(action) {
    if (view.inFlight.includes(action)) return;
    view.inFlight = [...view.inFlight, action];
    view.failure = null;
    try {
      if (action === 'read') await client.start();
      else if (action === 'check') await client.check();
      else await client.act(action);
    } catch (error) {
      const code = updateFailureCode(error);
      if (code !== 'canceled') view.failure = { action, code, revision: client.state?.revision ?? null };
    } finally {
      view.inFlight = view.inFlight.filter((a) => a !== action);
    }
  }
  return { view, run };
}
