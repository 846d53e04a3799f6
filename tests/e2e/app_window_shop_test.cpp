// The application's window signed in to the fake platform: the page is
// driven as a user would (the sign-in button, the shop switcher, the activity
// rail), a stand-in browser follows the authorize page's redirect to the
// loopback callback, the page's own launch sync mirrors the catalog, and the
// Products view lists what was mirrored; a product opened from the list shows
// its stored workspace in the workbench and its statistics as a chart.
// Images come through the media cache, whose hosts the fake platform serves
// on loopback, and show from the cached files through the asset protocol.
// Snapshots of the window are kept as PNGs in $QV_TEST_OUTPUT when that is
// set.
//
// Runs under run_with_display.sh and scripts/with-secret-service; signs in
// through the fixed loopback callback port.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/app_window_fixture.h"
#include "support/fake_platform.h"
#include "support/fake_platform_control.h"
#include "support/json_reading.h"
#include "core/crypto.h"
#include "core/json.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The catalog's records belong to shop 101.
constexpr std::string_view kCatalogShop = "101";
// Where the catalog's product images and the products' media copies live.
constexpr const char* kCatalogImageHost = "cdn.example.test";

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many products the mirrored catalog must list, computed by the
// fixture's own generator rather than by the code under test.
std::string expected_live_products() {
  const std::string command = fake_platform_detail::python() + " " +
                              (fs::path(QV_SOURCE_DIR) / "tests/fixtures/catalog_records.py").string() + " expect";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  const auto parsed = json::parse(out);
  if (!parsed) {
    ADD_FAILURE() << "catalog_records.py gave no JSON: " << out.substr(0, 200);
    return "<none>";
  }
  return text_at(*parsed, {"products", "live"});
}

// Page helpers every script below starts with: a button by its accessible
// name within a container, and a click that fails loudly when the control
// is missing or disabled.
constexpr std::string_view kPageHelpers = R"js(
  // A rail button with a badge is named "<view>, <count> ..." as well.
  const named = (scope, name) => [...document.querySelectorAll(scope + ' button')].find(b => {
      const label = (b.getAttribute('aria-label') || b.textContent).trim();
      return label === name || label.startsWith(name + ', ');
  }) || null;
  const click = (scope, name) => {
    const button = named(scope, name);
    if (!button) return 'no button "' + name + '" in ' + scope;
    if (button.disabled) return 'button "' + name + '" is disabled';
    button.click();
    return 'clicked';
  };
  const visibleHeadings = () => [...document.querySelectorAll('main#qv-workspace h1')]
      .filter(h => h.checkVisibility()).map(h => h.textContent.replace(/\s+/g, ' ').trim()).join(' | ');
  const snapshotOf = shopId => window.__QUORVANE_IPC__.invoke('get_sync_snapshot',
      {request: {accountId: '42', shopId}});
  // How the cached images of `entries` ({key, address, holder}: the
  // .qv-cached-image element of a record whose image is `address`) are
  // drawn; undefined while one is not drawn yet or one on screen is still
  // on its way. One without an address keeps its placeholder and has no
  // <img>; one on screen shows its file through the asset protocol, loaded;
  // one off screen may still wait. `loaded` names the file behind each
  // shown image.
  const imageReport = entries => {
    const problems = [];
    const loaded = [];
    for (const {key, address, holder} of entries) {
      if (!holder) return undefined;
      const state = holder.dataset.imageState;
      const img = holder.querySelector('img');
      const shown = holder.classList.contains('qv-cached-image--loaded');
      const box = holder.getBoundingClientRect();
      const hit = box.width > 0 && box.height > 0
          ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
      const onScreen = hit !== null && holder.contains(hit);
      if (!address) {
        if (state !== 'none' || img || shown) problems.push(key + ': no address, but ' + state);
        continue;
      }
      if (state === 'waiting' && !onScreen) continue;
      if (state === 'waiting' || state === 'resolving') return undefined;
      if (state !== 'ready' || !img) {
        // Without a reason, the resolved file did not load.
        problems.push(key + ': ' + state + ' (' + (holder.title || 'the file did not load') + ')');
        continue;
      }
      if (!img.complete || (img.naturalWidth > 0 && !shown)) return undefined;
      if (img.naturalWidth === 0) {
        problems.push(key + ': ' + img.src + ' did not load');
        continue;
      }
      if (!img.src.startsWith('asset://localhost/')) {
        problems.push(key + ': shown from ' + img.src);
        continue;
      }
      loaded.push({key, address, onScreen,
                   path: decodeURIComponent(img.src.slice('asset://localhost/'.length))});
    }
    return {problems, loaded};
  };
  // The image of each row of the product list, with the address the stored
  // product names.
  const rowImages = () => [...document.querySelectorAll('table[aria-label="Products"] tbody tr')].map(row => ({
    key: 'row ' + row.dataset.recordId,
    address: window.__stored.items.find(p => String(p.id) === row.dataset.recordId)?.imageUrl ?? null,
    holder: row.querySelector('.qv-cached-image'),
  }));
)js";

