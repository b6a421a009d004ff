// The web pages in a real browser: Debian's Chromium, headless, driven by playwright-core (no
// browser download). Started by browser_test.cc against a running program whose printer is not
// ready for printing (so its panel shows the start-up page):
//   node browser_test.mjs <base URL ending in "/vellora/"> <user> <password> <output folder>
//                         <the skin's BootGround.png>
// It loads the frame, the info page, a queue table, the parameter editor (changes a parameter
// through the page), the log, the accounts page and the remote view (the start-up page in the
// picture, a click and a drag back to the panel), and checks that what it opens has its size
// (the frame fills the window below its bar, tables and pictures fill their pages), taking a
// screenshot of each page into the output folder. Each check prints one line; the exit code is
// the number of failed checks (2 when the browser could not be started at all).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [base, user, password, outDir, bootPicture] = process.argv.slice(2);
if (!base || !base.endsWith('/') || !bootPicture) {
  console.error('usage: node browser_test.mjs <base URL/> <user> <password> <output folder> ' +
                '<BootGround.png>');
  process.exit(2);
}
const chromiumPath = process.env.VELLORA_CHROMIUM || '/usr/bin/chromium';
const STEP_MS = 20000;

let passed = 0;
let failed = 0;
const failures = [];

// Each check has a tab of its own, so that one that fails leaves nothing behind for the next.
async function check(name, body) {
  const started = Date.now();
  page = await newPage();
  try {
    await body();
    passed += 1;
    console.log(`[ PASS ] ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failed += 1;
    failures.push(name);
    console.log(`[ FAIL ] ${name}: ${error && error.stack ? error.stack : error}`);
    await shot(`failed-${failed}`);
  } finally {
    await page.close().catch(() => {});
  }
}

function expect(condition, text) {
  if (!condition) throw new Error(text);
}

// A fresh profile for every run (Chromium's --user-data-dir, which Playwright sets from it).
const profile = mkdtempSync(join(tmpdir(), 'vellora-chromium-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    timeout: 60000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--disable-dev-shm-usage'],
    httpCredentials: { username: user, password },
    viewport: { width: 1280, height: 800 },
  });
} catch (error) {
  console.log(`[ FAIL ] start ${chromiumPath}: ${error}`);
  rmSync(profile, { recursive: true, force: true });
  process.exit(2);
}
context.setDefaultTimeout(STEP_MS);
let page = null;
let problems = [];
// Every script error and every failed load of a page's own file is a failure of that page.
async function newPage() {
  const tab = await context.newPage();
  problems = [];
  tab.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
  tab.on('console', (message) => {
    // Failed loads are told by the responses below, with their address.
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      problems.push(`console: ${message.text()}`);
    }
  });
  tab.on('response', (response) => {
    const url = response.url();
    // The browser's own icon request leaves the prefix (forwarded to the printer, which has none).
    if (response.status() >= 400 && response.status() !== 401 && !url.endsWith('/favicon.ico')) {
      problems.push(`${response.status()} for ${url}`);
    }
  });
  return tab;
}
function takeProblems() {
  const taken = problems;
  problems = [];
  return taken;
}

async function open(path) {
  takeProblems();
  const response = await page.goto(base + path, { waitUntil: 'load' });
  expect(response && response.status() === 200,
         `${path}: HTTP ${response ? response.status() : 'no response'}`);
  return response;
}

async function shot(name) {
  if (!outDir) return;
  try {
    await page.screenshot({ path: join(outDir, `${name}.png`), fullPage: true });
  } catch (error) {
    console.log(`  (no screenshot ${name}: ${error.message})`);
  }
}

// Bootstrap's stylesheet is in force when a ".container-fluid" has its padding.
async function expectBootstrap(path) {
  const styled = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.className = 'hidden';
    document.body.appendChild(probe);
    const hidden = getComputedStyle(probe).display === 'none';
    probe.remove();
    return hidden;
  });
  expect(styled, `${path}: Bootstrap's stylesheet is not applied`);
}

// The box of the first element matching `selector` and the window's inner size, measured in
// `where` (the page or a frame of it).
async function boxOf(where, selector) {
  return where.evaluate((s) => {
    const element = document.querySelector(s);
    const box = element ? element.getBoundingClientRect() : null;
    return { found: !!element, top: box && box.top, width: box && box.width,
             height: box && box.height, windowWidth: window.innerWidth,
             windowHeight: window.innerHeight };
  }, selector);
}

// Within a pixel: sizes come from layouts that round.
const nearly = (a, b) => Math.abs(a - b) <= 1;

// The log page sizes its table to its window: the window's height less 120 pixels.
async function expectLogFitsItsWindow(where, name) {
  const log = await boxOf(where, '#log');
  expect(log.found && nearly(log.height, log.windowHeight - 120) && log.height >= 300,
         `${name}: log table ${JSON.stringify(log)}`);
}

function expectNoProblems(path) {
  const found = takeProblems();
  expect(found.length === 0, `${path}: ${found.join('; ')}`);
}

await check('frame: the navigation bar and the info page in the frame', async () => {
  await open('');
  const links = await page.$$eval('#tabs a[target="view"]', (as) => as.map((a) => a.getAttribute('href')));
  expect(JSON.stringify(links) === JSON.stringify(['info', 'log.html', 'parameters', 'access', 'remote']),
         `tabs: ${JSON.stringify(links)}`);
  await expectBootstrap('frame');
  const jquery = await page.evaluate(() => window.jQuery && window.jQuery.fn.jquery);
  // Debian's jQuery, which must be past the releases with published XSS advisories (3.5).
  const [major, minor] = String(jquery).split('.').map(Number);
  expect(major > 3 || (major === 3 && minor >= 5), `jQuery ${jquery}`);
  const bootstrap = await page.evaluate(() => window.jQuery && window.jQuery.fn.tooltip &&
                                              window.jQuery.fn.tooltip.Constructor.VERSION);
  expect(bootstrap === '3.4.1', `Bootstrap ${bootstrap}`);
  const frame = page.frameLocator('#view');
  await frame.locator('.panel-heading', { hasText: 'Disk array' }).first().waitFor();
  // A tab shows its page in the frame.
  await page.click('#tabs a[href="log.html"]');
  await page.waitForFunction(() => {
    const view = document.getElementById('view');
    return view.contentWindow.location.pathname.endsWith('/log.html') &&
           view.contentDocument.readyState === 'complete';
  });
  const active = await page.$eval('#tabs li.active a', (a) => a.getAttribute('href'));
  expect(active === 'log.html', `active tab ${active}`);
  // The frame fills the window below the bar, and the page in it has that size as its own.
  const bar = await boxOf(page, '#top');
  const view = await boxOf(page, '#view');
  expect(nearly(view.top, bar.top + bar.height) && nearly(view.width, view.windowWidth) &&
         nearly(view.top + view.height, view.windowHeight) && view.height >= 600,
         `frame: bar ${JSON.stringify(bar)}, view ${JSON.stringify(view)}`);
  const inside = page.frame({ name: 'view' });
  const inner = await boxOf(inside, 'body');
  expect(nearly(inner.windowWidth, view.width) && nearly(inner.windowHeight, view.height),
         `frame: the page inside sees ${inner.windowWidth} x ${inner.windowHeight}`);
  await expectLogFitsItsWindow(inside, 'frame');
  await shot('frame');
  expectNoProblems('frame');
});

await check('info: the machine overview with its panels', async () => {
  await open('info');
  const headings = await page.$$eval('.panel-heading', (hs) => hs.map((h) => h.textContent.trim()));
  expect(headings.some((h) => h.startsWith('Disk array')), `headings: ${JSON.stringify(headings)}`);
  expect(headings.includes('Source database'), `headings: ${JSON.stringify(headings)}`);
  expect(headings.includes('Print jobs'), `headings: ${JSON.stringify(headings)}`);
  // Three columns side by side, each a third of the window.
  const columns = await page.$$eval('.row > .col-xs-4', (cs) => cs.map((c) => {
    const box = c.getBoundingClientRect();
    return { top: box.top, width: box.width, height: box.height };
  }));
  const third = (await boxOf(page, 'body')).windowWidth / 3;
  expect(columns.length === 3 && columns.every((c) => nearly(c.top, columns[0].top) &&
         c.width > third * 0.9 && c.width <= third + 1 && c.height > 100),
         `columns ${JSON.stringify(columns)} (a third is ${third})`);
  await shot('info');
  expectNoProblems('info');
});

await check('dbase: a queue table', async () => {
  await open('dbase-src-recent');
  await page.locator('text=Source queue: recent items').first().waitFor();
  const header = await page.$$eval('th', (ths) => ths.map((th) => th.textContent.trim()));
  expect(header.includes('Job name'), `table header: ${JSON.stringify(header)}`);
  await open('dbase-out-queued');
  await page.locator('text=Output queue: queued items').first().waitFor();
  const table = await boxOf(page, 'table');
  expect(table.width >= table.windowWidth * 0.9 && table.height > 20,
         `dbase: table ${JSON.stringify(table)}`);
  await shot('dbase');
  expectNoProblems('dbase');
});

await check('parameters: listed, one changed through the page', async () => {
  await open('parameters');
  await expectBootstrap('parameters');
  await page.waitForSelector('#parms[data-loaded="true"]');
  const count = await page.$$eval('#parms tbody tr[data-id]', (rows) => rows.length);
  expect(count >= 10, `${count} parameters listed`);
  const id = 'Settings.Layout.Grid';
  const row = page.locator(`#parms tbody tr[data-id="${id}"]`);
  await row.waitFor();
  const input = row.locator('input.value');
  const before = await input.inputValue();
  const after = before === '1' ? '0' : '1';
  const reply = page.waitForResponse((r) => r.url().includes('/set_parm?'));
  await input.fill(after);
  await input.press('Tab');  // the change event
  const response = await reply;
  expect(response.status() === 200, `set_parm: HTTP ${response.status()}`);
  expect(response.url().endsWith(`/set_parm?${id}=${after}`), `asked ${response.url()}`);
  const json = await response.json();
  expect(json.id === id && String(json.value) === after, `reply ${JSON.stringify(json)}`);
  await page.waitForSelector(`#parms tbody tr[data-id="${id}"].success`);
  const parms = await boxOf(page, '#parms');
  expect(parms.width >= parms.windowWidth * 0.5 && parms.height >= count * 20,
         `parameters: table ${JSON.stringify(parms)}`);
  const shown = await row.locator('input.value').inputValue();
  expect(shown === after, `shown ${shown}, expected ${after}`);
  const status = await page.textContent('#status');
  expect(status.includes(`${id} = ${after}`), `status "${status}"`);
  // The program holds the new value: a fresh list says so.
  const list = await (await page.request.get(base + 'json/parms')).json();
  const now = list.parms.find((p) => p.id === id);
  expect(now && String(now.value) === after, `json/parms now ${JSON.stringify(now)}`);
  // The backup link and the restore form.
  await page.waitForFunction(() => !document.querySelector('#backup').classList.contains('disabled'));
  const href = await page.getAttribute('#backup', 'href');
  expect(/^Backup-.+\.tqfbk$/.test(href) && !href.endsWith('.tqfbk.tqfbk'), `backup link ${href}`);
  const form = await page.$eval('#restore', (f) => [f.getAttribute('method'), f.getAttribute('action'),
                                                    f.getAttribute('enctype')]);
  expect(JSON.stringify(form) === JSON.stringify(['post', 'restore_selection', 'multipart/form-data']),
         `restore form ${JSON.stringify(form)}`);
  await shot('parameters');
  expectNoProblems('parameters');
});

await check('log: the log table with rows', async () => {
  await open('log.html');
  await page.waitForFunction(() => document.querySelectorAll('table tr td').length > 0);
  const rows = await page.$$eval('table tr', (trs) => trs.filter((tr) => tr.querySelector('td')).length);
  expect(rows > 0, `${rows} log rows`);
  await expectLogFitsItsWindow(page, 'log');
  await shot('log');
  expectNoProblems('log');
});

await check('access: the accounts page with its panels', async () => {
  await open('access');
  await expectBootstrap('access');
  const headings = await page.$$eval('.panel-heading', (hs) => hs.map((h) => h.textContent.trim()));
  expect(['Machine authentication', 'Options', 'Accounts'].every((h) => headings.includes(h)),
         `headings: ${JSON.stringify(headings)}`);
  const accounts = await boxOf(page, '.col-xs-9 table');
  expect(accounts.found && accounts.width >= accounts.windowWidth * 0.6 && accounts.height > 30,
         `access: accounts table ${JSON.stringify(accounts)}`);
  await shot('access');
  expectNoProblems('access');
});

await check('remote: the panel picture arrives and a click goes back', async () => {
  await open('remote');
  await page.waitForFunction(() => {
    const img = document.getElementById('screen');
    return img && img.complete && img.naturalWidth === 1920 && img.naturalHeight === 1080;
  });
  // It keeps polling.
  await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frames) >= 3);
  // The picture is as large as the window allows, in the panel's proportions.
  const screen = await boxOf(page, '#screen');
  const fills = nearly(screen.width, screen.windowWidth) ||
                nearly(screen.height, screen.windowHeight);
  expect(fills && screen.width <= screen.windowWidth && screen.height <= screen.windowHeight &&
         Math.abs(screen.width * 1080 / 1920 - screen.height) <= 2,
         `remote: picture ${JSON.stringify(screen)}`);
  const frame = await page.request.get(base + 'remote?frame&t=1');
  expect(frame.headers()['content-type'] === 'image/jpeg',
         `remote: a frame is ${frame.headers()['content-type']}`);
  const box = await page.locator('#screen').boundingBox();
  const down = page.waitForResponse((r) => r.url().includes('remote?mouse=down'));
  const up = page.waitForResponse((r) => r.url().includes('remote?mouse=up'));
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 4);
  const [d, u] = [await down, await up];
  expect(d.status() === 200 && u.status() === 200, `mouse replies ${d.status()} ${u.status()}`);
  const where = new URL(d.url()).searchParams;
  expect(Math.abs(Number(where.get('x')) - 960) <= 2 && Math.abs(Number(where.get('y')) - 270) <= 2,
         `mouse at ${where.get('x')},${where.get('y')}`);
  await shot('remote');
  expectNoProblems('remote');
});

