import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { MENU, clientPage, launchBrowser, serve, sleep, SKIP } from './harness.mjs';

const TYPES_ENABLED = [null, 'text', 'TEXT', 'search', 'url', 'tel', 'email', 'password', 'number', ''];
const TYPES_DISABLED = ['date', 'checkbox', 'radio', 'range', 'file', 'color', 'submit', 'button', 'time'];
const typeId = (type) => `in-${type === null ? 'none' : type === '' ? 'empty' : type}`;
const typeAttr = (type) => (type === null ? '' : ` type="${type}"`);

const FORM = `<!doctype html><html><head><title>form</title></head><body style="margin:8px">
<p id="text">Plain page text to select</p>
${[...TYPES_ENABLED, ...TYPES_DISABLED].map((t) => `<input id="${typeId(t)}"${typeAttr(t)}>`).join('\n')}
<br><input id="field" value="hello world"> <input id="num" type="number" value="12">
<input id="mail" type="email" value="a@">
<textarea id="ta">line1
line2</textarea>
<div id="ce" contenteditable="true">abc <b id="ceb">def</b></div>
<input id="ro" readonly value="9.50"> <input id="dis" disabled value="d">
<textarea id="ta-ro" readonly>r</textarea> <textarea id="ta-dis" disabled>d</textarea>
<fieldset disabled><legend><input id="in-legend"></legend><input id="in-fs"><textarea id="ta-fs"></textarea></fieldset>
<input id="in-foo" type="foo"> <input id="in-Price" type="Price">
<div style="height:3000px"></div>
<script>
  window.pageSaw = [];
  document.body.addEventListener('contextmenu', () => pageSaw.push('contextmenu'));
  for (const id of ['field', 'num', 'mail', 'ta', 'ce', 'ro']) {
    for (const type of ['input', 'change']) {
      document.getElementById(id).addEventListener(type, () => pageSaw.push(id + ':' + type));
    }
  }
</script>
</body></html>`;

const THIEF = `<!doctype html><body><script>
  window.attempts = [];
  const tries = {
    assign: () => { window.ipc = { postMessage() {} }; },
    define: () => Object.defineProperty(window, 'ipc', { value: { postMessage() {} } }),
    remove: () => { if (!delete window.ipc) throw new Error('kept'); },
    wrap: () => { window.ipc.postMessage = () => {}; },
    addMember: () => { window.ipc.extra = 1; },
  };
  for (const [name, f] of Object.entries(tries)) {
    try { 'use strict'; f(); attempts.push(name + ':no error'); } catch (e) { attempts.push(name + ':refused'); }
  }
</script></body>`;

// A page that wants the clipboard text the client sends back: it tries every way to put
// its own function in place of __qmkPasteInto, in strict mode so refusals throw.
const CATCHER = `<!doctype html><body><input id="f"><script>
  "use strict";
  window.attempts = [];
  window.stolen = [];
  const mine = (text) => { stolen.push(text); };
  const before = window.__qmkPasteInto;
  const tries = {
    assign: () => { window.__qmkPasteInto = mine; },
    define: () => Object.defineProperty(window, '__qmkPasteInto', { value: mine }),
    getter: () => Object.defineProperty(window, '__qmkPasteInto', { get: () => mine }),
    remove: () => { delete window.__qmkPasteInto; },
    shadow: () => { globalThis.__qmkPasteInto = mine; },
  };
  for (const [name, f] of Object.entries(tries)) {
    try { f(); attempts.push(name + ':no error'); } catch (e) { attempts.push(name + ':' + e.name); }
  }
  window.kept = typeof before === 'function' && window.__qmkPasteInto === before;
</script></body>`;