class AppWindowShopTest : public AppWindowFixture {
 protected:
  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (trusting the fake platform's CA)";
#else
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs a Secret Service (run under scripts/with-secret-service)";
    }
    AppWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    auto started = FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    ASSERT_TRUE(control_.connect(*platform_));
    write_browser();
    // The catalog's images and the platform's own media hosts are served by
    // the fake as well, so the screens' images come through the media cache.
    app::ServiceOptions options{.origins = {platform_->origin(), platform_->origin()},
                                .ca_file = platform_->ca_file(),
                                .data_home = {},
                                .opener_command = browser_.string()};
    for (const char* host : {kCatalogImageHost, "storage.quorvane.com", "www.quorvane.com"}) {
      options.media_routes.emplace_back(host, platform_->port());
    }
    build_app(std::move(options));
#endif
  }

  // The browser: notes each address it is asked to open, visits it (the
  // authorize page, whose redirect leads to the loopback callback) and notes
  // how that ended.
  void write_browser() {
    const fs::path folder = temp_.path() / "browser";
    fs::create_directories(folder);
    browser_log_ = folder / "log";
    browser_ = folder / "browser.py";
    std::ofstream script(browser_);
    script << "#!/usr/bin/env python3\n"
              "import ssl, sys, urllib.error, urllib.request\n"
              "log = open(" << std::quoted(browser_log_.string()) << ", 'a')\n"
              "log.write('open ' + sys.argv[1] + '\\n')\n"
              "log.flush()\n"
              "context = ssl.create_default_context(cafile=" << std::quoted(platform_->ca_file().string()) << ")\n"
              "# Loopback only: no proxy from the environment.\n"
              "opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),\n"
              "                                     urllib.request.HTTPSHandler(context=context))\n"
              "try:\n"
              "    answer = opener.open(sys.argv[1], timeout=30)\n"
              "    answer.read()\n"
              "    log.write('status %d\\n' % answer.status)\n"
              "except urllib.error.HTTPError as error:\n"
              "    log.write('status %d\\n' % error.code)\n"
              "except Exception as error:\n"
              "    log.write('failed %r\\n' % error)\n";
    script.close();
    fs::permissions(browser_, fs::perms::owner_all);
  }

  // Evaluates kPageHelpers followed by `script`.
  std::string act(const std::string& script) { return page(std::string(kPageHelpers) + script); }
  std::expected<std::string, std::string> wait_until(const std::string& script, int seconds = 60) {
    return wait_for(std::string(kPageHelpers) + script, "main", seconds);
  }

  // Waits until the shop's last run has ended; its status.
  std::string wait_for_run_end(std::string_view shop, int seconds = 90) {
    auto ended = wait_until("const s = await snapshotOf(" + js_string(std::string(shop)) + ");"
                            "if (!s || s.activeRun || !s.lastRun) return undefined;"
                            "return {status: s.lastRun.status, trigger: s.lastRun.trigger,"
                            "        error: s.lastRun.errorCode ?? null};",
                            seconds);
    EXPECT_TRUE(ended) << "shop " << shop << ": " << ended.error();
    return ended.value_or("<no run ended>");
  }

  // Serves North alone, with `shop_record` as its shop record and `extra`
  // (further members of the fake's sync data, each after a comma; or
  // empty), signs in and waits for the launch sync; `run_end` is the run's
  // end as wait_for_run_end gives it. Call it in ASSERT_NO_FATAL_FAILURE.
  void sign_in_to_north_only(std::string_view shop_record, std::string_view extra, std::string& run_end) {
    control_.call(http::Method::Post, "/__test/shops",
                  R"({"shops":[{"id":"101","name":"north","title":"North","currency":"EUR"}]})");
    control_.call(http::Method::Post, "/__test/sync/data",
                  R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                      R"(],"records":{"shop":[)" + std::string(shop_record) + "]}" + std::string(extra) + "}");
    ASSERT_FALSE(HasFailure()) << "the fake platform refused its data";
    ASSERT_EQ(start_and_wait_for_sign_in(), R"({"heading":"Sign in to Quorvane","authState":"signed-out"})");
    ASSERT_EQ(act("return click('.qv-signin__actions', 'Sign in with Quorvane');"), R"("clicked")");
    const auto signed_in = wait_until(
        "const state = document.querySelector('#qv-root')?.getAttribute('data-auth-state');"
        "return state === 'signed-in' || state === 'error' ? state : undefined;");
    ASSERT_EQ(signed_in.value_or(signed_in.error()), R"("signed-in")") << "browser: " << read_text(browser_log_);
    run_end = wait_for_run_end(kCatalogShop, 120);
  }

  // Signs in, picks North, waits for its launch sync and opens the Products
  // list; `total` is how many products the native side stores for North,
  // and the page keeps its first stored page in window.__stored.
  void open_products_of_north(std::string& total) {
    // Two shops: the catalog belongs to the second, so the merchant has to
    // pick it; the first has nothing but its shop record.
    control_.call(http::Method::Post, "/__test/shops",
                  R"({"shops":[{"id":"102","name":"harbour","title":"Harbour","currency":"EUR"},)"
                  R"({"id":"101","name":"north","title":"North","currency":"EUR"}]})");
    control_.call(http::Method::Post, "/__test/sync/data",
                  R"({"shop":"102","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                      R"(],"records":{"shop":[{"id":102,"name":"Harbour","title":"Harbour","updated_at":"2026-01-01T00:00:00Z"}]}})");
    control_.call(http::Method::Post, "/__test/sync/data",
                  R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                      R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"catalog":true})");
    ASSERT_FALSE(HasFailure()) << "the fake platform refused its data";

    ASSERT_EQ(start_and_wait_for_sign_in(), R"({"heading":"Sign in to Quorvane","authState":"signed-out"})");

    // Sign in through the stand-in browser.
    ASSERT_EQ(act("return click('.qv-signin__actions', 'Sign in with Quorvane');"), R"("clicked")");
    const auto signed_in = wait_until(
        "const state = document.querySelector('#qv-root')?.getAttribute('data-auth-state');"
        "return state === 'signed-in' || state === 'error' ? state : undefined;");
    ASSERT_EQ(signed_in.value_or(signed_in.error()), R"("signed-in")") << "browser: " << read_text(browser_log_);

    // The first shop opens by itself and syncs at launch; the run ends before
    // the merchant switches, so the pick starts a run of its own.
    const std::string active_shop =
        "const name = document.querySelector('[aria-label=\"Switch shop\"] .qv-shops__name')?.textContent.trim();"
        "return name && name !== 'No active shop' ? name : undefined;";
    EXPECT_EQ(wait_until(active_shop).value_or("<none>"), R"("Harbour")");
    EXPECT_EQ(wait_for_run_end("102"), R"({"status":"succeeded","trigger":"startup","error":null})");

    // Pick North in the shop switcher.
    ASSERT_EQ(act("return click('.qv-shops', 'Switch shop');"), R"("clicked")");
    const auto picked = wait_until(
        "if (!named('.qv-shops__menu', 'North')) return undefined;"
        "return click('.qv-shops__menu', 'North');");
    ASSERT_EQ(picked.value_or(picked.error()), R"("clicked")");
    EXPECT_EQ(wait_until("const name = document.querySelector('[aria-label=\"Switch shop\"] .qv-shops__name')"
                         "?.textContent.trim(); return name === 'North' ? name : undefined;")
                  .value_or("<still not North>"),
              R"("North")");
    // North was never synced: opening it starts the catalog's first mirror.
    // The catalog holds records made to be refused, so the run ends with
    // warnings, not as a failure.
    ASSERT_EQ(wait_for_run_end(kCatalogShop, 120),
              R"({"status":"partial","trigger":"startup","error":"sync_completed_with_warnings"})");

    // What the native side holds for North, first page.
    const auto stored = evaluate(
        "const answer = await window.__QUORVANE_IPC__.invoke('local_products', {request: "
        "  {expectedAccountId: '42', shopId: '101', limit: 200, offset: 0}});"
        "window.__stored = answer;"
        "return {total: answer.total, first: answer.items.length};");
    ASSERT_TRUE(stored) << stored.error();
    const auto stored_counts = json::parse(*stored);
    ASSERT_TRUE(stored_counts) << *stored;
    total = text_at(*stored_counts, {"total"});
    EXPECT_EQ(total, expected_live_products()) << "products mirrored";

    // Open Products from the activity rail, then its list.
    ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', 'Products');"), R"("clicked")");
    EXPECT_EQ(wait_until("return visibleHeadings() === 'Products' ? visibleHeadings() : undefined;")
                  .value_or("<not shown>"),
              R"("Products")");
    ASSERT_EQ(act("return click('nav[aria-label=\"Sections\"]', 'Products');"), R"("clicked")");
    const auto count = wait_until(
        "const text = document.querySelector('main#qv-workspace .qv-view__count')?.textContent.trim();"
        "return text === " + js_string(total + " products") + " ? text : undefined;");
    EXPECT_EQ(count.value_or(count.error()), "\"" + total + " products\"");
  }

  // Lets the page paint, then keeps a PNG of the window as `name` in
  // $QV_TEST_OUTPUT (when set); the snapshot must show more than a
  // background.
  void keep_snapshot(const std::string& name) {
    EXPECT_EQ(page("await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));"
                   "return true;"),
              "true");
    const auto shot = snapshot_png();
    ASSERT_TRUE(shot) << name << ": " << shot.error();
    if (const char* folder = std::getenv("QV_TEST_OUTPUT"); folder != nullptr && *folder != '\0') {
      fs::create_directories(folder);
      std::ofstream(fs::path(folder) / name, std::ios::binary) << *shot;
    }
    EXPECT_TRUE(png_is_not_blank(*shot)) << name;
  }

  // Waits until the cached images of `entries` (a script giving
  // imageReport's entries) are drawn; imageReport's answer, or a null value
  // and a failed check naming each image's state when they never settle.
  json::Value drawn_images(const std::string& entries, int seconds = 60) {
    auto report = wait_until("return imageReport(" + entries + ");", seconds);
    if (!report) {
      ADD_FAILURE() << report.error() << "; states: "
                    << act("return (" + entries + ").map(e => e.key + ' ' + (e.holder ? e.holder.dataset.imageState"
                           " : 'not drawn'));");
      return {};
    }
    return parsed(*report);
  }

  // Checks that `path`, the file the page showed for `address`, is a media
  // object: a regular file below the data home's media objects, in the
  // folder named by the first two digits of the content hash that names it,
  // with `extension` (which the bytes decide, not the address).
  void expect_media_object(const std::string& address, const std::string& path, std::string_view extension) {
    SCOPED_TRACE(address);
    ASSERT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << path;
    EXPECT_GT(fs::file_size(path), 0u) << path;
    const fs::path relative = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(media_objects_));
    const std::vector<fs::path> parts(relative.begin(), relative.end());
    ASSERT_EQ(parts.size(), 2u) << path << " is not an object below " << media_objects_;
    const std::string stem = parts[1].stem().string();
    EXPECT_EQ(stem.size(), 64u) << path;
    EXPECT_EQ(stem.find_first_not_of("0123456789abcdef"), std::string::npos) << path;
    EXPECT_EQ(parts[0].string(), stem.substr(0, 2)) << path;
    EXPECT_EQ(parts[1].extension().string(), extension) << path;
  }

  // How often the fake platform was asked for each media address.
  json::Value media_fetches() {
    const json::Value calls = control_.call(http::Method::Get, "/__test/media/calls");
    const json::Value* urls = calls.find("urls");
    EXPECT_TRUE(urls != nullptr && urls->is_object()) << json::write_canonical(calls);
    return urls != nullptr ? *urls : json::Value();
  }

  std::unique_ptr<FakePlatform> platform_;
  PlatformControl control_;
  fs::path browser_;
  fs::path browser_log_;
};

TEST_F(AppWindowShopTest, SignedInWindowListsTheMirroredProductsOfThePickedShop) {
  std::string total;
  ASSERT_NO_FATAL_FAILURE(open_products_of_north(total));

  // The rows shown are the first products of the stored list, in its order,
  // each with its title; a product with a price shows it, one without shows
  // the dash.
  const std::string rows = act(R"js(
    const table = document.querySelector('table[aria-label="Products"]');
    if (!table) return 'no product table';
    const heads = [...table.querySelectorAll('thead th')].map(th => th.textContent.trim());
    const titleAt = heads.indexOf('Product');
    const priceAt = heads.indexOf('Price');
    const shown = [...table.querySelectorAll('tbody tr')];
    const wrong = [];
    let priced = 0;
    shown.forEach((row, i) => {
      const item = window.__stored.items[i];
      const cells = [...row.querySelectorAll('td')].map(td => td.textContent.trim());
      if (!item || row.dataset.recordId !== String(item.id)) {
        wrong.push(i + ': id ' + row.dataset.recordId);
        return;
      }
      if (cells[titleAt] !== (item.title ?? '#' + item.id)) wrong.push(i + ': title ' + cells[titleAt].slice(0, 40));
      const hasPrice = typeof item.price === 'number';
      if (hasPrice && !/\d/.test(cells[priceAt])) wrong.push(i + ': price ' + cells[priceAt]);
      if (!hasPrice && cells[priceAt] !== '—') wrong.push(i + ': no price but ' + cells[priceAt]);
      if (hasPrice) ++priced;
    });
    return {rows: shown.length > 0, priced: priced > 0, wrong};
  )js");
  EXPECT_EQ(rows, R"({"rows":true,"priced":true,"wrong":[]})");

  keep_snapshot("products.png");
}

// The workbench tabs walked below and the stored sections each draws (the
// overview lists every section of the workspace).
struct WorkbenchTab {
  std::string_view id;
  std::string_view label;
  std::string_view sections;  // sorted JSON list of data-section keys
};
constexpr WorkbenchTab kWorkbenchTabs[] = {
    {"overview", "Overview",
     R"(["articles","crossSells","extraPrices","images","membershipContents","ratings","subscriptionPrices",)"
     R"("videos","virtualInventory"])"},
    {"content", "Content", R"(["articles"])"},
    {"pricing", "Pricing", R"(["extraPrices","subscriptionPrices"])"},
    {"media", "Media", R"(["images","videos"])"},
    {"analytics", "Analytics", "[]"},
};