// The mean colour of each cell of a grid laid over an image's natural size: red, green and
// blue of the first cell, then of the next, row by row. Runs in the page (added to it as
// window.cellMeans). Cells average away the remote view's JPEG noise, not what a page shows.
function cellMeans(image, columns, rows) {
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(image, 0, 0);
  const data = context.getImageData(0, 0, width, height).data;
  const sums = new Float64Array(columns * rows * 3);
  const counts = new Float64Array(columns * rows);
  for (let y = 0; y < height; y += 1) {
    const row = Math.floor(y * rows / height);
    for (let x = 0; x < width; x += 1) {
      const cell = row * columns + Math.floor(x * columns / width);
      const at = (y * width + x) * 4;
      sums[cell * 3] += data[at];
      sums[cell * 3 + 1] += data[at + 1];
      sums[cell * 3 + 2] += data[at + 2];
      counts[cell] += 1;
    }
  }
  return Array.from(sums, (sum, i) => sum / counts[Math.floor(i / 3)]);
}

// 40 x 40 pixel cells of the panel.
const GRID = { columns: 48, rows: 27 };
// How far the view's cells may be from the start-up page's, on average and at worst (in
// channel levels). The frame's JPEG noise leaves them within about 1 on average and 4 at worst;
// any other page is off by tens.
const MEAN_TOLERANCE = 3;
const WORST_TOLERANCE = 20;