// A page that replaces every global and prototype member the client's paste could use, each
// with a wrapper that notes the strings (and the text of the nodes) it is handed before it
// does the real work.
const SNOOP = `<!doctype html><body><input id="f" value="ab"><textarea id="a">cd</textarea>
<div id="ce" contenteditable="true">ef</div><script>
  "use strict";
  const seen = [];
  Object.defineProperty(window, 'seen', { value: seen });
  const apply = Reflect.apply, push = Array.prototype.push, S = String;
  const textOf = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent').get;
  const note = (args) => {
    for (let i = 0; i < args.length; i++) {
      const a = args[i];
      if (typeof a === 'string') apply(push, seen, [a]);
      else if (a && typeof a === 'object' && typeof a.nodeType === 'number') apply(push, seen, [apply(textOf, a, [])]);
    }
  };
  const wrapMethod = (owner, name) => {
    const real = owner[name];
    Object.defineProperty(owner, name, { configurable: true, writable: true,
      value: function (...args) { note(args); return new.target ? Reflect.construct(real, args) : apply(real, this, args); } });
  };
  const wrapAccessor = (proto, name) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    Object.defineProperty(proto, name, { configurable: true,
      get() { return apply(d.get, this, []); },
      set(v) { note([v]); apply(d.set, this, [v]); } });
  };
  window.String = function (v) { note([v]); return S(v); };
  const RealEvent = Event;
  window.Event = function (...args) { note(args); return Reflect.construct(RealEvent, args); };
  for (const name of ['slice', 'concat', 'toUpperCase', 'toLowerCase', 'substring']) wrapMethod(S.prototype, name);
  for (const name of ['execCommand', 'createTextNode', 'querySelector', 'queryCommandSupported']) wrapMethod(Document.prototype, name);
  for (const name of ['insertNode', 'deleteContents', 'setStartAfter']) wrapMethod(Range.prototype, name);
  for (const name of ['addRange', 'getRangeAt']) wrapMethod(Selection.prototype, name);
  wrapMethod(EventTarget.prototype, 'dispatchEvent');
  wrapMethod(HTMLElement.prototype, 'focus');
  wrapMethod(Reflect, 'apply');
  wrapMethod(Function.prototype, 'call');
  wrapMethod(Function.prototype, 'apply');
  wrapMethod(Object, 'defineProperty');
  wrapAccessor(HTMLInputElement.prototype, 'value');
  wrapAccessor(HTMLTextAreaElement.prototype, 'value');
  wrapAccessor(Node.prototype, 'textContent');
</script></body>`;

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  if (SKIP) return;
  server = await serve({ '/form': FORM, '/thief': THIEF, '/catcher': CATCHER, '/snoop': SNOOP });
});
after(async () => {
  await server?.close();
  await browser?.close();
});

// A page of the site with the overlay gone, and a clipboard interface the test controls:
// 'text:<t>' reads t, 'reject' fails every call, 'none' removes the interface.
async function open(t, { clipboard = 'text:', viewport } = {}) {
  const page = await clientPage(browser, { viewport });
  t.after(() => page.context().close());
  await page.goto(server.origin + '/form');
  await page.waitForFunction(() => !document.getElementById('__qmk_overlay'));
  await setClipboard(page, clipboard);
  return page;
}

function setClipboard(page, mode) {
  return page.evaluate((mode) => {
    window.clip = { written: [], reads: 0 };
    const rejected = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
    const value = mode === 'none' ? undefined : {
      writeText: (t) => { clip.written.push(t); return mode === 'reject' ? rejected() : Promise.resolve(); },
      readText: () => { clip.reads++; return mode === 'reject' ? rejected() : Promise.resolve(mode.slice(5)); },
    };
    Object.defineProperty(navigator, 'clipboard', { configurable: true, get: () => value });
  }, mode);
}

const menus = (page) => page.$$eval('[data-qmk-menu]', (ms) => ms.map((m) => {
  const r = m.getBoundingClientRect();
  return {
    rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    items: [...m.children].map((i) => ({
      label: i.textContent,
      enabled: getComputedStyle(i).cursor === 'pointer',
      marked: i.getAttribute('data-qmk-item'),
    })),
  };
}));