TEST_F(AppWindowShopTest, WorkbenchDrawsTheStoredWorkspaceOfASyncedProduct) {
  std::string total;
  ASSERT_NO_FATAL_FAILURE(open_products_of_north(total));

  // A shown product with views in its statistics of the last weeks, so
  // that the analytics tab has a line to draw and a total to show.
  const auto chosen = wait_until(R"js(
    const ids = [...document.querySelectorAll('table[aria-label="Products"] tbody tr')].map(r => r.dataset.recordId);
    if (ids.length === 0) return undefined;
    const to = new Date(Date.now() + 3600e3);
    const from = new Date(to.getTime() - 29 * 86400e3);
    for (const id of ids) {
      const answer = await window.__QUORVANE_IPC__.invoke('local_product_data_range', {request: {
          expectedAccountId: '42', shopId: '101', productId: id,
          from: from.toISOString(), to: to.toISOString(), limit: 512, offset: 0}});
      const views = answer.items.reduce((sum, item) => sum + (Number.isFinite(item.views) ? item.views : 0), 0);
      if (views > 0) {
        window.__chosenViews = views;
        return {id};
      }
    }
    return {none: ids.length + ' shown products, none with views in their statistics'};
  )js");
  ASSERT_TRUE(chosen) << chosen.error();
  const auto chosen_json = json::parse(*chosen);
  ASSERT_TRUE(chosen_json) << *chosen;
  const std::string id = text_at(*chosen_json, {"id"});
  ASSERT_FALSE(id.empty()) << *chosen;

  // What the native side stores for that product, read as each section
  // should be shown: a ready section without items is empty.
  const auto stored = evaluate(R"js(
    const answer = await window.__QUORVANE_IPC__.invoke('local_product_workspace', {request: {
        expectedAccountId: '42', shopId: '101', productId: )js" + js_string(id) + R"js(}});
    if (!answer.workspace) return {workspace: null};
    window.__expectedStates = {};
    for (const [key, section] of Object.entries(answer.workspace)) {
      if (!section || typeof section !== 'object' || !('state' in section)) continue;
      window.__expectedStates[key] = section.state !== 'ready' ? section.state
          : (section.items.length > 0 ? 'ready' : 'empty');
    }
    const known = ['ready', 'empty', 'unsynced', 'forbidden', 'error'];
    return {states: window.__expectedStates,
            unknown: Object.values(window.__expectedStates).filter(s => !known.includes(s))};
  )js");
  ASSERT_TRUE(stored) << stored.error();
  const auto stored_json = json::parse(*stored);
  ASSERT_TRUE(stored_json) << *stored;
  ASSERT_EQ(text_at(*stored_json, {"unknown"}), "[]") << *stored;

  // Warnings the page writes (a chart that cannot be drawn says why only
  // there) are kept for the failure messages below.
  ASSERT_EQ(page("if (!window.__pageWarnings) {"
                 "  window.__pageWarnings = [];"
                 "  const warn = console.warn.bind(console);"
                 "  console.warn = (...parts) => {"
                 "    window.__pageWarnings.push(parts.map(p => p?.stack ? String(p) + ' at ' + p.stack : String(p)).join(' '));"
                 "    warn(...parts);"
                 "  };"
                 "}"
                 "return true;"),
            "true");

  // Select the row, then open the workbench from the inspector.
  ASSERT_EQ(act("const row = document.querySelector('table[aria-label=\"Products\"] tr[data-record-id=\"' + " +
                js_string(id) + " + '\"]');"
                "if (!row) return 'no row'; row.click(); return 'clicked';"),
            R"("clicked")");
  const auto opened_inspector = wait_until(
      "if (!named('aside[aria-label=\"Inspector\"]', 'Open workbench')) return undefined;"
      "return click('aside[aria-label=\"Inspector\"]', 'Open workbench');");
  ASSERT_EQ(opened_inspector.value_or(opened_inspector.error()), R"("clicked")");
  const auto opened = wait_until(
      "const bench = document.querySelector('.qv-workbench[data-product-id=\"' + " + js_string(id) + " + '\"]');"
      "if (!bench) return undefined;"
      "const item = window.__stored.items.find(p => String(p.id) === " + js_string(id) + ");"
      "return bench.querySelector('.qv-workbench__title h2')?.textContent.trim() === (item?.title ?? 'Product ' + "
      + js_string(id) + ") ? 'titled' : 'title ' + bench.querySelector('.qv-workbench__title h2')?.textContent;");
  ASSERT_EQ(opened.value_or(opened.error()), R"("titled")");

  for (const WorkbenchTab& tab : kWorkbenchTabs) {
    SCOPED_TRACE(tab.id);
    const std::string id_js = js_string(std::string(tab.id));
    ASSERT_EQ(act("return click('.qv-workbench [role=\"tablist\"]', " + js_string(std::string(tab.label)) + ");"),
              R"("clicked")");
    // Settled: this tab's panel, the workspace read (no section left
    // unavailable) and no read still under way.
    const auto settled = wait_until(
        "const panel = document.querySelector('.qv-workbench [role=\"tabpanel\"]');"
        "if (!panel || panel.dataset.panel !== " + id_js + ") return undefined;"
        "const states = [...panel.querySelectorAll('[data-section-state], [data-overview-section]')]"
        "    .map(e => e.dataset.sectionState ?? e.dataset.state);"
        "if (states.includes('unavailable') || /Reading the stored/.test(panel.innerText)) return undefined;"
        "return true;",
        30);
    EXPECT_TRUE(settled) << settled.error();

    // The sections drawn, each in the state its stored section calls for;
    // no read failed and no internal code reached the text.
    const std::string drawn = act(R"js(
      const panel = document.querySelector('.qv-workbench [role="tabpanel"]');
      const expected = window.__expectedStates;
      const shown = [...panel.querySelectorAll('[data-section][data-section-state], [data-overview-section]')]
          .map(e => [e.dataset.section ?? e.dataset.overviewSection, e.dataset.sectionState ?? e.dataset.state]);
      return {
        sections: shown.map(([key]) => key).sort(),
        mismatched: shown.filter(([key, state]) => expected[key] !== state)
            .map(([key, state]) => key + ' drawn ' + state + ', stored ' + expected[key]),
        codes: panel.innerText.match(/\b[a-z]+(?:_[a-z0-9]+)+\b/g) ?? [],
        alerts: [...document.querySelectorAll('.qv-workbench [role="alert"]')].map(a => a.textContent.trim()),
      };
    )js");
    EXPECT_EQ(drawn, R"({"sections":)" + std::string(tab.sections) + R"(,"mismatched":[],"codes":[],"alerts":[]})")
        << "stored for product " << id << ": " << *stored;

    if (tab.id == "overview") keep_snapshot("workbench-overview.png");
  }

  // The analytics tab shows the period's totals (all the stored statistics
  // fall within it)...
  // The totals come with the statistics read, which may end after the
  // tab's sections have settled.
  const auto totals = wait_until(R"js(
    const panel = document.querySelector('.qv-workbench [role="tabpanel"][data-panel="analytics"]');
    const views = [...(panel?.querySelectorAll('.qv-workbench__totals > div') ?? [])]
        .find(d => d.querySelector('dt')?.textContent.trim() === 'Views')?.querySelector('dd')?.textContent;
    if (views === undefined) return undefined;
    return views.replace(/\D/g, '') === String(window.__chosenViews) ? 'stored' : views + ' views';
  )js",
                                 20);
  EXPECT_EQ(totals.value_or(totals.error()), R"("stored")");
  // ...and draws the statistics with a chart library it loads on demand.
  const auto chart = wait_until(R"js(
    const panel = document.querySelector('.qv-workbench [role="tabpanel"][data-panel="analytics"]');
    if (!panel) return 'not on analytics';
    const empty = panel.querySelector('[data-analytics-empty]');
    if (empty) return 'empty: ' + empty.textContent.trim();
    const failed = panel.querySelector('.qv-workbench-chart [role="status"]');
    if (failed) return 'failed: ' + failed.textContent.trim() + ' ' + window.__pageWarnings.join(' | ');
    const surface = panel.querySelector('[data-chart] svg, [data-chart] canvas');
    if (!surface) return undefined;
    const box = surface.getBoundingClientRect();
    const marks = surface.localName === 'svg' ? surface.querySelectorAll('path').length : 1;
    return box.width > 0 && box.height > 0 && marks > 0 ? 'drawn' : undefined;
  )js",
                                60);
  EXPECT_EQ(chart.value_or(chart.error()), R"("drawn")");
  keep_snapshot("workbench-analytics.png");
}

