import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import {
  LOADING_HTML, LOGO_DATA_URL, OFFLINE_HTML, clientPage, dataUrl, launchBrowser, serve, sleep, SKIP } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function open(t, options) {
  const page = await clientPage(browser, options);
  t.after(() => page.context().close());
  return page;
}

// The client loads its pages from text; the browser core then gives them an about:blank or
// data: address. A data: address is the closest a test browser gets to that.
async function openBuiltIn(t, html, options) {
  const page = await open(t, options);
  await page.goto(dataUrl(html));
  return page;
}

const overlayState = (pageOrFrame) => pageOrFrame.evaluate(() => ({
  overlays: document.querySelectorAll('#__qmk_overlay').length,
  done: window.__qmkOverlayDone === true,
}));

describe('built-in pages', { skip: SKIP }, () => {
  for (const [name, html, title] of [
    ['loading', LOADING_HTML, '正在加载'],
    ['offline', OFFLINE_HTML, '网络连接已断开'],
  ]) {
    test(`${name} page renders its logo with no network and gets no overlay`, async (t) => {
      const page = await openBuiltIn(t, html);
      assert.equal(await page.title(), title);
      const logo = await page.evaluate(async () => {
        const img = document.querySelector('.logo img');
        await img.decode();
        return { src: img.getAttribute('src'), w: img.naturalWidth, h: img.naturalHeight, alt: img.alt };
      });
      assert.equal(logo.src, LOGO_DATA_URL);
      assert.deepEqual([logo.w, logo.h, logo.alt], [512, 512, 'logo']);
      assert.deepEqual(await overlayState(page), { overlays: 0, done: false });
      assert.deepEqual(page.errors, []);
    });
  }

  test('no overlay in about:blank or a data: document', async (t) => {
    const page = await open(t);
    await page.goto('about:blank');
    assert.deepEqual(await overlayState(page), { overlays: 0, done: false });
    await page.goto('data:text/html,<p>plain</p>');
    assert.deepEqual(await overlayState(page), { overlays: 0, done: false });
  });

  test('the loading page shows its texts and moving parts', async (t) => {
    const page = await openBuiltIn(t, LOADING_HTML);
    const facts = await page.evaluate(() => {
      const anim = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo).animationName;
      return {
        heading: document.querySelector('.box h1').textContent,
        line: document.querySelector('.box p').textContent,
        dots: document.querySelectorAll('.box p > .dots').length,
        order: [...document.querySelector('.box').children].map((e) => e.className || e.tagName),
        animations: [anim('.box'), anim('.bar i'), anim('.spinner'), anim('.dots', '::after')],
      };
    });
    assert.deepEqual(facts, {
      heading: 'Orvane（QuillmarkNet）',
      line: '正在连接服务器并加载页面',
      dots: 1,
      order: ['logo', 'H1', 'P', 'bar', 'spinner'],
      animations: ['fade', 'slide', 'spin', 'dots'],
    });
  });

  test('the offline page shows its texts in order and a fixed status line', async (t) => {
    const page = await openBuiltIn(t, OFFLINE_HTML);
    const facts = await page.evaluate(() => ({
      order: [...document.querySelector('.card').children].map((e) => e.className || e.tagName),
      icon: [...document.querySelector('.ic').children].map((e) => e.className),
      cloud: document.querySelector('.ic .cloud').textContent,
      heading: document.querySelector('.card h1').textContent,
      lines: document.querySelector('.card p').innerText.split('\n'),
      tips: [...document.querySelector('.tips').children].map((e) => `${e.tagName}:${e.textContent}`),
      status: document.getElementById('st').textContent,
      button: document.querySelector('.btn').textContent,
      last: document.body.lastElementChild.tagName,
    }));
    assert.deepEqual(facts, {
      order: ['logo', 'ic', 'H1', 'P', 'tips', 'status', 'BR', 'btn'],
      icon: ['ring', 'cloud', 'slash'],
      cloud: '\u2601',
      heading: '网络连接已断开',
      lines: ['Orvane暂时无法访问服务器，请检查本机网络后重试。', '网络恢复后页面会自动重新加载，无需手动操作。'],
      tips: ['B:可以试试：', 'LI:检查网线 / Wi-Fi 是否已连接', 'LI:确认代理或公司内网设置是否正常',
        'LI:稍等片刻，系统会自动检测并重连'],
      status: '正在自动检测网络\u2026',
      button: '立即重试',
      last: 'SCRIPT',
    });
    await sleep(1500);
    assert.equal(await page.textContent('#st'), '正在自动检测网络\u2026');
  });

  test('each press of the retry button sends exactly one retry message', async (t) => {
    const page = await openBuiltIn(t, OFFLINE_HTML);
    await page.click('.btn');
    assert.deepEqual(await page.evaluate(() => window.__sent), ['{"action":"retry"}']);
    await page.click('.btn');
    await page.click('.btn');
    assert.deepEqual(await page.evaluate(() => window.__sent), Array(3).fill('{"action":"retry"}'));
    assert.deepEqual(page.errors, []);
  });

  test('without the channel the retry button does nothing and throws nothing', async (t) => {
    const page = await openBuiltIn(t, OFFLINE_HTML, { inject: false });
    await page.click('.btn');
    assert.deepEqual(await page.evaluate(() => window.__sent), []);
    assert.deepEqual(page.errors, []);
  });

  test('screenshots of both pages at 1280 x 800', async (t) => {
    const dir = process.env.QMK_SCREENSHOT_DIR;
    if (!dir) {
      t.skip('QMK_SCREENSHOT_DIR not set');
      return;
    }
    mkdirSync(dir, { recursive: true });
    for (const [name, html] of [['loading', LOADING_HTML], ['offline', OFFLINE_HTML]]) {
      const page = await openBuiltIn(t, html);
      await page.evaluate(() => document.querySelector('.logo img').decode());
      await sleep(800); // past the entry animation
      await page.screenshot({ path: `${dir}/${name}.png` });
    }
  });
});

describe('frames', { skip: SKIP }, () => {
  test('the overlay covers the top-level document only, never a child frame', async (t) => {
    const server = await serve({
      '/': '<!doctype html><title>top</title><iframe src="/child"></iframe><img src="/never">',
      '/child': '<!doctype html><p>child</p>',
      '/never': () => {},
    });
    t.after(server.close);
    const page = await open(t);
    await page.goto(server.origin + '/', { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(
      () => document.querySelector('iframe')?.contentDocument?.body?.textContent === 'child');
    const child = page.frame({ url: /\/child$/ });
    assert.deepEqual(await overlayState(page), { overlays: 1, done: true });
    assert.deepEqual(await overlayState(child), { overlays: 0, done: false });
    // The menu script and the channel still serve the frame.
    assert.equal(await child.evaluate(() => window.__qmkMenuInstalled), true);
    assert.equal(await child.evaluate(() => typeof window.ipc.postMessage), 'function');
  });
});