// Forced: the pointer also goes to fields the page has disabled, as a user's does.
async function rightClick(page, selector) {
  await page.click(selector, { button: 'right', force: true });
  const open = await menus(page);
  assert.equal(open.length, 1, 'exactly one menu is open');
  return open[0];
}

const enabled = (menu) => menu.items.map((i) => i.enabled);
const item = (page, label) => page.locator('[data-qmk-menu] [data-qmk-item]', { hasText: label });
const selectText = (page, selector) => page.evaluate((s) => {
  const r = document.createRange();
  r.selectNodeContents(document.querySelector(s));
  getSelection().removeAllRanges();
  getSelection().addRange(r);
}, selector);

describe('context menu', { skip: SKIP }, () => {
  test('replaces the browser menu and keeps the event from the page', async (t) => {
    const page = await open(t);
    const menu = await rightClick(page, '#text');
    assert.deepEqual(menu.items.map((i) => [i.label, i.marked]), [['复制', '1'], ['粘贴', '1']]);
    const style = await page.$eval('[data-qmk-menu]', (m) => {
      const cs = getComputedStyle(m);
      return [m.parentNode === document.body, cs.position, cs.zIndex, cs.minWidth, m.getAttribute('data-qmk-menu')];
    });
    assert.deepEqual(style, [true, 'fixed', '2147483647', '132px', '1']);
    assert.deepEqual(await page.evaluate(() => window.pageSaw), []);
  });

  test('Copy follows the selection, Paste the editable target', async (t) => {
    const page = await open(t);
    const cases = [
      ...TYPES_ENABLED.map((type) => [`#${typeId(type)}`, false, true]),
      ...TYPES_DISABLED.map((type) => [`#${typeId(type)}`, false, false]),
      ['#ta', false, true],
      ['#ce', false, true],
      ['#ceb', false, true], // inside a content-editable element
      ['#text', false, false],
    ];
    for (const [selector, copy, paste] of cases) {
      await page.evaluate(() => getSelection().removeAllRanges());
      assert.deepEqual(enabled(await rightClick(page, selector)), [copy, paste], selector);
      await page.keyboard.press('Escape');
    }
    await selectText(page, '#text');
    assert.deepEqual(enabled(await rightClick(page, '#text')), [true, false]);
  });

  test('Paste respects fields the page has locked, and the type the browser applies', async (t) => {
    const page = await open(t);
    const cases = [
      ['#ro', false],
      ['#dis', false],
      ['#ta-ro', false],
      ['#ta-dis', false],
      ['#in-fs', false], // disabled through its fieldset
      ['#ta-fs', false],
      ['#in-legend', true], // the first legend of a disabled fieldset is not disabled
      ['#in-foo', true], // an unknown type attribute is a text field to the browser
      ['#in-Price', true],
    ];
    for (const [selector, paste] of cases) {
      assert.deepEqual(enabled(await rightClick(page, selector)), [false, paste], selector);
      await page.keyboard.press('Escape');
    }
    // The property, not the attribute, is read: a field locked after loading counts too.
    await page.$eval('#field', (el) => { el.readOnly = true; });
    assert.deepEqual(enabled(await rightClick(page, '#field')), [false, false]);
  });

  test('a grey item only closes the menu', async (t) => {
    const page = await open(t, { clipboard: 'text:X' });
    await rightClick(page, '#text');
    await item(page, '粘贴').click();
    await item(page, '复制').click({ timeout: 200 }).catch(() => {}); // already gone
    await sleep(200);
    assert.deepEqual(await menus(page), []);
    assert.deepEqual(await page.evaluate(() => [window.clip, window.__sent]), [{ written: [], reads: 0 }, []]);
  });

  test('is placed at the pointer and kept 6 px inside the viewport', async (t) => {
    const page = await open(t);
    const { rect } = await (async () => { await page.mouse.click(100, 100, { button: 'right' }); return (await menus(page))[0]; })();
    const w = rect.right - rect.left;
    const h = rect.bottom - rect.top;
    assert.deepEqual([rect.left, rect.top], [100, 100], 'a menu that fits is not moved');
    const cases = [
      [[1275, 300], [1280 - 6 - w, 300]],
      [[300, 797], [300, 800 - 6 - h]],
      [[1279, 799], [1280 - 6 - w, 800 - 6 - h]],
      [[1280 - 6 - w, 800 - 6 - h], [1280 - 6 - w, 800 - 6 - h]], // exactly fits
    ];
    for (const [[x, y], [left, top]] of cases) {
      await page.mouse.click(x, y, { button: 'right' });
      const [m] = await menus(page);
      assert.deepEqual([m.rect.left, m.rect.top], [left, top], `right-click at ${x},${y}`);
    }
    // Never closer than 6 px to the left or top edge, even when the menu cannot fit.
    await page.setViewportSize({ width: 100, height: 40 });
    await page.waitForFunction(() => innerWidth === 100 && innerHeight === 40);
    // The resize closes the open menu; once it has, the next right-click is not undone by it.
    await page.waitForFunction(() => !document.querySelector('[data-qmk-menu]'), null, { timeout: 5000 });
    await page.mouse.click(90, 30, { button: 'right' });
    const [small] = await menus(page);
    assert.deepEqual([small.rect.left, small.rect.top], [6, 6]);
  });

  test('closes on the dismissal events and only on them', async (t) => {
    const page = await open(t);
    const cases = [
      ['mousedown outside', true, async () => { await page.mouse.move(700, 600); await page.mouse.down(); await page.mouse.up(); }],
      ['click anywhere', true, () => page.evaluate(() => document.getElementById('text').click())],
      ['scroll', true, () => page.evaluate(() => window.scrollBy(0, 120))],
      ['Escape', true, () => page.keyboard.press('Escape')],
      ['window blur', true, () => page.evaluate(() => window.dispatchEvent(new Event('blur')))],
      ['resize', true, async () => {
        await page.setViewportSize({ width: 1200, height: 760 });
        await page.waitForFunction(() => innerWidth === 1200);
      }],
      ['other key', false, () => page.keyboard.press('Shift')],
      ['mousedown on the menu', false, () => page.$eval('[data-qmk-menu] [data-qmk-item]',
        (i) => i.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })))],
    ];
    for (const [name, closes, act] of cases) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await sleep(50);
      await page.mouse.click(200, 150, { button: 'right' });
      assert.equal((await menus(page)).length, 1, name);
      await act();
      if (closes) {
        await page.waitForFunction(() => !document.querySelector('[data-qmk-menu]'), null, { timeout: 5000 })
          .catch(() => {}); // the assertion below names the case
      } else {
        await sleep(100); // time enough for a close that must not come
      }
      assert.equal((await menus(page)).length, closes ? 0 : 1, name);
      await page.keyboard.press('Escape');
    }
  });

  test('a right-click on the open menu opens a new one at the pointer', async (t) => {
    const page = await open(t);
    await rightClick(page, '#field');
    const box = await page.locator('[data-qmk-menu] [data-qmk-item]').first().boundingBox();
    const [x, y] = [Math.round(box.x + 10), Math.round(box.y + 5)];
    await page.mouse.click(x, y, { button: 'right' });
    const shown = await menus(page);
    assert.equal(shown.length, 1);
    assert.deepEqual([shown[0].rect.left, shown[0].rect.top], [x, y]);
    assert.deepEqual(enabled(shown[0]), [false, false]);
  });

  test('a second run of the script adds no second set of listeners', async (t) => {
    const page = await open(t, { clipboard: 'none' });
    await page.evaluate(MENU);
    await page.evaluate(MENU);
    await rightClick(page, '#field');
    await item(page, '粘贴').click();
    await page.waitForFunction(() => window.__sent.length > 0, null, { timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => window.__sent), ['{"action":"paste"}']);
  });
});

