import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  LOGO_DATA_URL, OVERLAY, clientPage, delayedPng, launchBrowser, serve, sleep, SKIP } from './harness.mjs';

const STRICT_CSP = "style-src 'self'; img-src 'self'";

let browser;
let server;
const lateRoots = []; // responses of /late-root still waiting for their root element
before(async () => {
  browser = await launchBrowser();
  if (SKIP) return;
  server = await serve({
    '/plain': '<!doctype html><html><head><title>p</title></head><body><p>site</p></body></html>',
    '/img200': '<!doctype html><body><p>site</p><img src="/png200"></body>',
    '/held': '<!doctype html><body><p>site</p><img src="/never"></body>',
    // Sends the start of a page and never finishes it: neither event ever fires.
    '/endless': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.write('<!doctype html><body><p>start of a page that never ends');
    },
    // The root element arrives when the test sends it (3 s after the script ran), and the
    // page never finishes: only the limit, counted from the script's run, ends the overlay.
    '/late-root': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.flushHeaders();
      lateRoots.push(res);
    },
    // A site that allows style sheets and pictures from its own origin only.
    '/strict': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': STRICT_CSP });
      res.end('<!doctype html><html><head><title>s</title></head><body><p>site</p><img src="/png200"></body></html>');
    },
    '/strict-held': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': STRICT_CSP });
      res.end('<!doctype html><html><body><p>site</p><img src="/never"></body></html>');
    },
    '/png200': delayedPng(200),
    '/never': () => {},
  });
});
after(async () => {
  await server?.close();
  await browser?.close();
});

// Records, from the start of the document, when the page's own events happen and what
// the overlay goes through: every change of its style attribute, and its removal.
const PROBE = `(() => {
  if (window.top !== window.self) return;
  const now = () => performance.now();
  const p = { t0: now(), styles: [], removals: 0, gone: null, events: {}, refused: [] };
  Object.defineProperty(window, '__probe', { value: p });
  document.addEventListener('securitypolicyviolation', (e) => { p.refused.push(e.effectiveDirective); });
  document.addEventListener('DOMContentLoaded', () => { p.events.dcl = now(); });
  window.addEventListener('load', () => { p.events.load = now(); });
  for (const t of ['keydown', 'mousedown', 'wheel']) {
    window.addEventListener(t, () => { p.events[t] ??= now(); }, true);
  }
  const watch = () => {
    const ov = document.getElementById('__qmk_overlay');
    if (!ov) return false;
    p.shownAt = now();
    // Watched directly, so changes still arrive once it is out of the document. After the
    // fade begins the probe turns the opacity to 0.5 itself: a second removal would set it
    // back to 0 and show up as one more change.
    new MutationObserver(() => {
      p.styles.push([now(), ov.getAttribute('style')]);
      if (p.styles.length === 1) ov.style.opacity = '0.5';
    }).observe(ov, { attributes: true, attributeFilter: ['style'] });
    new MutationObserver((records) => {
      for (const r of records) {
        if ([...r.removedNodes].includes(ov)) { p.removals++; p.gone = now(); }
      }
    }).observe(document, { subtree: true, childList: true });
    return true;
  };
  if (!watch()) {
    const o = new MutationObserver(() => { if (watch()) o.disconnect(); });
    o.observe(document, { subtree: true, childList: true });
  }
})();`;

async function open(t, path, options = {}) {
  const page = await clientPage(browser, { extra: [PROBE], ...options });
  t.after(() => page.context().close());
  if (path) await page.goto(server.origin + path, { waitUntil: 'commit' });
  return page;
}

const probe = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__probe)));
const fadeStart = (p) => p.styles[0]?.[0];
async function untilGone(page, ms = 9000) {
  await page.waitForFunction(() => window.__probe?.gone != null, null, { timeout: ms });
  return probe(page);
}