await check('remote: the picture shows the start-up page', async () => {
  await open('remote');
  await page.addScriptTag({ content: `window.cellMeans = ${cellMeans.toString()};` });
  const picture = `data:image/png;base64,${readFileSync(bootPicture).toString('base64')}`;
  const reference = await page.evaluate(async ({ url, columns, rows }) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    return window.cellMeans(image, columns, rows);
  }, { url: picture, ...GRID });
  // Otherwise a blank frame could pass for the page.
  const spread = Math.max(...reference) - Math.min(...reference);
  expect(spread > 100, `BootGround shows too little to compare with (cells span ${spread} levels)`);
  // The frames keep coming; the page is drawn soon after the program starts.
  const matched = await page.waitForFunction(({ reference, columns, rows, mean, worst }) => {
    const image = document.getElementById('screen');
    if (!image.complete || image.naturalWidth !== 1920 || image.naturalHeight !== 1080) return false;
    const cells = window.cellMeans(image, columns, rows);
    let sum = 0;
    let most = 0;
    for (let i = 0; i < cells.length; i += 1) {
      const difference = Math.abs(cells[i] - reference[i]);
      sum += difference;
      most = Math.max(most, difference);
    }
    window.lastComparison = { mean: sum / cells.length, worst: most,
                              brightest: Math.max(...cells), darkest: Math.min(...cells) };
    return sum / cells.length <= mean && most <= worst ? window.lastComparison : false;
  }, { reference, ...GRID, mean: MEAN_TOLERANCE, worst: WORST_TOLERANCE }, { polling: 500 })
    .then((handle) => handle.jsonValue())
    .catch(async (error) => {
      const last = await page.evaluate(() => window.lastComparison).catch(() => undefined);
      throw new Error(`the view does not show the start-up page: ${JSON.stringify(last)} ` +
                      `(${error.message.split('\n')[0]})`);
    });
  expect(matched.brightest - matched.darkest > 100,
         `the view is flat: ${JSON.stringify(matched)}`);
  await shot('remote-startup');
  expectNoProblems('remote');
});

