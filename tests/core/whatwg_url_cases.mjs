// Builds the table of URL parsing cases that whatwg_url_test.cpp checks the
// C++ parser against: each input with what Node's `new URL()` makes of it
// (href, host and origin), or a failure.
//
//   node tests/core/whatwg_url_cases.mjs > tests/core/whatwg_url_cases.json
//   node tests/core/whatwg_url_cases.mjs --check tests/core/whatwg_url_cases.json
//
// --check regenerates the table and exits 1 when the cases differ from the
// file (the Node version recorded in it is not compared), so a change in
// Node's parser is noticed rather than silently kept out of the table.
import { readFileSync } from "node:fs";

// Written out rather than generated: quirks of the parser one at a time.
const handWritten = [
  // Stripping and removal before parsing.
  "  http://example.com/  ",
  "\u0000\u001f http://example.com/\u0001",
  "ht\ttp://exa\nmple.com/pa\rth",
  "http://example.com/\ta\nb",
  // Scheme.
  "HTTP://EXAMPLE.COM/",
  "hTtPs://Example.Com",
  "web+demo://h/p",
  "a1+-.://h/",
  "1http://example.com/",
  "ht tp://example.com/",
  "://example.com",
  "example.com",
  "",
  "http:",
  "https:",
  "file:",
  "foo:",
  // Slashes and backslashes for special schemes.
  "http:example.com/",
  "http:/example.com/",
  "http:\\\\example.com\\a\\b",
  "http:///example.com/",
  "https:\\/\\/example.com/",
  "http://example.com\\path\\to?q\\s#f\\g",
  "foo:\\\\host\\x",
  "foo://host\\x/y",
  // Credentials.
  "http://user:pass@example.com/",
  "http://user@example.com/",
  "http://:pass@example.com/",
  "http://user:@example.com/",
  "http://@example.com/",
  "http://:@example.com/",
  "http://a@b@example.com/",
  "http://a:b:c@example.com/",
  "http://us er:pa ss@example.com/",
  "http://ü:ß@example.com/",
  "http://a%40b:c%3Ad@example.com/",
  "http://user@/path",
  "http://user@:80/",
  "http://a/b@c/",
  "http://us;er=x|y^z[0]@example.com/",
  "foo://user:pass@host/",
  "foo://user@",
  // Ports.
  "http://example.com:/",
  "http://example.com:80/",
  "http://example.com:080/",
  "http://example.com:0/",
  "http://example.com:65535/",
  "http://example.com:65536/",
  "http://example.com:000000000000000000080/",
  "http://example.com:99999999999999999999/",
  "http://example.com:8a/",
  "http://example.com:-1/",
  "http://example.com: 81/",
  "http://example.com:8 1/",
  "https://example.com:443/",
  "https://example.com:80/",
  "ws://example.com:80/",
  "wss://example.com:443/",
  "ftp://example.com:21/",
  "ftp://example.com:22/",
  "file://example.com:80/",
  "foo://h:80/",
  "foo://h:/",
  "foo://:80/",
  "foo://h:x/",
  "http://:80/",
  "http://[::1]:8080/",
  "http://[::1]8080/",
  // Hosts: empty, forbidden and percent-encoded.
  "http:///",
  "http://",
  "http://?x",
  "http://#x",
  "http://exa mple.com/",
  "http://exa<mple.com/",
  "http://exa>mple.com/",
  "http://exa^mple.com/",
  "http://exa|mple.com/",
  "http://exa%mple.com/",
  "http://exa%25mple.com/",
  "http://exa%2Fmple.com/",
  "http://ex%41mple.com/",
  "http://%65xample.%63om/",
  "http://ex%2ample.com/",
  "http://exa%00mple.com/",
  "http://exa\u007fmple.com/",
  "http://exa%7Fmple.com/",
  "http://ex!$&'()*+,;=ample.com/",
  "http://ex_ample-.com/",
  "http://-example.com/",
  "http://example..com/",
  "http://.example.com/",
  "http://example.com./",
  "http://example.com../",
  "http://a.b.c.d.e.f/",
  "http://%F0%9F%92%A9.example/",
  "http://%C3%BC.example/",
  "http://%FF.example/",
  "http://%C3.example/",
  "foo://exa mple/",
  "foo://exa%mple/",
  "foo://EXAMPLE.com/",
  "foo://ex%41mple/",
  "foo://ü.example/",
  "foo://ex^ample/",
  "foo://ex<ample/",
  "foo://ex\u007fample/",
  "foo://[::1]/",
  "foo://[zz]/",
  "foo://",
  "foo:///path",
  // Internationalised domains.
  "http://bücher.example/",
  "http://BÜCHER.example/",
  "http://xn--bcher-kva.example/",
  "http://XN--BCHER-KVA.example/",
  "http://faß.de/",
  "http://ＥＸＡＭＰＬＥ．ｃｏｍ/",
  "http://bücher。example/",
  "http://bücher｡example/",
  "http://日本語.jp/",
  "http://例え.テスト/",
  "http://ﬃ.example/",
  "http://a\u00adb.example/",
  "http://\u00ad/",
  "http://x\u200by.example/",
  "http://x\u200cy.example/",
  "http://e\u0301.example/",
  "http://ab--ü.example/",
  "http://-ü.example/",
  "http://ü-.example/",
  "http://ü-x.example/",
  "http://ü_x.example/",
  "http://ü!x.example/",
  "http://ü*x.example/",
  "http://ü~x.example/",
  "http://ü%x.example/",
  "http://ü x.example/",
  "http://ü..example/",
  "http://ü.example./",
  "http://xn--/",
  "http://xn--.example/",
  "http://xn--a.example/",
  "http://xn--zca/",
  "http://a.xn--ab--tda/",
  "http://שלום.example/",
  "http://1.שלום/",
  "http://\u2488example/",
  "http://\ufffd.example/",
  "http://ex\u2024ample/",
  "http://🍕.example/",
  "http://ǅ.example/",
  "http://ü-ß.example/",
  "http://ab--ß.example/",
  "http://-ß-.example/",
  "http://💩-x.example/",
  "http://-💩.example/",
  "http://xn--ls8h.example/",
  "http://ü＿x.example/",
  "http://ü_-.example/",
  "http://_-ü.example/",
  "http://ü=\u0338x.example/",
  "http://a=\u0338.example/",
  "http://ü－x.example/",
  "http://Ü-X_Y.example/",
  "http://ü--x.example/",
  "http://xy--ü.example/",
  "http://ü{}.example/",
  "http://ü'\"().example/",
  "http://ü;=,+.example/",
  "http://ü`~&$.example/",
  "http://-.ü/",
  "http://ü.-/",
  "http://\u0301ü.example/",
  "http://x\u200dy.example/",
  "http://\u0915\u094d\u200d.example/",
  "http://ς.example/",
  "http://Σ.example/",
  "http://a·l.example/",
  "http://ÿ.example/",
  "http://xn--ÿ.example/",
  "http://xn--ü.example/",
  "http://üxn--.example/",
  "http://💩xn--.example/",
  "http://\u00adxn--tda.example/",
  "http://\u00adxn--.example/",
  "http://xn--tda\u00ad.example/",
  "http://xn--tdaａ.example/",
  "http://ｘn--tda.example/",
  "http://xn--*x-wka.example/",
  "http://xn--_x-wka.example/",
  "http://a💩.example/",
  "http://💩\u0301.example/",
  "http://\u0301💩.example/",
  "http://💩\u200d.example/",
  "http://xn--tda\u0000.example/",
  "http://ü\u0000.example/",
  "https://bücher.example:443/",
  "https://bücher.example:8443/",
  // IPv4.
  "http://127.0.0.1/",
  "http://127.1/",
  "http://127.0.1/",
  "http://2130706433/",
  "http://0x7f.1/",
  "http://0x7F000001/",
  "http://017700000001/",
  "http://0177.0.0.1/",
  "http://0x7f.0.0.0x1/",
  "http://0/",
  "http://0x/",
  "http://0x.0x.0x.0x/",
  "http://00/",
  "http://09/",
  "http://08.1/",
  "http://1.2.3.4./",
  "http://1.2.3.4../",
  "http://1..2/",
  "http://1.2.3.4.5/",
  "http://256.0.0.1/",
  "http://1.256/",
  "http://1.65536/",
  "http://1.1.65536/",
  "http://1.16777215/",
  "http://1.16777216/",
  "http://4294967295/",
  "http://4294967296/",
  "http://0xffffffff/",
  "http://0x100000000/",
  "http://999999999999999999999/",
  "http://1.2.3.a/",
  "http://a.1.2.3/",
  "http://1.2.3.09/",
  "http://1.2.3.0x/",
  "http://example.1/",
  "http://example.0x10/",
  "http://example.0xg/",
  "http://１２７.０.０.１/",
  "http://127%2E0%2E0%2E1/",
  "http://0x7f%2E1/",
  "file://127.1/x",
  "foo://127.1/",
  "foo://0x7f.1/",
  // IPv6.
  "http://[::1]/",
  "http://[0:0::1]/",
  "http://[0:0:0:0:0:0:0:1]/",
  "http://[::]/",
  "http://[::FFFF:127.0.0.1]/",
  "http://[::ffff:7f00:1]/",
  "http://[::127.0.0.1]/",
  "http://[1:0:0:2::3:0]/",
  "http://[1::2:0:0:3:0]/",
  "http://[1:0:0:0:2:0:0:3]/",
  "http://[2001:DB8::]/",
  "http://[2001:db8:0:0:1:0:0:1]/",
  "http://[0001:0002:0003:0004:0005:0006:0007:0008]/",
  "http://[1:2:3:4:5:6:7::]/",
  "http://[::2:3:4:5:6:7:8]/",
  "http://[1:2:3:4:5:6:7:8:9]/",
  "http://[1:2:3:4:5:6::7:8]/",
  "http://[1::2::3]/",
  "http://[:1]/",
  "http://[1:]/",
  "http://[::1:]/",
  "http://[12345::]/",
  "http://[::1.2.3]/",
  "http://[::1.2.3.4.5]/",
  "http://[::1.2.3.256]/",
  "http://[::1.2.3.04]/",
  "http://[::1.2.3.4x]/",
  "http://[1:2:3:4:5:6:7:1.2.3.4]/",
  "http://[1:2:3:4:5:6:1.2.3.4]/",
  "http://[::ffff:1.2.3.4:5]/",
  "http://[::%31]/",
  "http://[::1/",
  "http://::1]/",
  "http://[::1]x/",
  "http://[]/",
  "http://[g::]/",
  "http://[::1]:/",
  "file://[::1]/x",
  // Paths: dot segments in every spelling.
  "http://example.com/a/./b/../c",
  "http://example.com/a/%2e/b/%2E%2E/c",
  "http://example.com/a/.%2e/b",
  "http://example.com/a/%2e./b",
  "http://example.com/../../..",
  "http://example.com/a/..",
  "http://example.com/a/.",
  "http://example.com/a/..?q",
  "http://example.com/a/.#f",
  "http://example.com/..a/a..",
  "http://example.com/.../b",
  "http://example.com/%2e%2e%2fx",
  "http://example.com/a\\..\\b",
  "http://example.com/a/%2E%2e/",
  "http://example.com//a//b",
  "http://example.com/a b/<c>/\"d\"/{e}/`f`/^g/|h|",
  "http://example.com/ü/€/😀",
  "http://example.com/%zz/%41",
  "http://example.com/a?b/../c",
  "foo://h/a/../b",
  "foo://h/a/%2e%2e/b",
  "foo://h/a\\..\\b",
  "foo:/a/../../b",
  "foo:/.//p",
  "foo:/..//p",
  "foo://h//p",
  "foo:/p?q#f",
  // Opaque paths.
  "mailto:Someone@Example.COM",
  "data:text/plain,a b",
  "data:a #x",
  "javascript:alert(1)",
  "urn:isbn:0451450523",
  "foo:ü €",
  "foo:a\u0001b",
  "foo:a?b c#d e",
  "tel:+1-555",
  "sc:\\x",
  // Queries and fragments.
  "http://example.com/?a=b&c=d",
  "http://example.com/?a b\"c'd<e>f#g h\"i'j<k>l`m",
  "foo://h/?a b\"c'd<e>",
  "http://example.com/?ü=€",
  "http://example.com/#ü€",
  "http://example.com/??##",
  "http://example.com/?#",
  "http://example.com/#",
  "http://example.com?q",
  "http://example.com#f",
  "http://example.com/?%zz#%zz",
  "http://example.com/?{}|^`",
  "http://example.com/#{}|^`",
  // file URLs.
  "file:///C:/x/../..",
  "file:///C|/x",
  "file:C:/x",
  "file:C|\\x",
  "file://C:/x",
  "file://C|/x",
  "file:///C:/..",
  "file:///D:/a/../../b",
  "file://localhost/x",
  "file://LOCALHOST/x",
  "file://localhost./x",
  "file://host/C:/x",
  "file://ex%41mple/x",
  "file://bücher.example/x",
  "file://host/x?q#f",
  "file:x",
  "file:/x",
  "file:\\\\host\\share\\x",
  "file:////x",
  "file://user@host/x",
  "file://host:21/x",
  "file:///./x/%2e%2e/y",
  "file://h^st/x",
  "file:?q",
  "file:#f",
  // Origins of other schemes.
  "blob:https://example.com:443/uuid",
  "blob:http://EXAMPLE.com:8080/uuid",
  "blob:file:///x",
  "blob:ftp://example.com/x",
  "blob:ws://example.com/x",
  "blob:foo://example.com/x",
  "blob:not a url",
  "blob:blob:https://example.com/x",
  "ws://Example.com/chat",
  "wss://example.com:8443/chat",
  "ftp://user:pass@ftp.example.com/pub",
];