// One fade (one change of the style: transition and opacity 0, then only the probe's own
// marker) and, 200 ms later, one removal of the overlay together with its style element.
function assertOneFadeOneRemoval(p, styleLeft) {
  assert.equal(p.styles.length, 2, JSON.stringify(p.styles));
  assert.match(p.styles[1][1], /opacity: 0\.5/);
  assert.match(p.styles[0][1], /opacity: 0/);
  assert.match(p.styles[0][1], /transition: opacity 0\.18s( ease)?;/);
  assert.equal(p.removals, 1);
  const fadeToGone = p.gone - fadeStart(p);
  assert.ok(fadeToGone >= 190 && fadeToGone < 1000, `removed ${fadeToGone} ms after the fade began`);
  assert.equal(styleLeft, 0, 'no style element is left behind');
}

// The overlay is styled through its elements' own style properties: a document never
// holds a style element of the client's.
const overlayStyles = (page) =>
  page.evaluate(() => [...document.querySelectorAll('style')].filter((s) => s.textContent.includes('qmk')).length);

// What a user sees of the overlay: where it lies, its colours and texts, its logo tile and
// the motions running in it.
const looks = (page) => page.evaluate(async () => {
  const ov = document.getElementById('__qmk_overlay');
  const img = ov.querySelector('.qmk-logo img');
  try { await img.decode(); } catch (e) { /* refused: the tile stays empty */ }
  const r = ov.getBoundingClientRect();
  const cs = getComputedStyle(ov);
  const css = (sel, prop) => getComputedStyle(ov.querySelector(sel)).getPropertyValue(prop);
  const tile = ov.querySelector('.qmk-logo').getBoundingClientRect();
  return {
    parent: ov.parentNode === document.documentElement,
    rect: [r.left, r.top, r.width, r.height],
    z: cs.zIndex,
    position: cs.position,
    background: cs.backgroundColor,
    centred: [cs.display, cs.alignItems, cs.justifyContent],
    parts: [...ov.querySelectorAll('.qmk-box > *')].map((e) => e.className),
    title: [ov.querySelector('.qmk-t').textContent, css('.qmk-t', 'color'), css('.qmk-t', 'font-size'), css('.qmk-t', 'font-weight')],
    subtitle: [ov.querySelector('.qmk-s').textContent, css('.qmk-s', 'color'), css('.qmk-s', 'font-size')],
    tile: [tile.width, tile.height, css('.qmk-logo', 'background-color'), css('.qmk-logo', 'border-top-color')],
    bar: [ov.querySelectorAll('.qmk-bar > i').length, css('.qmk-bar', 'background-color'),
      Math.round((100 * parseFloat(css('.qmk-bar i', 'width'))) / parseFloat(css('.qmk-bar', 'width')))],
    logo: { src: img.getAttribute('src').slice(0, 22), width: img.naturalWidth, alt: img.alt, shown: getComputedStyle(img).display !== 'none' },
    animations: document.getAnimations().filter((a) => ov.contains(a.effect.target))
      .map((a) => [a.id, a.playState]).filter(([id]) => id !== 'qmkFade').sort(),
    hit: document.elementFromPoint(640, 400)?.closest('#__qmk_overlay') === ov,
  };
});

const LOOKS = {
  parent: true,
  rect: [0, 0, 1280, 800],
  z: '2147483646',
  position: 'fixed',
  background: 'rgb(245, 248, 252)',
  centred: ['flex', 'center', 'center'],
  parts: ['qmk-logo', 'qmk-t', 'qmk-s', 'qmk-bar', 'qmk-sp'],
  title: ['Orvane（QuillmarkNet）', 'rgb(22, 50, 79)', '20px', '600'],
  subtitle: ['正在加载页面，请稍候\u2026', 'rgb(123, 139, 161)', '13px'],
  tile: [100, 100, 'rgb(255, 255, 255)', 'rgb(230, 237, 246)'],
  bar: [1, 'rgb(227, 235, 245)', 42], // the fill is 42 % of the bar
  logo: { src: 'data:image/png;base64,', width: 512, alt: 'logo', shown: true },
  animations: [['qmkSlide', 'running'], ['qmkSpin', 'running']],
  hit: true,
};

