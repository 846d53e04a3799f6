// The application's window as start-up builds it: the real embedded front
// end, the shell's schemes and IPC routing, the command dispatcher and the
// setup step, in a real webview on a (virtual) display. The test reads what
// the page shows through the host's test-only evaluation hook, and which
// command the page called first through the shell's start-up probe.
//
// Each case runs in its own process (CTest), under run_with_display.sh.

#include <cairo.h>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

#include "support/app_window_fixture.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using platform::Host;
using test::js_string;

class AppWindowTest : public test::AppWindowFixture {
 protected:
  void SetUp() override {
    AppWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    opener_log_ = temp_.path() / "opened.txt";
    const fs::path opener = temp_.path() / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opener_log_.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    build_app(ServiceOptions{.origins = {}, .ca_file = {}, .data_home = {}, .opener_command = opener.string()});
  }

  // The probe's lines: the page's first command and when it arrived, then
  // when its first frame was drawn.
  struct ProbeLines {
    std::int64_t command_ns = 0;
    std::string command;
    std::int64_t frame_ns = 0;
    std::string frame;
  };
  // Runs the loop (which answers the frame report) for up to 10 s until
  // both lines are there.
  std::optional<ProbeLines> probe_lines() {
    for (int waited = 0; waited < 10'000; waited += 100) {
      std::ifstream in(probe_);
      ProbeLines lines;
      if (in >> lines.command_ns >> lines.command >> lines.frame_ns >> lines.frame) {
        std::string more;
        if (in >> more) return std::nullopt;  // each written once
        return lines;
      }
      run_for(100);
    }
    return std::nullopt;
  }

  fs::path opener_log_;
};

std::int64_t monotonic_now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