// The product screens in the real window show their images from the media
// cache: the list's thumbnails, the inspector's and the workbench's cover
// and the gallery of the media copy the workbench's Media tab refreshes.
// Each is a file below the data home's media objects, shown through the
// asset protocol and fetched from the fake platform once, however often it
// is shown.
TEST_F(AppWindowShopTest, ProductScreensShowTheirImagesFromTheMediaCache) {
  std::string total;
  ASSERT_NO_FATAL_FAILURE(open_products_of_north(total));

  // What the page showed so far: address -> file.
  std::map<std::string, std::string> shown;
  const auto take_loaded = [&](const json::Value& report, std::string_view extension) {
    const json::Value* loaded = report.find("loaded");
    if (loaded == nullptr || !loaded->is_array()) {
      ADD_FAILURE() << "no images loaded: " << json::write_canonical(report);
      return std::vector<std::pair<std::string, std::string>>{};
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const json::Value& image : loaded->as_array()) {
      const std::string address = text_at(image, {"address"});
      const std::string path = text_at(image, {"path"});
      expect_media_object(address, path, extension);
      // One address is one file wherever it is shown.
      const auto [at, added] = shown.emplace(address, path);
      EXPECT_EQ(at->second, path) << text_at(image, {"key"}) << " shows " << address << " from another file";
      out.emplace_back(text_at(image, {"key"}), address);
    }
    return out;
  };

  // The list: every thumbnail on screen loaded from its file; a product
  // without an image keeps the placeholder.
  const json::Value rows = drawn_images("rowImages()");
  ASSERT_EQ(text_at(rows, {"problems"}), "[]") << json::write_canonical(rows);
  const auto row_images = take_loaded(rows, ".png");
  ASSERT_FALSE(row_images.empty()) << "no thumbnail loaded: " << json::write_canonical(rows);
  for (const auto& [key, address] : row_images) {
    EXPECT_TRUE(address.starts_with(std::string("https://") + kCatalogImageHost + "/")) << key << ": " << address;
  }
  keep_snapshot("products-images.png");

  // A product whose thumbnail is shown; its inspector's cover is the same
  // file.
  const std::string id = row_images.front().first.substr(std::string_view("row ").size());
  const std::string cover_address = row_images.front().second;
  const std::string cover_entry = "[{key: 'cover', address: " + js_string(cover_address) + ", holder: ";
  ASSERT_EQ(act("const row = document.querySelector('table[aria-label=\"Products\"] tr[data-record-id=\"' + " +
                js_string(id) + " + '\"]');"
                "if (!row) return 'no row'; row.click(); return 'clicked';"),
            R"("clicked")");
  const json::Value inspector_cover =
      drawn_images(cover_entry + "document.querySelector('aside[aria-label=\"Inspector\"] .qv-product-cover')}]");
  EXPECT_EQ(text_at(inspector_cover, {"problems"}), "[]");
  EXPECT_EQ(take_loaded(inspector_cover, ".png").size(), 1u) << json::write_canonical(inspector_cover);

  // The workbench: its cover again, and a Media tab with no copy yet.
  const auto opened_inspector = wait_until(
      "if (!named('aside[aria-label=\"Inspector\"]', 'Open workbench')) return undefined;"
      "return click('aside[aria-label=\"Inspector\"]', 'Open workbench');");
  ASSERT_EQ(opened_inspector.value_or(opened_inspector.error()), R"("clicked")");
  const json::Value workbench_cover =
      drawn_images(cover_entry + "document.querySelector('.qv-workbench[data-product-id=\"' + " + js_string(id) +
                   " + '\"] .qv-workbench__cover')}]");
  EXPECT_EQ(text_at(workbench_cover, {"problems"}), "[]");
  EXPECT_EQ(take_loaded(workbench_cover, ".png").size(), 1u) << json::write_canonical(workbench_cover);

  const std::string media_panel = "const panel = document.querySelector('.qv-workbench [role=\"tabpanel\"]');"
                                  "if (!panel || panel.dataset.panel !== 'media') return undefined;"
                                  "const copy = panel.querySelector('[data-section=\"media-copy\"]');";
  ASSERT_EQ(act("return click('.qv-workbench [role=\"tablist\"]', 'Media');"), R"("clicked")");
  const auto unrefreshed = wait_until(
      media_panel + "const refreshed = copy?.querySelector('[data-media-refreshed]')?.textContent.trim();"
                    "if (!refreshed || /Reading the stored/.test(copy.innerText)) return undefined;"
                    "return {refreshed, images: copy.querySelectorAll('li[data-image-id]').length};");
  EXPECT_EQ(unrefreshed.value_or(unrefreshed.error()), R"({"refreshed":"Never refreshed on this device","images":0})");

  // Refresh media pulls the copy and the gallery shows it.
  ASSERT_EQ(act(media_panel + "const button = copy.querySelector('[data-refresh-media]');"
                              "if (!button || button.disabled) return 'no refresh button';"
                              "button.click(); return 'clicked';"),
            R"("clicked")");
  const auto refreshed = wait_until(
      media_panel + "const button = copy.querySelector('[data-refresh-media]');"
                    "const alerts = [...copy.querySelectorAll('[role=\"alert\"]')].map(a => a.textContent.trim());"
                    "if (alerts.length > 0) return {alerts};"
                    "if (button.disabled || !/^Refreshed/.test(copy.querySelector('[data-media-refreshed]')"
                    "    ?.textContent.trim() ?? '')) return undefined;"
                    "window.__copy = await window.__QUORVANE_IPC__.invoke('local_product_media', {request: "
                    "  {expectedAccountId: '42', shopId: '101', productId: " + js_string(id) + "}});"
                    "const stored = window.__copy.images.map(i => String(i.id));"
                    "const drawn = [...copy.querySelectorAll('li[data-image-id]')].map(li => li.dataset.imageId);"
                    "return {some: stored.length > 0, same: JSON.stringify(stored) === JSON.stringify(drawn)};",
      90);
  ASSERT_EQ(refreshed.value_or(refreshed.error()), R"({"some":true,"same":true})");

  // Every gallery image loaded from its file.
  const std::string gallery =
      "[...document.querySelectorAll('[data-section=\"media-copy\"] li[data-image-id]')].map(li => ({"
      "  key: 'image ' + li.dataset.imageId,"
      "  address: window.__copy.images.find(i => String(i.id) === li.dataset.imageId)?.path ?? null,"
      "  holder: li.querySelector('.qv-cached-image')}))";
  const json::Value drawn = drawn_images(gallery);
  ASSERT_EQ(text_at(drawn, {"problems"}), "[]") << json::write_canonical(drawn);
  const auto gallery_images = take_loaded(drawn, ".jpg");
  const auto stored_images = json::parse(act("return window.__copy.images.map(i => i.path);"));
  ASSERT_TRUE(stored_images && stored_images->is_array());
  EXPECT_EQ(gallery_images.size(), stored_images->as_array().size()) << json::write_canonical(drawn);
  keep_snapshot("workbench-media.png");

  // Each address shown was fetched once, and the native side answers it
  // from the cache now, with the file the page showed.
  {
    const json::Value fetched = media_fetches();
    for (const auto& [address, path] : shown) EXPECT_EQ(text_at(fetched, {address}), "1") << address;
  }
  std::string addresses = "[";
  for (const auto& [address, path] : shown) addresses += (addresses.size() > 1 ? "," : "") + js_string(address);
  addresses += "]";
  const auto answers = evaluate(
      "const answers = {};"
      "for (const address of " + addresses + ") {"
      "  answers[address] = await window.__QUORVANE_IPC__.invoke('media_cache_resolve',"
      "      {request: {sourceUrl: address}}).catch(e => ({error: e?.code ?? String(e)}));"
      "}"
      "return answers;");
  ASSERT_TRUE(answers) << answers.error();
  const json::Value answered = parsed(*answers);
  for (const auto& [address, path] : shown) {
    SCOPED_TRACE(address);
    const json::Value* answer = answered.find(address);
    ASSERT_TRUE(answer != nullptr && answer->is_object()) << *answers;
    std::vector<std::string> names;
    for (const auto& [name, value] : answer->as_object()) names.emplace_back(name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"byteLength", "cacheHit", "mediaType", "path"}))
        << json::write_canonical(*answer);
    EXPECT_EQ(text_at(*answer, {"cacheHit"}), "true");
    EXPECT_EQ(text_at(*answer, {"path"}), path);
    EXPECT_EQ(text_at(*answer, {"mediaType"}), path.ends_with(".png") ? "image/png" : "image/jpeg");
    std::error_code error;
    EXPECT_EQ(text_at(*answer, {"byteLength"}), std::to_string(fs::file_size(path, error)));
  }

  // Another visit of the tab draws the gallery anew from the same files,
  // without asking the platform again.
  ASSERT_EQ(act("return click('.qv-workbench [role=\"tablist\"]', 'Overview');"), R"("clicked")");
  EXPECT_EQ(wait_until("const panel = document.querySelector('.qv-workbench [role=\"tabpanel\"]');"
                       "return panel?.dataset.panel === 'overview' ? 'overview' : undefined;")
                .value_or("<not shown>"),
            R"("overview")");
  ASSERT_EQ(act("return click('.qv-workbench [role=\"tablist\"]', 'Media');"), R"("clicked")");
  const auto redrawn = wait_until(
      media_panel + "const drawn = [...copy.querySelectorAll('li[data-image-id]')].map(li => li.dataset.imageId);"
                    "return drawn.length > 0 ? drawn.join(',') : undefined;");
  EXPECT_EQ(redrawn.value_or(redrawn.error()), act("return window.__copy.images.map(i => String(i.id)).join(',');"))
      << "the gallery drawn again";
  const json::Value again = drawn_images(gallery);
  EXPECT_EQ(text_at(again, {"problems"}), "[]") << json::write_canonical(again);
  EXPECT_EQ(take_loaded(again, ".jpg").size(), gallery_images.size()) << json::write_canonical(again);

  // The platform was asked for no address twice, and the objects are what
  // it sent: one file for each address, no download left unfinished.
  const json::Value fetched = media_fetches();
  ASSERT_TRUE(fetched.is_object());
  for (const auto& [address, count] : fetched.as_object()) {
    EXPECT_EQ(text_at(count, {}), "1") << address;
  }
  std::size_t objects = 0;
  for (const auto& entry : fs::recursive_directory_iterator(media_objects_)) objects += entry.is_regular_file();
  EXPECT_EQ(objects, fetched.as_object().size());
  std::size_t unfinished = 0;
  if (const fs::path tmp = media_objects_.parent_path() / "tmp"; fs::exists(tmp)) {
    for (const auto& entry : fs::directory_iterator(tmp)) unfinished += entry.is_regular_file();
  }
  EXPECT_EQ(unfinished, 0u);
}