describe('overlay', { skip: SKIP }, () => {
  test('covers an http page given in capitals, with its texts and logo', async (t) => {
    const page = await open(t);
    await page.goto(`HTTP://127.0.0.1:${server.port}/held`, { waitUntil: 'domcontentloaded' });
    assert.deepEqual(await looks(page), LOOKS);
    assert.equal(await page.evaluate(() => document.querySelector('#__qmk_overlay img').src), LOGO_DATA_URL);
  });

  test('looks the same under a policy refusing inline style and data: pictures, logo tile empty', async (t) => {
    const page = await open(t);
    await page.goto(server.origin + '/strict-held', { waitUntil: 'domcontentloaded' });
    assert.deepEqual(await looks(page), { ...LOOKS, logo: { ...LOOKS.logo, width: 0, shown: false } });
    const p = await probe(page);
    assert.deepEqual([...new Set(p.refused)], ['img-src'], 'only the logo picture is refused');
  });

  test('goes away under that policy as before: 150 ms after load, once', async (t) => {
    const page = await open(t, '/strict');
    const p = await untilGone(page);
    const afterLoad = fadeStart(p) - p.events.load;
    assert.ok(afterLoad >= 140 && afterLoad < 1000, `fade began ${afterLoad} ms after load`);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0, 'no motion is left running');
  });

  test('once gone it holds nothing: no motion, no logo, no listener, no timer', async (t) => {
    const page = await open(t, null, { inject: false, extra: [] });
    await page.goto(server.origin + '/plain');
    // Everything the overlay's own run registers, and what is still live of it later.
    await page.evaluate(() => {
      const live = { listeners: new Set(), timers: new Set(), recording: false };
      window.__live = live;
      const key = (target, type, fn, opts) =>
        [target === window ? 'window' : 'document', type, !!(opts === true || opts?.capture)].join(':') + ':' + live.ids(fn);
      const fns = new Map();
      live.ids = (fn) => { if (!fns.has(fn)) fns.set(fn, fns.size); return fns.get(fn); };
      for (const target of [window, document]) {
        const add = target.addEventListener.bind(target);
        const remove = target.removeEventListener.bind(target);
        target.addEventListener = (type, fn, opts) => {
          if (live.recording) live.listeners.add(key(target, type, fn, opts));
          add(type, fn, opts);
        };
        target.removeEventListener = (type, fn, opts) => { live.listeners.delete(key(target, type, fn, opts)); remove(type, fn, opts); };
      }
      const set = window.setTimeout.bind(window);
      const clear = window.clearTimeout.bind(window);
      window.setTimeout = (fn, ms) => {
        const id = set(() => { live.timers.delete(id); fn(); }, ms);
        if (live.recording) live.timers.add(id);
        return id;
      };
      window.clearTimeout = (id) => { live.timers.delete(id); clear(id); };
    });
    await page.evaluate(`__live.recording = true; ${OVERLAY}; __live.recording = false; ${PROBE}`);
    const ov = await page.evaluateHandle(() => document.getElementById('__qmk_overlay'));
    await untilGone(page);
    const left = await ov.evaluate((el) => ({
      inDocument: el.isConnected,
      logo: el.querySelector('img').hasAttribute('src'),
      motions: el.getAnimations({ subtree: true }).length,
      listeners: [...window.__live.listeners].sort(),
      timers: window.__live.timers.size,
    }));
    assert.deepEqual(left, { inDocument: false, logo: false, motions: 0, listeners: [], timers: 0 });
  });

  test('a document already complete when the script runs is uncovered 120 ms later', async (t) => {
    const page = await open(t, null, { inject: false, extra: [] });
    await page.goto(server.origin + '/plain');
    await page.evaluate(`${OVERLAY};${PROBE}`);
    const p = await untilGone(page);
    assert.ok(p.shownAt - p.t0 < 50);
    const fade = fadeStart(p) - p.t0;
    assert.ok(fade >= 110 && fade < 1000, `fade began ${fade} ms after the run`);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  test('load starts the removal 150 ms after the event', async (t) => {
    const page = await open(t, '/img200');
    const p = await untilGone(page);
    const afterLoad = fadeStart(p) - p.events.load;
    assert.ok(p.events.load - p.t0 >= 190, 'the image holds load back');
    assert.ok(afterLoad >= 140 && afterLoad < 1000, `fade began ${afterLoad} ms after load`);
    assert.ok(fadeStart(p) - p.events.dcl < 1190, 'load, not DOMContentLoaded, ended it');
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  test('a page whose load is held back is uncovered 1200 ms after DOMContentLoaded', async (t) => {
    const page = await open(t, '/held');
    const p = await untilGone(page);
    assert.equal(p.events.load, undefined);
    const afterDcl = fadeStart(p) - p.events.dcl;
    assert.ok(afterDcl >= 1190 && afterDcl < 3000, `fade began ${afterDcl} ms after DOMContentLoaded`);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  test('a page that fires neither event is uncovered at the 6 s limit', async (t) => {
    const page = await open(t, '/endless');
    const p = await untilGone(page, 12000);
    assert.deepEqual(p.events, {});
    const fade = fadeStart(p) - p.t0;
    assert.ok(fade >= 5990 && fade < 7500, `fade began ${fade} ms after the run`);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  test('the 6 s limit counts from the script\'s run even when the root element comes 3 s late', async (t) => {
    const page = await open(t, '/late-root');
    // The root is sent 3 s after the script is seen to have run, not 3 s after the headers:
    // on a loaded machine the document may be created well after they left.
    await page.waitForFunction(() => window.__probe != null, null, { timeout: 10000 });
    await sleep(3000);
    lateRoots.shift().write('<!doctype html><html><body><p>late root of a page that never ends');
    const p = await untilGone(page, 14000);
    assert.deepEqual(p.events, {});
    assert.ok(p.shownAt - p.t0 >= 2900, `the root came ${p.shownAt - p.t0} ms after the run`);
    const fade = fadeStart(p) - p.t0;
    assert.ok(fade >= 5990 && fade < 7500, `fade began ${fade} ms after the run`);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  for (const [name, act] of [
    ['keydown', (page) => page.keyboard.press('a')],
    ['mousedown', (page) => page.mouse.click(300, 300)],
    ['wheel', (page) => page.mouse.wheel(0, 40)],
  ]) {
    test(`a ${name} starts the removal 60 ms later`, async (t) => {
      const page = await open(t, '/held');
      await page.waitForFunction(() => window.__probe?.events.dcl != null && window.__probe.shownAt != null);
      await act(page);
      const p = await untilGone(page);
      const afterInput = fadeStart(p) - p.events[name];
      assert.ok(afterInput >= 55 && afterInput < 800, `fade began ${afterInput} ms after the ${name}`);
      assert.ok(fadeStart(p) - p.events.dcl < 1190, 'the input, not DOMContentLoaded, ended it');
      assertOneFadeOneRemoval(p, await overlayStyles(page));
    });
  }

  test('several triggers firing give one fade and one removal', async (t) => {
    const page = await open(t, '/img200');
    await page.waitForFunction(() => window.__probe?.events.load != null);
    await page.keyboard.press('a');
    await page.mouse.click(10, 10);
    await sleep(6500); // past DOMContentLoaded + 1200 ms and the 6 s limit
    const p = await probe(page);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  test('a second run in the same document adds nothing', async (t) => {
    const page = await open(t, '/held');
    await page.waitForFunction(() => window.__probe?.shownAt != null);
    await page.evaluate(OVERLAY);
    await page.evaluate(OVERLAY);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#__qmk_overlay').length), 1);
    assert.equal(await overlayStyles(page), 0);
    const p = await untilGone(page);
    assertOneFadeOneRemoval(p, await overlayStyles(page));
  });

  test('never leaves a name in the page but its flag', async (t) => {
    const bare = await clientPage(browser, { inject: false });
    t.after(() => bare.context().close());
    await bare.goto(server.origin + '/plain');
    const baseline = await bare.evaluate(() => Object.getOwnPropertyNames(window));
    const page = await open(t, '/plain');
    await page.waitForLoadState('load');
    const names = await page.evaluate(() => Object.getOwnPropertyNames(window));
    const added = names.filter((n) => !baseline.includes(n)).sort();
    assert.deepEqual(added, ['__probe', '__qmkMenuInstalled', '__qmkOverlayDone', '__qmkPasteInto', 'ipc']);
  });
});