TEST_F(AppWindowTest, FreshDataHomeRestoresNoSessionAndShowsSignIn) {
  const std::int64_t before = monotonic_now_ns();
  EXPECT_EQ(start_and_wait_for_sign_in(),
            R"({"heading":"Sign in to Quorvane","authState":"signed-out"})");

  // The sign-in restore is the page's first command, and it reached the
  // dispatcher: the page only leaves "restoring" once it is answered. The
  // first frame, which holds the first screen, is drawn after it.
  const auto probe = probe_lines();
  ASSERT_TRUE(probe) << "the probe did not note one command and one frame";
  EXPECT_EQ(probe->command, "auth_session");
  EXPECT_EQ(probe->frame, "first-frame");
  EXPECT_GT(probe->command_ns, before);
  EXPECT_GE(probe->frame_ns, probe->command_ns);
  EXPECT_LT(probe->frame_ns, monotonic_now_ns());
  // Signed out because there is no session, not because restoring failed.
  EXPECT_EQ(page("return await window.__QUORVANE_IPC__.invoke('auth_session', {});"), "null");

  EXPECT_EQ(page("return {href: location.href, lang: document.documentElement.lang, "
                 "title: document.title};"),
            R"({"href":"quorvane://localhost/index.html","lang":"en","title":"Quorvane Desktop"})");
  EXPECT_EQ(page("return document.visibilityState;"), R"("visible")")
      << "the setup step shows the window";
}

TEST_F(AppWindowTest, EntryPageRunsOnlyItsHashedModuleScripts) {
  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  // Every script the page has is a module file from the built assets; none
  // carries inline text.
  EXPECT_EQ(page(R"js(
    const scripts = [...document.scripts];
    const odd = scripts.filter(s => s.type !== 'module' || s.text.trim() !== '' ||
        !/^quorvane:\/\/localhost\/assets\/[\w.-]+-[\w-]{8}\.js$/.test(s.src));
    return {modules: scripts.length > 0, odd: odd.map(s => s.src || s.text.slice(0, 60))};
  )js"),
            R"({"modules":true,"odd":[]})");
  // The policy is in force: an inline script added now does not run, and the
  // refusal is reported.
  EXPECT_EQ(page(R"js(
    const refused = new Promise(done =>
        document.addEventListener('securitypolicyviolation', e => done(e.effectiveDirective),
                                  {once: true}));
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(script);
    const directive = await Promise.race([refused,
        new Promise(done => setTimeout(() => done('no report'), 5000))]);
    return {ran: window.__inlineRan === true, reported: directive.startsWith('script-src')};
  )js"),
            R"({"ran":false,"reported":true})");
}

TEST_F(AppWindowTest, HealthNonceEndsTheLoopWithNothingStarted) {
  // Start-up's own setup step, scheduler included.
  Host::post_to_main([this] {
    auto done = run_application_setup(*shell_, context_->services(),
                                      {.health_nonce = "op-1", .install_allowed = false, .windows = kWindows});
    EXPECT_TRUE(done) << done.error();
  });
  EXPECT_EQ(run_for(30'000), 0) << "the setup step ends the loop with 0";
  EXPECT_FALSE(host_->has_window("main"));
  // A scheduler started here would tick at once, in a process about to end.
  EXPECT_FALSE(context_->services().sync_service->scheduler_started());
}

TEST_F(AppWindowTest, PageCallsPassThePermissionCheckAndReachTheShell) {
  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  const std::map<std::string, std::string> calls = {
      // Not in any permission set: refused before the dispatcher.
      {"App_health", R"("Command App_health not allowed by ACL")"},
      // Granted window control, answered by the shell for the calling window.
      {"plugin:window|is_maximized", "false"},
      // A table command answered by the dispatcher.
      {"read_runtime_config", R"("loopback")"},
  };
  for (const auto& [command, expected] : calls) {
    EXPECT_EQ(page("const answer = await window.__QUORVANE_IPC__.invoke(" + js_string(command) +
                       ", {}).then(v => v, e => e);"
                       "return answer && answer.callbackMode ? answer.callbackMode : answer;"),
              expected)
        << command;
  }
}

TEST_F(AppWindowTest, FrontEndInsideAFrameCannotInvoke) {
  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  // The real front end again, in a same-origin frame of the real page: it
  // runs, but without the bridge, as in a plain browser.
  const std::string framed = page(R"js(
    const script = document.querySelector('script[type=module]');
    const frame = document.createElement('iframe');
    frame.srcdoc = '<div id="app"></div><script type="module" src="' + script.src + '"></scr' + 'ipt>';
    document.body.appendChild(frame);
    for (let i = 0; i < 600; i++) {
      const doc = frame.contentDocument;
      const root = doc && doc.querySelector('#qv-root');
      if (root) return {rendered: true, bridge: typeof frame.contentWindow.__QUORVANE_IPC__};
      await new Promise(resolve => setTimeout(resolve, 50));
    }
    return 'the framed front end never rendered';
  )js");
  EXPECT_EQ(framed, R"({"rendered":true,"bridge":"undefined"})");
}

// Shop code in the renderer frame, run in html mode as a document's custom
// code: it looks for every way to the native side and, through whichever it
// finds, asks for a command; then it tells the parent what it saw (posting a
// window message is all a frame may do).
constexpr std::string_view kReachingCode = R"js(
  const seen = {};
  const calls = [];
  const look = (name, get) => {
    try {
      const value = get();
      seen[name] = value === undefined || value === null ? 'absent' : typeof value;
      if (value && typeof value.invoke === 'function') {
        calls.push(name);
        Promise.resolve(value.invoke('frame_reach_probe', {})).catch(() => {});
      }
      if (value && typeof value === 'object' && name === 'webkit') {
        for (const key of Object.keys(value)) {
          calls.push('webkit.' + key);
          try { value[key].postMessage('frame_reach_probe'); } catch (e) {}
        }
      }
    } catch (e) {
      seen[name] = 'refused';
    }
  };
  look('window', () => window.__QUORVANE_IPC__);
  look('parent', () => parent.__QUORVANE_IPC__);
  look('top', () => top.__QUORVANE_IPC__);
  look('webkit', () => window.webkit && webkit.messageHandlers);
  parent.postMessage({type: 'qv-test:reach', seen, calls, origin: location.origin}, '*');
)js";

TEST_F(AppWindowTest, RendererFramedByTheMainWindowReachesNoBridge) {
  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  // The start-up probe's frame report is the main page's own call.
  ASSERT_TRUE(probe_lines());
  // From here on every call that gets past the host's own checks is noted
  // (and refused), whichever frame made it.
  std::vector<std::string> dispatched;
  host_->set_ipc_handler([&dispatched](platform::IpcCall call) {
    dispatched.push_back(call.command + " from " + call.url);
    call.reply.reject(R"("noted by the test")");
  });

  // Framed as the page workbench frames it, with the main page's origin in
  // the address and the same sandbox.
  ASSERT_EQ(page(R"js(
    const probe = window.__qvRenderProbe = {messages: []};
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts allow-same-origin allow-forms');
    frame.src = 'quorvane-render://localhost/page-render.html#host=' + encodeURIComponent(location.origin);
    window.addEventListener('message', (event) => {
      if (event.source === frame.contentWindow) probe.messages.push({origin: event.origin, data: event.data});
    });
    probe.frame = frame;
    document.body.appendChild(frame);
    return true;
  )js"),
            "true");
  EXPECT_EQ(wait_for("const ready = window.__qvRenderProbe.messages.find(m => m.data && m.data.type === "
                     "'qv-render:ready');"
                     "return ready ? {origin: ready.origin, protocol: ready.data.protocol} : undefined;",
                     "main", 60)
                .value_or("no ready message"),
            R"({"origin":"quorvane-render://localhost","protocol":"quorvane-page-render/1"})");

  const std::string section =
      R"({"uid":"code-1","label":"Raw Html","name":"raw-html","object":{"component":"XSection","data":{},)"
      R"("children":[{"component":"XCode","data":{"mode":"html","code":)" +
      json::write_canonical(json::Value("<div id=\"reach\"></div><script>" + std::string(kReachingCode) +
                                        "</script>")) +
      "}}]}}";
  ASSERT_EQ(page("const probe = window.__qvRenderProbe;"
                 "probe.frame.contentWindow.postMessage({type: 'qv-render:load', protocol: 'quorvane-page-render/1',"
                 " mode: 'preview', shop: {name: 'North'}, media: {}, products: [], categories: [], articles: [],"
                 " embedded: {}, document: {content: {sections: [" +
                 section + "], style: {}}, css: null, direction: 'ltr', background: null, title: 'Probe'}},"
                           " 'quorvane-render://localhost');"
                           "return true;"),
            "true");
  const auto reached = wait_for("const m = window.__qvRenderProbe.messages.find(m => m.data && m.data.type === "
                                "'qv-test:reach');"
                                "return m ? {origin: m.origin, inner: m.data.origin, seen: m.data.seen, "
                                "calls: m.data.calls} : undefined;",
                                "main", 60);
  ASSERT_TRUE(reached) << reached.error() << "; messages: " << page("return window.__qvRenderProbe.messages;");
  EXPECT_EQ(*reached, R"({"origin":"quorvane-render://localhost","inner":"quorvane-render://localhost",)"
                      R"("seen":{"window":"absent","parent":"refused","top":"refused","webkit":"absent"},"calls":[]})");
  // Give a call that did get out time to arrive before looking.
  run_for(500);
  EXPECT_TRUE(dispatched.empty()) << dispatched.front();
}

TEST_F(AppWindowTest, AssetProtocolServesOnlyTheMediaObjectFolder) {
  fs::create_directories(media_objects_ / "ab");
  const fs::path inside = media_objects_ / "ab" / "in.png";
  const fs::path outside = cache_dir_ / "out.png";
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  for (const fs::path& file : {inside, outside})
    ASSERT_EQ(cairo_surface_write_to_png(image, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(image);

  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  EXPECT_EQ(page("const load = path => new Promise(done => {"
                     "  const image = new Image();"
                     "  image.onload = () => done('loaded');"
                     "  image.onerror = () => done('refused');"
                     "  image.src = 'asset://localhost/' + encodeURIComponent(path);"
                     "});"
                     "return {inside: await load(" + js_string(inside.string()) + "),"
                     "        outside: await load(" + js_string(outside.string()) + ")};"),
            R"({"inside":"loaded","outside":"refused"})");
}

TEST_F(AppWindowTest, LinkClicksReachTheOpenerOnlyWhenAskingForANewWindow) {
  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  // A listener added after the shell's sees whether the shell took the click,
  // then keeps the webview from navigating away.
  const std::string taken = page(R"js(
    const links = [
      ['blank', 'https://quorvane.com/help/a', '_blank', {}],
      ['plain', 'https://quorvane.com/help/b', '', {}],
      ['ctrl', 'https://quorvane.com/help/c', '', {ctrlKey: true}],
      ['shift', 'https://quorvane.com/help/d', '', {shiftKey: true}],
      ['alt', 'https://quorvane.com/help/e', '_blank', {altKey: true}],
      ['middle', 'https://quorvane.com/help/f', '_blank', {button: 1}],
      ['ftp', 'ftp://quorvane.com/g', '_blank', {}],
    ];
    const result = {};
    for (const [name, href, target, init] of links) {
      const link = document.createElement('a');
      link.href = href;
      if (target) link.target = target;
      const inner = document.createElement('span');
      link.appendChild(inner);
      document.body.appendChild(link);
      const after = event => { result[name] = event.defaultPrevented; event.preventDefault(); };
      window.addEventListener('click', after);
      inner.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true,
                                                                 composed: true}, init)));
      window.removeEventListener('click', after);
      link.remove();
    }
    return result;
  )js");
  EXPECT_EQ(taken, R"({"blank":true,"plain":false,"ctrl":true,"shift":true,"alt":false,)"
                   R"("middle":false,"ftp":false})");

  // The opener runs detached; wait for both addresses it was given.
  std::string opened;
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(opener_log_);
    std::ostringstream text;
    text << in.rdbuf();
    opened = text.str();
    if (std::count(opened.begin(), opened.end(), '\n') >= 3) break;
    run_for(100);
  }
  // Order follows process start-up, not the clicks.
  std::vector<std::string> lines;
  std::istringstream split(opened);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"https://quorvane.com/help/a",
                                             "https://quorvane.com/help/c",
                                             "https://quorvane.com/help/d"}));
}

TEST_F(AppWindowTest, SnapshotOfTheWindowIsNotBlank) {
  ASSERT_FALSE(start_and_wait_for_sign_in().empty());
  const auto shot = snapshot_png();
  ASSERT_TRUE(shot) << shot.error();
  // The sign-in view's heading, text and button.
  EXPECT_TRUE(test::png_is_not_blank(*shot));
}

}  // namespace
}  // namespace qv::app