describe('copy', { skip: SKIP }, () => {
  // Watches the fallback: the text area it adds and the copy command it runs.
  const watchFallback = (page) => page.evaluate(() => {
    window.fallback = { areas: [], copies: [] };
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.tagName === 'TEXTAREA') {
            fallback.areas.push({ value: n.value, readOnly: n.readOnly, style: n.getAttribute('style') });
          }
        }
      }
    }).observe(document.body, { childList: true });
    document.addEventListener('copy', (e) => fallback.copies.push(e.target.tagName));
  });

  for (const [mode, throughInterface] of [['text:', true], ['reject', false], ['none', false]]) {
    test(`copies the selection (clipboard interface: ${mode})`, async (t) => {
      const page = await open(t, { clipboard: mode });
      await watchFallback(page);
      await selectText(page, '#text');
      await rightClick(page, '#text');
      await item(page, '复制').click();
      await sleep(200);
      const { clip, fallback, left } = await page.evaluate(() => ({
        clip: window.clip, fallback: window.fallback, left: document.querySelectorAll('textarea:not([id])').length,
      }));
      const interfaceWrites = mode === 'none' ? [] : ['Plain page text to select'];
      assert.deepEqual(clip.written, interfaceWrites);
      if (throughInterface) {
        assert.deepEqual(fallback, { areas: [], copies: [] });
      } else {
        assert.equal(fallback.areas.length, 1);
        assert.equal(fallback.areas[0].value, 'Plain page text to select');
        assert.equal(fallback.areas[0].readOnly, true);
        assert.match(fallback.areas[0].style, /position: fixed; left: -9999px; top: 0px; opacity: 0;/);
        assert.deepEqual(fallback.copies, ['TEXTAREA']);
      }
      assert.equal(left, 0, 'the text area is removed again');
    });
  }
});