await check('remote: a drag on the picture reaches the panel as down, moves and up', async () => {
  await open('remote');
  await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frames) >= 1);
  const box = await page.locator('#screen').boundingBox();
  const from = { x: box.x + box.width * 0.25, y: box.y + box.height * 0.5 };
  const to = { x: box.x + box.width * 0.75, y: box.y + box.height * 0.625 };
  const panelPoint = (p) => ({ x: Math.floor((p.x - box.x) * 1920 / box.width),
                               y: Math.floor((p.y - box.y) * 1080 / box.height) });
  const up = page.waitForResponse((r) => r.url().includes('remote?mouse=up'));
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 10 });
  await page.mouse.up();
  const reply = await up;
  expect(reply.status() === 200, `mouse up: HTTP ${reply.status()}`);
  // The program logs a touch before it answers it: the log holds the drag by now.
  const log = await (await page.request.get(base + 'log.html')).text();
  const downs = [...log.matchAll(/Remote panel: touch down at (\d+), (\d+)/g)];
  const ups = [...log.matchAll(/Remote panel: touch up at (\d+), (\d+) after (\d+) moves/g)];
  expect(downs.length > 0 && ups.length > 0, 'the log has no remote touches');
  const down = downs[downs.length - 1].slice(1).map(Number);
  const [upX, upY, moves] = ups[ups.length - 1].slice(1).map(Number);
  const start = panelPoint(from);
  const end = panelPoint(to);
  const near = (x, y, p) => Math.abs(x - p.x) <= 2 && Math.abs(y - p.y) <= 2;
  expect(near(down[0], down[1], start),
         `down at ${down[0]}, ${down[1]}, expected ${start.x}, ${start.y}`);
  expect(near(upX, upY, end), `up at ${upX}, ${upY}, expected ${end.x}, ${end.y}`);
  expect(moves >= 1, `${moves} moves between down and up`);
  expectNoProblems('remote drag');
});

await context.close();
rmSync(profile, { recursive: true, force: true });
const summary = `${passed} passed, ${failed} failed`;
if (outDir) writeFileSync(join(outDir, 'summary.txt'), `${summary}\n${failures.join('\n')}\n`);
console.log(summary);
process.exit(failed);
