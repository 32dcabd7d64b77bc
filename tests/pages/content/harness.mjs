// Shared pieces of the page tests: the browser, a loopback server, the client's scripts
// injected as the browser core would inject them, and a sink standing in for the core's
// message channel.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { networkInterfaces } from 'node:os';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ASSETS = process.env.QMK_ASSETS_DIR ??
  fileURLToPath(new URL('../../../src/content/assets/', import.meta.url));

export const asset = (name) => readFileSync(`${ASSETS}/${name}`, 'utf8');
export const LOGO_PNG = readFileSync(`${ASSETS}/logo.png`);
export const LOGO_DATA_URL = 'data:image/png;base64,' + LOGO_PNG.toString('base64');
// The same replacement the client applies before it hands a text to the browser core.
export const fillLogo = (text) => text.split('__LOGO__').join(LOGO_DATA_URL);

export const CHANNEL = asset('channel.js');
export const OVERLAY = fillLogo(asset('overlay.js'));
export const MENU = asset('menu.js');
export const LOADING_HTML = fillLogo(asset('loading.html'));
export const OFFLINE_HTML = fillLogo(asset('offline.html'));

// What the browser core offers every frame: window.chrome.webview.postMessage. Messages
// land in window.__sent, where the test reads them.
const SINK = `(() => {
  const sent = [];
  Object.defineProperty(window, '__sent', { value: sent });
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: (m) => { sent.push(m); } };
})();`;

// The tests and the browser they start may talk to loopback only. Inside an isolated
// network namespace the only interface is lo; anywhere else the tests skip rather than
// run with a way out. Judged from the interfaces, so the check itself sends nothing.
function isolationProblem() {
  const outside = Object.entries(networkInterfaces())
    .filter(([, addrs]) => addrs.some((a) => !a.internal))
    .map(([name]) => name);
  return outside.length === 0 ? false
    : `not in an isolated network namespace (interfaces ${outside.join(', ')}): run inside unshare -n`;
}
export const SKIP = isolationProblem();

export async function launchBrowser() {
  if (SKIP) return null;
  return chromium.launch({
    executablePath: process.env.QMK_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-sync', '--disable-default-apps', '--no-default-browser-check',
      '--disable-features=Translate,OptimizationHints,MediaRouter'],
  });
}

// A page whose every document gets, before its own scripts and in this order: the sink,
// the channel, the overlay (logo filled in) and the menu; then any extra scripts.
export async function clientPage(browser, { inject = true, extra = [], viewport, ...options } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 800 }, ...options });
  await context.addInitScript(SINK);
  if (inject) {
    await context.addInitScript(CHANNEL);
    await context.addInitScript(OVERLAY);
    await context.addInitScript(MENU);
  }
  for (const script of extra) await context.addInitScript(script);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  return page;
}

export const dataUrl = (html) =>
  'data:text/html;charset=utf-8;base64,' + Buffer.from(html, 'utf8').toString('base64');

// A loopback server. `routes` maps a path to a handler (req, res) or to an HTML text.
// Responses a test holds back stay open until close(), which ends every connection.
export async function serve(routes) {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const route = routes[path];
    if (route === undefined) {
      res.writeHead(404).end();
    } else if (typeof route === 'function') {
      route(req, res);
    } else {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(route);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    port,
    close: () => { server.closeAllConnections(); return new Promise((r) => server.close(r)); },
  };
}

export const delayedPng = (ms) => (req, res) => {
  setTimeout(() => res.writeHead(200, { 'content-type': 'image/png' }).end(LOGO_PNG), ms);
};
export const neverAnswer = () => () => {};

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