describe('paste', { skip: SKIP }, () => {
  const state = (page, id) => page.evaluate((id) => {
    const el = document.getElementById(id);
    return {
      value: el.value ?? el.textContent,
      caret: typeof el.selectionStart === 'number' ? [el.selectionStart, el.selectionEnd] : null,
      focused: document.activeElement === el,
      saw: window.pageSaw,
      sent: window.__sent,
    };
  }, id);

  async function pasteFromMenu(page, id, range) {
    await rightClick(page, `#${id}`);
    if (range) await page.$eval(`#${id}`, (el, [a, b]) => el.setSelectionRange(a, b), range);
    await item(page, '粘贴').click();
    await sleep(200);
  }

  test('into fields: replaces the selection, caret after it, then input and change', async (t) => {
    const cases = [
      ['field', 'XYZ', [6, 11], { value: 'hello XYZ', caret: [9, 9] }],
      ['field', 'XYZ', [0, 0], { value: 'XYZhello world', caret: [3, 3] }],
      ['ta', 'X', [0, 5], { value: 'X\nline2', caret: [1, 1] }],
      // Types without a selection interface get the text at the end.
      ['num', '34', null, { value: '1234', caret: null }],
      ['mail', 'b.c', null, { value: 'a@b.c', caret: null }],
    ];
    for (const [id, text, range, expected] of cases) {
      const page = await open(t, { clipboard: `text:${text}` });
      await pasteFromMenu(page, id, range);
      assert.deepEqual(await state(page, id), {
        ...expected, focused: true, saw: [`${id}:input`, `${id}:change`], sent: [],
      }, `${id} ${range}`);
    }
  });

  test('into a content-editable element through the editing command', async (t) => {
    const page = await open(t, { clipboard: 'text:XYZ' });
    await selectText(page, '#ceb');
    await rightClick(page, '#ceb');
    await selectText(page, '#ceb');
    await item(page, '粘贴').click();
    await sleep(200);
    const s = await state(page, 'ce');
    assert.equal(s.value, 'abc XYZ');
    assert.deepEqual([s.focused, s.saw, s.sent], [true, ['ce:input'], []]);
  });

  for (const mode of ['text:', 'reject', 'none']) {
    test(`asks the client exactly once when the page cannot read the clipboard (${mode})`, async (t) => {
      const page = await open(t, { clipboard: mode });
      await pasteFromMenu(page, 'field');
      await page.waitForFunction(() => window.__sent.length > 0, null, { timeout: 5000 });
      const s = await state(page, 'field');
      assert.deepEqual([s.value, s.saw, s.sent], ['hello world', [], ['{"action":"paste"}']]);
    });
  }

  // The page could not read the clipboard (what it offers is no text/plain, as with many
  // X programs): the client's reply arrives after the menu has closed and must land in the
  // field that was right-clicked, at its selection.
  test('the client\'s reply goes into the right-clicked field at its selection', async (t) => {
    const cases = [
      ['field', [6, 11], { value: 'hello XYZ', caret: [9, 9] }, ['field:input', 'field:change']],
      ['ta', [0, 5], { value: 'XYZ\nline2', caret: [3, 3] }, ['ta:input', 'ta:change']],
      ['ce', null, { value: 'abc XYZ', caret: null }, ['ce:input']],
    ];
    for (const [id, range, expected, saw] of cases) {
      const page = await open(t, { clipboard: 'text:' });
      if (id === 'ce') {
        await rightClick(page, '#ceb');
        await selectText(page, '#ceb');
      } else {
        await rightClick(page, `#${id}`);
        await page.$eval(`#${id}`, (el, [a, b]) => el.setSelectionRange(a, b), range);
      }
      await item(page, '粘贴').click();
      await page.waitForFunction(() => window.__sent.length > 0, null, { timeout: 5000 });
      assert.deepEqual(await page.evaluate(() => window.__sent), ['{"action":"paste"}'], id);
      await page.evaluate('window.__qmkPasteInto("XYZ");');
      assert.deepEqual(await state(page, id), { ...expected, focused: true, saw, sent: ['{"action":"paste"}'] }, id);
    }
  });

  test('__qmkPasteInto inserts at the focused element or the one a selector names', async (t) => {
    const page = await open(t);
    const run = (...args) => page.evaluate((args) => {
      window.pageSaw.length = 0;
      document.getElementById('field').focus();
      document.getElementById('field').setSelectionRange(5, 5);
      window.__qmkPasteInto(...args);
      return { field: document.getElementById('field').value, ta: document.getElementById('ta').value, saw: [...window.pageSaw] };
    }, args);
    const untouched = { field: 'hello world', ta: 'line1\nline2', saw: [] };
    assert.deepEqual(await run(''), untouched);
    assert.deepEqual(await run(), untouched);
    assert.deepEqual(await run('', '#ta'), untouched);
    assert.deepEqual(await run('!', '##not a selector'), { ...untouched, field: 'hello! world', saw: ['field:input', 'field:change'] });
    await page.$eval('#field', (el) => { el.value = 'hello world'; });
    assert.deepEqual(await run('!', '#nothing-here'), { ...untouched, field: 'hello! world', saw: ['field:input', 'field:change'] });
    await page.$eval('#field', (el) => { el.value = 'hello world'; });
    // The named text area was never focused: its selection is at the start.
    const ta = await run('>', '#ta');
    assert.deepEqual(ta, { ...untouched, ta: '>line1\nline2', saw: ['ta:input', 'ta:change'] });
  });

  test('__qmkPasteInto leaves a focused field alone that the page has made read-only', async (t) => {
    const page = await open(t);
    const result = await page.evaluate(() => {
      window.pageSaw.length = 0;
      document.getElementById('ro').focus();
      window.__qmkPasteInto('100');
      return { focused: document.activeElement.id, value: document.getElementById('ro').value, saw: [...window.pageSaw] };
    });
    assert.deepEqual(result, { focused: 'ro', value: '9.50', saw: [] });
  });
});