// The Content view in the real window over a shop whose content was
// mirrored at launch: the landing pages and the blog articles the native
// side stores, each list in its stored order.
TEST_F(AppWindowShopTest, ContentViewListsTheMirroredPagesAndBlogArticles) {
  control_.call(http::Method::Post, "/__test/shops",
                R"({"shops":[{"id":"101","name":"north","title":"North","currency":"EUR"}]})");
  control_.call(http::Method::Post, "/__test/sync/data",
                R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                    R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"content":true})");
  ASSERT_FALSE(HasFailure()) << "the fake platform refused its data";
  ASSERT_EQ(start_and_wait_for_sign_in(), R"({"heading":"Sign in to Quorvane","authState":"signed-out"})");
  ASSERT_EQ(act("return click('.qv-signin__actions', 'Sign in with Quorvane');"), R"("clicked")");
  const auto signed_in = wait_until(
      "const state = document.querySelector('#qv-root')?.getAttribute('data-auth-state');"
      "return state === 'signed-in' || state === 'error' ? state : undefined;");
  ASSERT_EQ(signed_in.value_or(signed_in.error()), R"("signed-in")") << "browser: " << read_text(browser_log_);
  // The content fixture holds records made to be refused: warnings, not a
  // failure.
  ASSERT_EQ(wait_for_run_end(kCatalogShop, 120),
            R"({"status":"partial","trigger":"startup","error":"sync_completed_with_warnings"})");

  ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', 'Content');"), R"("clicked")");
  EXPECT_EQ(wait_until("return visibleHeadings() === 'Content' ? visibleHeadings() : undefined;")
                .value_or("<not shown>"),
            R"("Content")");

  // Each list shows the first rows the native side stores, in its order.
  const struct {
    std::string_view tab;
    std::string_view rows;  // the rows of the shown list
    std::string_view snapshot;
  } lists[] = {
      {"pages", "main#qv-workspace #qv-content-panel tbody tr", "content-pages.png"},
      {"blogs", "main#qv-workspace section.qv-blog-pane tbody tr", "content-blog.png"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.tab);
    ASSERT_EQ(act("const tab = document.querySelector('[role=\"tab\"][data-tab=\"" + std::string(list.tab) +
                  "\"]'); if (!tab) return 'no tab'; tab.click(); return 'clicked';"),
              R"("clicked")");
    const auto shown = wait_until(
        "const answer = await window.__QUORVANE_IPC__.invoke('local_content', {request: "
        "  {expectedAccountId: '42', shopId: '101', kind: '" + std::string(list.tab) + "', limit: 200, offset: 0}});"
        "const ids = [...document.querySelectorAll(" + js_string(std::string(list.rows)) + ")]"
        "  .map(r => r.dataset.recordId);"
        "if (ids.length === 0) return undefined;"
        "const stored = answer.items.slice(0, ids.length).map(i => String(i.id));"
        "return {some: answer.total > 0, same: JSON.stringify(ids) === JSON.stringify(stored)};");
    EXPECT_EQ(shown.value_or(shown.error()), R"({"some":true,"same":true})");
    keep_snapshot(std::string(list.snapshot));
  }
}

// A builder page opened from the Content view's landing pages in the real
// window: the isolated renderer frame starts and reports its height, a text
// changed through the inspector makes the draft's content unsaved, Save
// sends that change alone to the platform and the page read back from the
// local copy holds it, and the exported .landing file lands beside (not in
// place of) a file of the same name in the download folder.
TEST_F(AppWindowShopTest, PageWorkbenchEditsSavesAndExportsASyncedPage) {
  // The download folder comes from the user-dirs file of the test's own
  // configuration folder; nothing may land in a real home.
  const fs::path downloads = temp_.path() / "Downloads";
  fs::create_directories(downloads);
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config_home, nullptr);
  std::ofstream(fs::path(config_home) / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
  g_reload_user_special_dirs_cache();
  const auto folder = platform::download_folder();
  ASSERT_TRUE(folder.has_value());
  if (fs::weakly_canonical(*folder) != fs::weakly_canonical(downloads)) {
    GTEST_SKIP() << "GLib fixed its configuration folder before this test (downloads would go to " << *folder
                 << "); run the test in a process of its own, as ctest does";
  }
  constexpr std::string_view kKept = "a page file the merchant kept\n";
  std::ofstream(downloads / "Builder home.landing", std::ios::binary) << kKept;

  std::string run_end;
  ASSERT_NO_FATAL_FAILURE(sign_in_to_north_only(
      R"({"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"})", R"(,"page_builder":true)",
      run_end));
  // Page 6103 is made to be refused: warnings, not a failure.
  ASSERT_EQ(run_end, R"({"status":"partial","trigger":"startup","error":"sync_completed_with_warnings"})");

  // What the workbench's renderer frame tells the main page, as it arrives.
  ASSERT_EQ(page(R"js(
    const seen = window.__qvRenderSeen = {ready: false, height: 0};
    window.addEventListener('message', (event) => {
      const frame = document.querySelector('.qv-page-wb .qv-page-canvas__frame');
      if (!frame || event.source !== frame.contentWindow || event.origin !== 'quorvane-render://localhost') return;
      if (event.data?.type === 'qv-render:ready') seen.ready = true;
      if (event.data?.type === 'qv-render:height' && typeof event.data.height === 'number') seen.height = event.data.height;
    });
    return true;
  )js"),
            "true");

  // Content, Landing pages, the page's row.
  ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', 'Content');"), R"("clicked")");
  const auto tab = wait_until("const tab = document.querySelector('[role=\"tab\"][data-tab=\"pages\"]');"
                              "if (!tab) return undefined; tab.click(); return 'clicked';");
  ASSERT_EQ(tab.value_or(tab.error()), R"("clicked")");
  const auto row = wait_until(
      "const row = document.querySelector('#qv-content-panel tbody tr[data-record-id=\"6101\"]');"
      "if (!row) return undefined; row.click(); return 'clicked';");
  ASSERT_EQ(row.value_or(row.error()), R"("clicked")");
  const auto opened = wait_until(
      "const bench = document.querySelector('.qv-page-wb[data-page-id=\"6101\"]');"
      "if (!bench || bench.dataset.phase === 'loading') return undefined;"
      "return {phase: bench.dataset.phase, title: bench.querySelector('.qv-page-wb__title h2')?.textContent.trim(),"
      "        dirty: bench.querySelector('[data-page-dirty]')?.textContent.trim()};");
  ASSERT_EQ(opened.value_or(opened.error()), R"({"phase":"ready","title":"Builder home","dirty":"Everything saved"})");

  // The renderer said ready (the canvas's overlay is gone) and measured the
  // drawn page.
  const auto started = wait_until(R"js(
    const canvas = document.querySelector('.qv-page-wb .qv-page-canvas');
    if (!canvas || canvas.dataset.renderReady !== 'true' || canvas.querySelector('.qv-page-canvas__overlay')) return undefined;
    const seen = window.__qvRenderSeen;
    if (!seen.ready || !(seen.height > 0)) return undefined;
    return 'started';
  )js",
                                  60);
  ASSERT_EQ(started.value_or(started.error() + "; seen " + act("return window.__qvRenderSeen;")), R"("started")");
  keep_snapshot("page-workbench.png");

  // The stored content, and what it should become: the hero's title with a
  // new text and everything else as it was.
  constexpr std::string_view kNewTitle = "Welcome to the North shop";
  const std::string new_value = "<h1>" + std::string(kNewTitle) + "</h1>";
  const std::string read_page = R"js(
    const answer = await window.__QUORVANE_IPC__.invoke('local_page_document', {request:
        {expectedAccountId: '42', shopId: '101', pageId: '6101'}});
    const content = typeof answer.document?.content === 'string' ? JSON.parse(answer.document.content)
                                                                 : answer.document?.content;
  )js";
  const auto expected_text = evaluate(read_page + R"js(
    const hero = content?.sections?.find(s => s.uid === 'hero-6101');
    const title = hero?.object?.children?.[0];
    if (answer.state !== 'ready' || title?.data?.value !== '<h1>Welcome to North</h1>') return {unexpected: answer};
    title.data.value = )js" + js_string(new_value) + R"js(;
    return content;
  )js");
  ASSERT_TRUE(expected_text) << expected_text.error();
  const json::Value expected_content = parsed(*expected_text);
  ASSERT_TRUE(expected_content.find("sections") != nullptr) << *expected_text;

  // The hero from the section list, then its title. The inspector offers no
  // way down from a section's root, and the test cannot click inside the
  // renderer's cross-origin frame, so the title is picked as the frame
  // reports a click on it.
  ASSERT_EQ(act("const pick = document.querySelector('.qv-page-sections__row[data-section-uid=\"hero-6101\"]"
                " .qv-page-sections__pick'); if (!pick) return 'no hero row'; pick.click(); return 'clicked';"),
            R"("clicked")");
  const std::string inspector =
      "const head = document.querySelector('aside[aria-label=\"Element inspector\"] .qv-page-inspector__head');"
      "return head ? head.innerText.replace(/\\s+/g, ' ').trim() : undefined;";
  EXPECT_EQ(wait_until(inspector).value_or("<no inspector>"), R"("XSection Section root")");
  ASSERT_EQ(page(R"js(
    const frame = document.querySelector('.qv-page-wb .qv-page-canvas__frame');
    window.dispatchEvent(new MessageEvent('message', {
      data: {type: 'qv-render:pick', selection: {uid: 'hero-6101', path: [0]}, component: 'XText'},
      origin: 'quorvane-render://localhost', source: frame.contentWindow}));
    return true;
  )js"),
            "true");
  EXPECT_EQ(wait_until("const t = (() => {" + inspector + "})(); return t && t !== 'XSection Section root' ? t : undefined;")
                .value_or("<still the section root>"),
            R"("XText Path 0")");

  // The text typed into the inspector's field makes the content unsaved.
  const auto typed = wait_until(
      "const field = document.querySelector('aside[aria-label=\"Element inspector\"] #qv-pi-value');"
      "if (!field) return undefined;"
      "if (field.value !== 'Welcome to North') return 'the field shows ' + JSON.stringify(field.value);"
      "field.value = " + js_string(std::string(kNewTitle)) + ";"
      "field.dispatchEvent(new Event('change', {bubbles: true}));"
      "return 'typed';");
  ASSERT_EQ(typed.value_or(typed.error()), R"("typed")");
  EXPECT_EQ(wait_until("const t = document.querySelector('.qv-page-wb [data-page-dirty]')?.textContent.trim();"
                       "return t && t !== 'Everything saved' ? t : undefined;")
                .value_or("<still saved>"),
            R"("Unsaved: content")");

  // Save: the write, the refresh that confirms it, and no notice left.
  ASSERT_EQ(act("return click('.qv-page-wb__actions', 'Save');"), R"("clicked")");
  const auto saved = wait_until(R"js(
    const bench = document.querySelector('.qv-page-wb');
    const error = bench.querySelector('[data-change-error]')?.textContent.trim();
    if (error) return {error};
    const save = bench.querySelector('[data-save-page]');
    const note = bench.querySelector('[data-change-note]')?.textContent.trim();
    // The note while the local copy catches up; any other stays and says
    // why the save was not confirmed.
    if (note && note !== 'Saved on Quorvane. The local copy is catching up.') return {note};
    if (save.disabled || note) return undefined;
    return {dirty: bench.querySelector('[data-page-dirty]')?.textContent.trim()};
  )js",
                                60);
  ASSERT_EQ(saved.value_or(saved.error()), R"({"dirty":"Everything saved"})");

  // One write of the page, carrying the changed content and nothing else.
  const json::Value calls = control_.call(http::Method::Get, "/__test/calls");
  const json::Value* requests = calls.find("requests");
  ASSERT_TRUE(requests != nullptr && requests->is_array()) << json::write_canonical(calls).substr(0, 400);
  std::vector<const json::Value*> puts;
  for (const json::Value& request : requests->as_array()) {
    if (text_at(request, {"method"}) == "PUT") puts.push_back(&request);
  }
  ASSERT_EQ(puts.size(), 1u) << json::write_canonical(*requests).substr(0, 2000);
  EXPECT_EQ(text_at(*puts[0], {"path"}), "/shops/101/pages/6101");
  EXPECT_TRUE(text_at(*puts[0], {"authorization"}).starts_with("Bearer "));
  const json::Value* body = puts[0]->find("json");
  ASSERT_TRUE(body != nullptr && body->is_object()) << json::write_canonical(*puts[0]).substr(0, 400);
  EXPECT_EQ(body->as_object().size(), 1u) << "members other than content: " << json::write_canonical(*body).substr(0, 400);
  ASSERT_NE(body->find("content"), nullptr);
  EXPECT_EQ(json::write_canonical(*body->find("content")), json::write_canonical(expected_content));

  // The local copy, refreshed from the platform, holds the new text, and so
  // does the inspector showing it.
  EXPECT_EQ(page(read_page + R"js(
    return {state: answer.state,
            value: content?.sections?.find(s => s.uid === 'hero-6101')?.object?.children?.[0]?.data?.value ?? null};
  )js"),
            R"({"state":"ready","value":)" + json::write_canonical(json::Value(new_value)) + "}");
  EXPECT_EQ(act("return document.querySelector('aside[aria-label=\"Element inspector\"] #qv-pi-value')?.value ?? null;"),
            "\"" + std::string(kNewTitle) + "\"");
  keep_snapshot("page-workbench-saved.png");

  // Export .landing: the merchant's file of that name stays as it was and
  // the export takes the next free name.
  ASSERT_EQ(act("return click('.qv-page-wb__actions', 'Export .landing');"), R"("clicked")");
  const fs::path exported = downloads / "Builder home (1).landing";
  json::Value file;
  for (int i = 0; i < 300 && file.is_null(); ++i) {
    if (fs::exists(exported) && fs::file_size(exported) > 0) {
      if (auto read = json::parse(read_text(exported))) file = std::move(*read);
    }
    if (file.is_null()) run_for(100);
  }
  ASSERT_TRUE(file.is_object()) << "no complete export in " << downloads << ": " << read_text(exported).substr(0, 200);
  EXPECT_EQ(read_text(downloads / "Builder home.landing"), kKept);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(downloads)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Builder home (1).landing", "Builder home.landing"}));
  ASSERT_NE(file.find("content"), nullptr) << read_text(exported).substr(0, 400);
  EXPECT_EQ(json::write_canonical(*file.find("content")), json::write_canonical(expected_content));
}

