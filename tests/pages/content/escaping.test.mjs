import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { SKIP, clientPage, launchBrowser, serve } from './harness.mjs';

const TOOL = process.env.QMK_PASTE_SCRIPT_TOOL;

// The client's own conversion and escaping, run on the units a clipboard would hold.
function pasteScript(units) {
  const r = spawnSync(TOOL, [], { input: Buffer.from(units, 'utf16le'), maxBuffer: 64 << 20 });
  assert.equal(r.error, undefined);
  return { status: r.status, script: r.stdout.toString('utf8') };
}

function upTo(limit, pattern) {
  let s = '';
  while (s.length + pattern.length <= limit) s += pattern;
  return s + 'z'.repeat(limit - s.length);
}

const controls = Array.from({ length: 31 }, (_, i) => String.fromCharCode(i + 1)).join('');

// [name, clipboard units, text the page must receive]
const CASES = [
  ['quotes', `say "hi" and 'bye'`, `say "hi" and 'bye'`],
  ['backslashes', 'C:\\dir\\file \\" \\\\n \\u0041', 'C:\\dir\\file \\" \\\\n \\u0041'],
  ['line breaks and tab', 'a\r\nb\nc\rd\te', 'a\r\nb\nc\rd\te'],
  ['other controls and DEL', controls + '\x7f', controls + '\x7f'],
  ['line and paragraph separators', 'a\u2028b\u2029c', 'a\u2028b\u2029c'],
  ['CJK and emoji', '价格：¥12 😀👍🏽 \u{10FFFF}', '价格：¥12 😀👍🏽 \u{10FFFF}'],
  ['script-like text', '</script><script>alert(1)</script>${x}`);//', '</script><script>alert(1)</script>${x}`);//'],
  ['lone surrogates', 'x\ud800y\udc00', 'x\ufffdy\ufffd'],
  ['NUL ends the text', 'ab\0cd', 'ab'],
  ['200,000 units', upTo(200000, 'a"\\\n\u2028😀\t'), upTo(200000, 'a"\\\n\u2028😀\t')],
  ['a pair cut at the limit', 'a'.repeat(199999) + '😀', 'a'.repeat(199999) + '\ufffd'],
];

let browser;
let server;
const RECORDER = `(() => {
  const calls = [];
  Object.defineProperty(window, '__calls', { value: calls });
  Object.defineProperty(window, '__qmkPasteInto', { value: (...args) => { calls.push(args); } });
})();`;

before(async () => {
  browser = await launchBrowser();
  if (SKIP) return;
  server = await serve({ '/': '<!doctype html><body><input id="f"></body>' });
});
after(async () => {
  await server?.close();
  await browser?.close();
});

describe('paste script round trip', { skip: SKIP || (!TOOL && 'QMK_PASTE_SCRIPT_TOOL not set') }, () => {
  test('every text reaches __qmkPasteInto exactly as the clipboard held it', async (t) => {
    // The client's own __qmkPasteInto cannot be replaced by a page script, so this page
    // gets a recording one in its place, defined as the menu script would define it.
    const page = await clientPage(browser, { inject: false, extra: [RECORDER] });
    t.after(() => page.context().close());
    await page.goto(server.origin + '/');
    for (const [name, units, expected] of CASES) {
      const { status, script } = pasteScript(units);
      assert.equal(status, 0, name);
      assert.ok(script.startsWith('window.__qmkPasteInto("') && script.endsWith('");'), name);
      const got = await page.evaluate((script) => {
        window.__calls.length = 0;
        (0, eval)(script); // run as a script of its own, as the browser core runs it
        return window.__calls;
      }, script);
      assert.equal(got.length, 1, name);
      assert.equal(got[0].length, 1, name);
      assert.ok(got[0][0] === expected, `${name}: the page received a different text`);
    }
  });

  test('the script inserts the text into the focused field', async (t) => {
    const page = await clientPage(browser);
    t.after(() => page.context().close());
    await page.goto(server.origin + '/');
    await page.waitForFunction(() => !document.getElementById('__qmk_overlay'));
    await page.focus('#f');
    await page.evaluate((s) => (0, eval)(s), pasteScript('单价 "12\\3"').script);
    assert.equal(await page.inputValue('#f'), '单价 "12\\3"');
  });

  test('an empty clipboard gives no script', () => {
    assert.equal(pasteScript('').status, 3);
    assert.equal(pasteScript('\0text after NUL').status, 3);
  });
});