// Generated: every scheme with every host and port form, with the
// credentials and tails cycled through them so that each one meets several
// schemes and hosts.
const schemes = ["http", "https", "ws", "wss", "ftp", "file", "foo", "web+x"];
const hosts = [
  "example.com",
  "EXAMPLE.COM",
  "Sub.Example.Com.",
  "bücher.example",
  "BÜCHER.EXAMPLE",
  "xn--bcher-kva.example",
  "münchen.de",
  "127.0.0.1",
  "127.1",
  "0x7f.1",
  "017700000001",
  "2130706433",
  "[::FFFF:127.0.0.1]",
  "[0:0::1]",
  "[2001:db8::1:0:0:1]",
  "ex%61mple.com",
  "localhost",
  "exa mple.com",
];
const ports = ["", ":", ":80", ":443", ":21", ":8080", ":0", ":65536"];
const credentials = ["", "user@", "user:pa%20ss@", ":secret@", "ü:€@"];
const tails = [
  "/",
  "",
  "/a/b/../c",
  "/a/%2e/b/%2E%2e/c",
  "\\a\\b",
  "/a/./b/?q=1&r=%20 x#frag ment",
  "?q#f",
  "/ü?ü#ü",
  "/../..",
  "#",
];

// Node v20 leaves a non-special URL's path empty where the URL Standard
// keeps one empty segment (".." shortening an empty path at the end, as in
// "foo://h/.." -> "foo://h/"); whatwg_url_test.cpp checks those against the
// Standard instead.
const nodeDropsLastSegment = (scheme, tail) =>
  !["http", "https", "ws", "wss", "ftp", "file"].includes(scheme) && tail === "/../..";