// The Orders, Velmora and Logistics views in the real window over a shop
// whose orders, customers and logistics were mirrored at launch: each list
// shows the first rows the native side answers, in its order. The Velmora
// copy is pulled from the fake platform from the empty view's pull button.
TEST_F(AppWindowShopTest, OrdersVelmoraLogisticsAndCustomersViewsShowTheMirroredShop) {
  control_.call(http::Method::Post, "/__test/shops",
                R"({"shops":[{"id":"101","name":"north","title":"North","currency":"EUR"}]})");
  control_.call(http::Method::Post, "/__test/sync/data",
                R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                    R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},)"
                    R"("orders":true,"customers":true,"logistics":true})");
  ASSERT_FALSE(HasFailure()) << "the fake platform refused its data";
  ASSERT_EQ(start_and_wait_for_sign_in(), R"({"heading":"Sign in to Quorvane","authState":"signed-out"})");
  ASSERT_EQ(act("return click('.qv-signin__actions', 'Sign in with Quorvane');"), R"("clicked")");
  const auto signed_in = wait_until(
      "const state = document.querySelector('#qv-root')?.getAttribute('data-auth-state');"
      "return state === 'signed-in' || state === 'error' ? state : undefined;");
  ASSERT_EQ(signed_in.value_or(signed_in.error()), R"("signed-in")") << "browser: " << read_text(browser_log_);
  // The fixtures hold records made to be refused: warnings, not a failure.
  const std::string run_end = wait_for_run_end(kCatalogShop, 120);
  EXPECT_TRUE(run_end.find(R"("trigger":"startup")") != std::string::npos &&
              run_end.find(R"("status":"failed")") == std::string::npos)
      << run_end;

  const auto open_view = [&](std::string_view label, std::string_view heading) {
    ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', " + js_string(std::string(label)) + ");"),
              R"("clicked")");
    EXPECT_EQ(wait_until("return visibleHeadings() === " + js_string(std::string(heading)) +
                         " ? visibleHeadings() : undefined;")
                  .value_or("<not shown>"),
              "\"" + std::string(heading) + "\"");
  };
  // The ids of the shown rows against the first ids of the native answer to
  // `invoke` (a command call whose answer has "items" and "total").
  const auto rows_match = [&](const std::string& invoke) {
    return wait_until(
        "const answer = await " + invoke + ";"
        "const ids = [...document.querySelectorAll('main#qv-workspace table tbody tr[data-record-id]')]"
        "  .filter(r => r.checkVisibility()).map(r => r.dataset.recordId);"
        "if (ids.length === 0) return undefined;"
        "const stored = answer.items.slice(0, ids.length).map(i => String(i.id));"
        "return {some: answer.total > 0, same: JSON.stringify(ids) === JSON.stringify(stored)};");
  };

  open_view("Orders", "Orders");
  const auto orders = rows_match(
      "window.__QUORVANE_IPC__.invoke('local_orders', {request: "
      "  {expectedAccountId: '42', shopId: '101', limit: 200, offset: 0, includeOpen: true}})");
  EXPECT_EQ(orders.value_or(orders.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-orders.png");

  open_view("Velmora", "Velmora");
  // The copy is pulled only on request: the empty view offers the pull.
  const auto pull = wait_until("return click('main#qv-workspace', 'Pull Velmora orders') === 'clicked'"
                               " ? 'clicked' : undefined;");
  ASSERT_EQ(pull.value_or(pull.error()), R"("clicked")");
  ASSERT_EQ(act("const tab = document.querySelector('[role=\"tab\"][data-tab=\"all\"]');"
                "if (!tab) return 'no tab'; tab.click(); return 'clicked';"),
            R"("clicked")");
  const auto velmora = rows_match(
      "window.__QUORVANE_IPC__.invoke('local_velmora_orders', {request: "
      "  {expectedAccountId: '42', shopId: '101', limit: 200, offset: 0}})");
  EXPECT_EQ(velmora.value_or(velmora.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-velmora.png");

  open_view("Logistics", "Logistics");
  ASSERT_EQ(act("const tab = document.querySelector('[role=\"tab\"][data-tab=\"warehouses\"]');"
                "if (!tab) return 'no tab'; tab.click(); return 'clicked';"),
            R"("clicked")");
  const auto warehouses = rows_match(
      "window.__QUORVANE_IPC__.invoke('local_operations', {request: "
      "  {expectedAccountId: '42', shopId: '101', kind: 'warehouses', limit: 200, offset: 0}})");
  EXPECT_EQ(warehouses.value_or(warehouses.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-logistics.png");

  open_view("Customers", "Customers");
  const auto customers = rows_match(
      "window.__QUORVANE_IPC__.invoke('local_customers', {request: "
      "  {expectedAccountId: '42', shopId: '101', limit: 200, offset: 0}})");
  EXPECT_EQ(customers.value_or(customers.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-customers.png");
}

TEST_F(AppWindowShopTest, AiAgentsViewShowsTheMirroredAssistantConnections) {
  std::string run_end;
  ASSERT_NO_FATAL_FAILURE(sign_in_to_north_only(R"({"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"})", R"(,"communications":true)", run_end));
  // The fixtures hold records the desktop must refuse: warnings, not a failure.
  EXPECT_TRUE(run_end.find(R"("status":"failed")") == std::string::npos) << run_end;

  ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', 'AI Agents');"), R"("clicked")");
  EXPECT_EQ(wait_until("return visibleHeadings() === 'AI Agents' ? visibleHeadings() : undefined;")
                .value_or("<not shown>"),
            R"("AI Agents")");
  // The shown connections are the stored ones, in the native order.
  const auto rows = wait_until(
      "const answer = await window.__QUORVANE_IPC__.invoke('local_ai_mcp_workspace', {request: "
      "  {expectedAccountId: '42', shopId: '101', section: 'connections', limit: 200, offset: 0}});"
      "const ids = [...document.querySelectorAll('#qv-agents-panel tbody tr[data-record-id]')]"
      "  .filter(r => r.checkVisibility()).map(r => r.dataset.recordId);"
      "if (ids.length === 0) return undefined;"
      "const stored = answer.items.map(i => String(i.id));"
      "return {some: Number(answer.total) > 0, same: JSON.stringify(ids) === JSON.stringify(stored)};");
  EXPECT_EQ(rows.value_or(rows.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-ai-agents.png");
}

// The Incentives and Marketing views in the real window over a shop whose
// incentives were mirrored at launch: the overview counts what the native
// side stores of each kind, and the discount codes and the campaigns list
// the first rows the native side answers, in its order.
TEST_F(AppWindowShopTest, IncentivesAndMarketingViewsShowTheMirroredIncentives) {
  std::string run_end;
  ASSERT_NO_FATAL_FAILURE(sign_in_to_north_only(R"({"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"})", R"(,"incentives":true)", run_end));
  // The fixtures hold records the desktop must refuse: warnings, not a failure.
  EXPECT_TRUE(run_end.find(R"("trigger":"startup")") != std::string::npos &&
              run_end.find(R"("status":"failed")") == std::string::npos)
      << run_end;

  const auto open_view = [&](std::string_view label) {
    ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', " + js_string(std::string(label)) + ");"),
              R"("clicked")");
    EXPECT_EQ(wait_until("return visibleHeadings() === " + js_string(std::string(label)) +
                         " ? visibleHeadings() : undefined;")
                  .value_or("<not shown>"),
              "\"" + std::string(label) + "\"");
  };
  const auto open_tab = [&](std::string_view tab) {
    ASSERT_EQ(act("const tab = document.querySelector('main#qv-workspace [role=\"tab\"][data-tab=\"" +
                  std::string(tab) + "\"]'); if (!tab) return 'no tab'; tab.click(); return 'clicked';"),
              R"("clicked")");
  };
  const auto stored_kind = [](std::string_view kind) {
    return "window.__QUORVANE_IPC__.invoke('local_incentives', {request: {expectedAccountId: '42', "
           "shopId: '101', kind: '" + std::string(kind) + "', limit: 200, offset: 0}})";
  };
  // The ids of the shown rows against the first ids the native side stores
  // of `kind`.
  const auto rows_match = [&](std::string_view kind) {
    return wait_until(
        "const answer = await " + stored_kind(kind) + ";"
        "const ids = [...document.querySelectorAll('main#qv-workspace table tbody tr[data-record-id]')]"
        "  .filter(r => r.checkVisibility()).map(r => r.dataset.recordId);"
        "if (ids.length === 0) return undefined;"
        "const stored = answer.items.slice(0, ids.length).map(i => String(i.id));"
        "return {some: answer.total > 0, same: JSON.stringify(ids) === JSON.stringify(stored)};");
  };

  open_view("Incentives");
  open_tab("overview");
  // Each overview line counts what the native side stores of its kind.
  const auto counts = wait_until(
      "const kinds = ['discount-codes', 'coupons', 'offers', 'gift-card-types', 'lotteries', 'cashbacks'];"
      "const lines = [];"
      "for (const kind of kinds) {"
      "  const answer = await window.__QUORVANE_IPC__.invoke('local_incentives', {request: "
      "    {expectedAccountId: '42', shopId: '101', kind, limit: 1, offset: 0}});"
      "  const cell = document.querySelector('main#qv-workspace tr[data-record-id=\"' + kind + '\"] td:nth-child(2)');"
      "  if (!cell || cell.textContent.trim() !== String(answer.total)) return undefined;"
      "  lines.push(answer.total > 0);"
      "}"
      "return {kinds: lines.length, allStored: lines.every(Boolean)};");
  EXPECT_EQ(counts.value_or(counts.error()), R"({"kinds":6,"allStored":true})");
  keep_snapshot("window-incentives-overview.png");

  open_tab("discount-codes");
  const auto codes = rows_match("discount-codes");
  EXPECT_EQ(codes.value_or(codes.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-incentives-discount-codes.png");

  open_view("Marketing");
  open_tab("campaigns");
  const auto campaigns = rows_match("campaigns");
  EXPECT_EQ(campaigns.value_or(campaigns.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-marketing-campaigns.png");
}

TEST_F(AppWindowShopTest, CustomersInboxAndReviewSourcesShowTheirPulledCopies) {
  std::string run_end;
  ASSERT_NO_FATAL_FAILURE(sign_in_to_north_only(R"({"id":101,"name":"North","user_id":42,"title":"North","updated_at":"2026-01-01T00:00:00Z"})", "", run_end));
  EXPECT_TRUE(run_end.find(R"("status":"failed")") == std::string::npos) << run_end;

  ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', 'Customers');"), R"("clicked")");
  EXPECT_EQ(wait_until("return visibleHeadings() === 'Customers' ? visibleHeadings() : undefined;")
                .value_or("<not shown>"),
            R"("Customers")");
  const auto open_tab = [&](std::string_view tab) {
    ASSERT_EQ(act("const tab = document.querySelector('main#qv-workspace [role=\"tab\"][data-tab=\"" +
                  std::string(tab) + "\"]'); if (!tab) return 'no tab'; tab.click(); return 'clicked';"),
              R"("clicked")");
  };
  // A copy never pulled is pulled by the view itself; the rows shown are
  // then the first the native side answers for the list, newest first.
  const auto inbox_rows_match = [&](std::string_view command) {
    return wait_until(
        "const ids = [...document.querySelectorAll('main#qv-workspace table tbody tr[data-record-id]')]"
        "  .filter(r => r.checkVisibility()).map(r => r.dataset.recordId);"
        "if (ids.length === 0) return undefined;"
        "let answer;"
        "try { answer = await window.__QUORVANE_IPC__.invoke('" + std::string(command) + "', {request: "
        "  {expectedAccountId: '42', shopId: '101', limit: ids.length, offset: 0}}); } catch { return undefined; }"
        "const stored = answer.items.map(i => String(i.id));"
        "return {pulled: answer.revision !== null, same: JSON.stringify(ids) === JSON.stringify(stored)};");
  };

  open_tab("contacts");
  const auto contacts = inbox_rows_match("local_customer_contacts");
  EXPECT_EQ(contacts.value_or(contacts.error()), R"({"pulled":true,"same":true})");
  keep_snapshot("window-customers-contacts.png");

  open_tab("comments");
  const auto comments = inbox_rows_match("local_customer_comments");
  EXPECT_EQ(comments.value_or(comments.error()), R"({"pulled":true,"same":true})");
  keep_snapshot("window-customers-comments.png");

  open_tab("reviews");
  ASSERT_EQ(act("const pane = document.querySelector('main#qv-workspace [data-pane=\"sources\"]');"
                "if (!pane) return 'no pane'; pane.click(); return 'clicked';"),
            R"("clicked")");
  const auto sources = wait_until(
      "const shown = document.querySelectorAll('main#qv-workspace li[data-source-id]').length;"
      "if (shown === 0 || document.querySelector('[data-sources-refresh]')?.disabled) return undefined;"
      "let answer;"
      "try { answer = await window.__QUORVANE_IPC__.invoke('local_review_sources', {request: "
      "  {expectedAccountId: '42', shopId: '101'}}); } catch { return undefined; }"
      "return {stored: answer.items.length, same: shown === answer.items.length};");
  EXPECT_EQ(sources.value_or(sources.error()), R"({"stored":450,"same":true})");
  keep_snapshot("window-customers-review-sources.png");
}

TEST_F(AppWindowShopTest, SettingsFinanceAndTodayViewsShowTheSyncedShop) {
  std::string run_end;
  // The shop's settings, custom codes, two years of hourly figures and its
  // commerce profile (bills among it) come from the fixture modules.
  ASSERT_NO_FATAL_FAILURE(sign_in_to_north_only(R"({"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"})",
                                                R"(,"shop_settings":true,"commerce_profile":true)", run_end));
  // The fixtures hold records the desktop must refuse: warnings, not a failure.
  EXPECT_TRUE(run_end.find(R"("trigger":"startup")") != std::string::npos &&
              run_end.find(R"("status":"failed")") == std::string::npos)
      << run_end;

  const auto open_view = [&](std::string_view label) {
    ASSERT_EQ(act("return click('nav[aria-label=\"Activity\"]', " + js_string(std::string(label)) + ");"),
              R"("clicked")");
    EXPECT_EQ(wait_until("return visibleHeadings() === " + js_string(std::string(label)) +
                         " ? visibleHeadings() : undefined;")
                  .value_or("<not shown>"),
              "\"" + std::string(label) + "\"");
  };
  const auto open_tab = [&](std::string_view tab) {
    ASSERT_EQ(act("const tab = document.querySelector('main#qv-workspace [role=\"tab\"][data-tab=\"" +
                  std::string(tab) + "\"]'); if (!tab) return 'no tab'; tab.click(); return 'clicked';"),
              R"("clicked")");
  };

  open_view("Settings");
  open_tab("general");
  // The shop's name and title as the native side stores them.
  const auto general = wait_until(
      "const answer = await window.__QUORVANE_IPC__.invoke('local_shop_settings', {request: "
      "  {expectedAccountId: '42', shopId: '101'}});"
      "const fact = (key) => document.querySelector('main#qv-workspace dd[data-fact=\"' + key + '\"]')?.textContent;"
      "if (!answer.settings || fact('title') !== answer.settings.title) return undefined;"
      "return {name: fact('name') === answer.settings.name, codeSynced: answer.customCodeSynced};");
  EXPECT_EQ(general.value_or(general.error()), R"({"name":true,"codeSynced":true})");
  keep_snapshot("window-settings-general.png");

  open_view("Finance");
  open_tab("bills");
  // The first bills shown are the first the native side lists.
  const auto bills = wait_until(
      "const ids = [...document.querySelectorAll('main#qv-workspace tr[data-record-id]')]"
      "  .filter(r => r.checkVisibility()).map(r => r.dataset.recordId);"
      "if (ids.length === 0) return undefined;"
      "const answer = await window.__QUORVANE_IPC__.invoke('local_operations', {request: "
      "  {expectedAccountId: '42', shopId: '101', kind: 'bills', limit: ids.length, offset: 0}});"
      "return {some: answer.total > 0, same: JSON.stringify(ids) === JSON.stringify(answer.items.map(i => String(i.id)))};");
  EXPECT_EQ(bills.value_or(bills.error()), R"({"some":true,"same":true})");
  keep_snapshot("window-finance-bills.png");

  open_view("Today");
  ASSERT_EQ(act("const select = document.querySelector('main#qv-workspace [data-add-range]');"
                "if (!select) return 'no range picker';"
                "select.value = '30'; select.dispatchEvent(new Event('change'));"
                "return 'picked';"),
            R"("picked")");
  // The button is enabled once the page has taken the pick.
  const auto opened = wait_until(
      "const button = document.querySelector('main#qv-workspace .qv-today__add button[type=\"submit\"]');"
      "if (!button || button.disabled) return undefined;"
      "button.click(); return 'opened';");
  ASSERT_EQ(opened.value_or(opened.error()), R"("opened")");
  // A month of hourly figures, read to its end and charted.
  const auto range = wait_until(
      "const shown = document.querySelector('main#qv-workspace [data-window]');"
      "if (!shown || shown.dataset.complete !== 'true') return undefined;"
      "return {whole: shown.dataset.rows === shown.dataset.total, month: Number(shown.dataset.rows) >= 29 * 24};");
  EXPECT_EQ(range.value_or(range.error()), R"({"whole":true,"month":true})");
  keep_snapshot("window-today-range.png");
}

// Decodes a PNG as any image reader would: every chunk's CRC, the IHDR
// header, the zlib stream of the IDAT chunks and one filter byte per row of
// exactly the header's width; prints "<width> <height>".
constexpr std::string_view kPngReader = R"py(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
pos, idat, header = 8, b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    (crc,) = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) == crc, 'bad CRC in %r' % kind
    if kind == b'IHDR':
        header = struct.unpack('>IIBBBBB', body)
    elif kind == b'IDAT':
        idat += body
    elif kind == b'IEND':
        break
    pos += 12 + length
width, height, depth, colour, _, _, interlace = header
assert depth == 8 and interlace == 0, header
stride = width * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
rows = zlib.decompress(idat)
assert len(rows) == height * (1 + stride), (len(rows), height, stride)
assert all(rows[y * (1 + stride)] <= 4 for y in range(height)), 'bad filter byte'
print(width, height)
)py";

// The feedback form's screenshot, taken by the native side of the signed-in
// window: a PNG of exactly the window's inner size that Python reads.
TEST_F(AppWindowShopTest, FeedbackCaptureGivesAPngOfTheWindowsInnerSize) {
  std::string run_end;
  ASSERT_NO_FATAL_FAILURE(
      sign_in_to_north_only(R"({"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"})", "", run_end));
  EXPECT_EQ(page("await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));"
                 "return true;"),
            "true");
  const auto size = host_->inner_size("main");
  ASSERT_TRUE(size && size->width > 0 && size->height > 0);

  const auto answer = evaluate("return await window.__QUORVANE_IPC__.invoke('feedback_capture', {accountId: '42'});");
  ASSERT_TRUE(answer) << answer.error();
  const json::Value capture = parsed(*answer);
  const json::Value* data_url = capture.find("screenshotDataUrl");
  ASSERT_TRUE(data_url != nullptr && data_url->is_string()) << answer->substr(0, 400);
  EXPECT_EQ(text_at(capture, {"accountId"}), "42");
  EXPECT_TRUE(capture.find("captureError")->is_null());
  EXPECT_TRUE(capture.find("captureErrorMessage")->is_null());
  EXPECT_EQ(text_at(capture, {"appVersion"}), "0.4.2");
  EXPECT_EQ(text_at(capture, {"os"}), "linux");
  EXPECT_FALSE(text_at(capture, {"architecture"}).empty());
  const std::string captured_at = text_at(capture, {"capturedAt"});
  EXPECT_EQ(captured_at.size(), 24u) << captured_at;
  EXPECT_TRUE(captured_at.ends_with("Z")) << captured_at;

  constexpr std::string_view kPrefix = "data:image/png;base64,";
  const std::string_view url = data_url->as_string();
  ASSERT_TRUE(url.starts_with(kPrefix)) << url.substr(0, 40);
  const auto bytes = crypto::base64_decode(url.substr(kPrefix.size()), crypto::Base64Variant::Standard);
  ASSERT_TRUE(bytes) << "not canonical base64";
  const std::string png(bytes->begin(), bytes->end());
  const fs::path file = temp_.path() / "feedback-capture.png";
  std::ofstream(file, std::ios::binary) << png;
  if (const char* folder = std::getenv("QV_TEST_OUTPUT"); folder != nullptr && *folder != '\0') {
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / "window-feedback-capture.png", std::ios::binary) << png;
  }
  const fs::path reader = temp_.path() / "read_png.py";
  std::ofstream(reader) << kPngReader;

  std::string decoded;
  const std::string command = fake_platform_detail::python() + " " + reader.string() + " " + file.string() + " 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) decoded.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << decoded;
  }
  EXPECT_EQ(decoded, std::to_string(size->width) + " " + std::to_string(size->height) + "\n");
  EXPECT_TRUE(png_is_not_blank(png));
}

// A report sent from the signed-in window with the screenshot it captured,
// as the feedback dialog sends one: the fake platform receives the very
// PNG the capture gave, as the report's screenshot part, and metadata that
// says what the page sent.
TEST_F(AppWindowShopTest, FeedbackReportCarriesTheCapturedScreenshot) {
  std::string run_end;
  ASSERT_NO_FATAL_FAILURE(
      sign_in_to_north_only(R"({"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"})", "", run_end));
  control_.call(http::Method::Post, "/__test/feedback", R"({"reset":true})");
  ASSERT_FALSE(HasFailure()) << "the fake platform refused the feedback reset";

  constexpr std::string_view kRequestId = "6b1f2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d";
  const auto answer = evaluate(R"js(
    const ipc = window.__QUORVANE_IPC__;
    await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
    const capture = await ipc.invoke('feedback_capture', {accountId: '42'});
    const context = {
      view: 'products', locale: 'en-GB', viewportWidth: Math.round(window.innerWidth),
      viewportHeight: Math.round(window.innerHeight), scaleFactor: window.devicePixelRatio,
      capturedAt: capture.capturedAt, online: true, captureStatus: 'attached',
    };
    const request = {accountId: '42', clientRequestId: '6b1f2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d',
                     message: '  The totals row is cut off.\n', screenshotDataUrl: capture.screenshotDataUrl, context};
    try {
      const receipt = await ipc.invoke('feedback_submit', {request});
      return {screenshotDataUrl: capture.screenshotDataUrl, context, receipt};
    } catch (failure) {
      return {screenshotDataUrl: capture.screenshotDataUrl, context, failure};
    }
  )js");
  ASSERT_TRUE(answer) << answer.error();
  const json::Value sent = parsed(*answer);
  if (const json::Value* failure = sent.find("failure")) FAIL() << "feedback_submit: " << json::write_canonical(*failure);
  EXPECT_EQ(text_at(sent, {"receipt", "clientRequestId"}), kRequestId);
  EXPECT_FALSE(text_at(sent, {"receipt", "id"}).empty());

  const json::Value* data_url = sent.find("screenshotDataUrl");
  ASSERT_TRUE(data_url != nullptr && data_url->is_string()) << answer->substr(0, 200);
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  ASSERT_TRUE(data_url->as_string().starts_with(kPrefix));
  const auto png = crypto::base64_decode(data_url->as_string().substr(kPrefix.size()), crypto::Base64Variant::Standard);
  ASSERT_TRUE(png && png->size() > 32);

  const json::Value log = control_.call(http::Method::Get, "/__test/feedback");
  const json::Value* reports = log.find("reports");
  ASSERT_TRUE(reports && reports->is_array() && reports->as_array().size() == 1u) << json::write_canonical(log).substr(0, 400);
  const json::Value& report = reports->as_array()[0];
  EXPECT_EQ(text_at(report, {"status"}), "201");
  EXPECT_TRUE(text_at(report, {"authorization"}).starts_with("Bearer ")) << text_at(report, {"authorization"}).substr(0, 10);
  const json::Value* parts = report.find("parts");
  ASSERT_TRUE(parts && parts->is_array() && parts->as_array().size() == 4u) << text_at(report, {"error"});
  const auto part = [&](std::size_t i, std::string_view member) { return text_at(parts->as_array()[i], {member}); };
  const auto part_text = [&](std::size_t i) {
    const std::string hex = part(i, "data_hex");
    std::string out;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) out += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return out;
  };
  EXPECT_EQ(part(0, "name"), "request_id");
  EXPECT_EQ(part_text(0), kRequestId);
  EXPECT_EQ(part(1, "name"), "message");
  EXPECT_EQ(part_text(1), "The totals row is cut off.");
  EXPECT_EQ(part(3, "name"), "screenshot");
  EXPECT_EQ(part(3, "filename"), "feedback.png");
  EXPECT_EQ(part(3, "content_type"), "image/png");
  // Compared as hex so a mismatch prints something readable.
  const std::string sent_hex = crypto::to_hex(*png);
  const std::string got_hex = part(3, "data_hex");
  EXPECT_EQ(got_hex.size(), sent_hex.size());
  EXPECT_TRUE(got_hex == sent_hex) << "the screenshot part differs from the captured PNG";

  EXPECT_EQ(part(2, "name"), "metadata");
  const std::string metadata_text = part_text(2);
  const json::Value metadata = parsed(metadata_text);
  const json::Value& context = *sent.find("context");
  EXPECT_EQ(text_at(metadata, {"screen"}), "products");
  EXPECT_EQ(text_at(metadata, {"locale"}), "en-GB");
  EXPECT_EQ(text_at(metadata, {"capture_status"}), "attached");
  EXPECT_EQ(text_at(metadata, {"captured_at"}), text_at(context, {"capturedAt"}));
  EXPECT_EQ(text_at(metadata, {"online"}), "true");
  EXPECT_EQ(text_at(metadata, {"window_width"}), text_at(context, {"viewportWidth"}));
  EXPECT_EQ(text_at(metadata, {"window_height"}), text_at(context, {"viewportHeight"}));
  const json::Value* scale = metadata.find("scale_factor");
  ASSERT_TRUE(scale && scale->is_number()) << metadata_text;
  // Written as Python writes a float ("1.0"), so compared by value.
  EXPECT_EQ(std::stod(std::string(scale->number_text())), std::stod(text_at(context, {"scaleFactor"}))) << metadata_text;
  EXPECT_EQ(text_at(metadata, {"os"}), "linux");
  EXPECT_EQ(text_at(metadata, {"app_version"}), "0.4.2");
}

}  // namespace
}  // namespace qv::test