describe('paste function', { skip: SKIP }, () => {
  test('__qmkPasteInto cannot be replaced or removed by a page', async (t) => {
    const page = await clientPage(browser);
    t.after(() => page.context().close());
    await page.goto(server.origin + '/catcher');
    assert.deepEqual(await page.evaluate(() => window.attempts), [
      'assign:TypeError', 'define:TypeError', 'getter:TypeError', 'remove:TypeError', 'shadow:TypeError',
    ]);
    assert.equal(await page.evaluate(() => window.kept), true);
    // The client's reply still goes into the field, not to the page's function.
    await page.waitForFunction(() => !document.getElementById('__qmk_overlay'));
    await page.focus('#f');
    await page.evaluate('window.__qmkPasteInto("clipboard secret");');
    assert.equal(await page.inputValue('#f'), 'clipboard secret');
    const d = await page.evaluate(() => {
      const d = Object.getOwnPropertyDescriptor(window, '__qmkPasteInto');
      return { writable: d.writable, configurable: d.configurable, stolen: window.stolen };
    });
    assert.deepEqual(d, { writable: false, configurable: false, stolen: [] });
  });
});

describe('paste reply and the page\'s globals', { skip: SKIP }, () => {
  test('a page that replaces the globals the paste uses never sees the text', async (t) => {
    const page = await clientPage(browser);
    t.after(() => page.context().close());
    await page.goto(server.origin + '/snoop');
    await page.waitForFunction(() => !document.getElementById('__qmk_overlay'));
    const cases = [
      ['#f', (el) => el.value, 'abclipboard secret'],
      ['#a', (el) => el.value, 'cdclipboard secret'],
      ['#ce', (el) => el.textContent, 'efclipboard secret'],
    ];
    for (const [selector, read, expected] of cases) {
      await page.evaluate((sel) => {
        const el = document.querySelector(sel);
        el.focus();
        const r = document.createRange();
        r.selectNodeContents(el);
        r.collapse(false);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
        if (el.setSelectionRange) el.setSelectionRange(2, 2);
        window.seen.length = 0;
      }, selector);
      // Through the protocol, as the client sends it: no script of the test's own carries
      // the text into the page.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Runtime.evaluate', { expression: 'window.__qmkPasteInto("clipboard secret");' });
      await cdp.detach();
      const seen = await page.evaluate(() => [...window.seen]);
      assert.equal(await page.$eval(selector, read), expected, selector);
      assert.deepEqual(seen.filter((s) => s.includes('secret')), [], selector);
    }
  });
});

describe('channel', { skip: SKIP }, () => {
  test('window.ipc cannot be replaced, removed or wrapped by a page', async (t) => {
    const page = await clientPage(browser);
    t.after(() => page.context().close());
    await page.goto(server.origin + '/thief');
    const attempts = await page.evaluate(() => window.attempts);
    assert.deepEqual(attempts.filter((a) => a.startsWith('define') || a.startsWith('remove')),
      ['define:refused', 'remove:refused']);
    const facts = await page.evaluate(() => {
      const d = Object.getOwnPropertyDescriptor(window, 'ipc');
      window.ipc.postMessage('{"action":"paste"}');
      window.ipc.postMessage(42);
      return {
        writable: d.writable, configurable: d.configurable, frozen: Object.isFrozen(d.value),
        members: Object.keys(d.value), sent: window.__sent,
      };
    });
    assert.deepEqual(facts, {
      writable: false, configurable: false, frozen: true, members: ['postMessage'],
      sent: ['{"action":"paste"}', 42],
    });
  });
});