function generated() {
  const out = [];
  let n = 0;
  for (const scheme of schemes) {
    for (const host of hosts) {
      for (const port of ports) {
        const cred = credentials[n % credentials.length];
        let tail = tails[(n * 7 + 3) % tails.length];
        if (nodeDropsLastSegment(scheme, tail)) tail = "/../../x";
        out.push(`${scheme}://${cred}${host}${port}${tail}`);
        ++n;
      }
    }
  }
  return out;
}

function record(input) {
  if (!input.isWellFormed()) throw new Error(`not well-formed: ${JSON.stringify(input)}`);
  try {
    const url = new URL(input);
    return { input, href: url.href, host: url.host, origin: url.origin };
  } catch {
    return { input, failure: true };
  }
}

function table() {
  const seen = new Set();
  const cases = [];
  for (const input of [...handWritten, ...generated()]) {
    if (seen.has(input)) continue;
    seen.add(input);
    cases.push(record(input));
  }
  return cases;
}

function serialize(cases) {
  const lines = cases.map((c) => "    " + JSON.stringify(c));
  return `{\n  "generated_by": ${JSON.stringify("node " + process.version)},\n  "cases": [\n${lines.join(",\n")}\n  ]\n}\n`;
}

const args = process.argv.slice(2);
if (args[0] === "--check") {
  const stored = JSON.parse(readFileSync(args[1], "utf8"));
  const fresh = table();
  const want = JSON.stringify(stored.cases);
  if (JSON.stringify(fresh) !== want) {
    const byInput = new Map(stored.cases.map((c) => [c.input, JSON.stringify(c)]));
    for (const c of fresh) {
      if (byInput.get(c.input) !== JSON.stringify(c)) {
        console.error(`differs: ${JSON.stringify(c)}\n  stored: ${byInput.get(c.input) ?? "(absent)"}`);
      }
    }
    console.error(`${args[1]} is out of date with node ${process.version} (table made by ${stored.generated_by}); regenerate it`);
    process.exit(1);
  }
} else {
  process.stdout.write(serialize(table()));
}
