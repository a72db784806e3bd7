// The write in the page, timed: run() over a 77-track IMD and a system
// file, each run a new instance of the module as the page makes it, the
// first one fetching and compiling it too; then the page's own write, from
// the click to the download offered. Run by bench/run.py --web.
//
//   node bench.mjs --web build-wasm/web --mkfixture build/tests/mkfixture [--runs N]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, serve } from './harness.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? argv[argv.indexOf(name) + 1] : fallback);
const webDir = path.resolve(option('--web', 'build-wasm/web'));
const mkfixture = path.resolve(option('--mkfixture', 'build/tests/mkfixture'));
const runs = Number(option('--runs', '15'));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bootlay-bench-web-'));
const images = [['blank', 'blank.imd', '77'], ['used', 'used.imd', '77'], ['two-sided', 'two.imd', '154']];
for (const [kind, name, tracks] of images) spawnSync(mkfixture, [kind, name, tracks], { cwd: dir });
spawnSync(mkfixture, ['system', 'cpm.com', '8704'], { cwd: dir });

const server = await serve(webDir);
const browser = await launch();
try {
  const page = await browser.newPage();
  // A document of the origin that runs none of the page's script, so that the first
  // run fetches and compiles the module.
  await page.goto(`${server.origin}/bootlay.js`);
  for (const [kind, name, tracks] of images) {
    const b64 = (n) => fs.readFileSync(path.join(dir, n)).toString('base64');
    const times = await page.evaluate(async (name, image, system, runs) => {
      const { run } = await import('./bootlay.js');
      const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
      const files = { [name]: bytes(image), 'cpm.com': bytes(system) };
      const times = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        const r = await run([name, 'cpm.com', 'out.imd'], files);
        times.push(performance.now() - start);
        if (r.status !== 0 || !r.files['out.imd']) throw new Error(`the write failed: ${r.status}`);
      }
      return times;
    }, name, b64(name), b64('cpm.com'), runs);
    const first = times[0];
    const rest = times.slice(1).sort((a, b) => a - b);
    const median = rest[Math.floor(rest.length / 2)];
    const size = fs.statSync(path.join(dir, name)).size;
    console.log(`web write, ${kind} IMD of ${tracks} tracks (${size} bytes): first ${first.toFixed(1)} ms, ` +
      `median ${median.toFixed(1)} ms, best ${rest[0].toFixed(1)} ms over ${rest.length} runs`);
  }

  // The page itself: from the click on its write button to the download
  // offered and the picture after drawn, the files already picked.
  const page2 = await browser.newPage();
  await page2.goto(`${server.origin}/index.html`);
  await page2.waitForSelector('body[data-ready="1"]');
  await (await page2.$('#image')).uploadFile(path.join(dir, 'used.imd'));
  await (await page2.$('#system')).uploadFile(path.join(dir, 'cpm.com'));
  await page2.waitForFunction(() => document.querySelector('#outcome').className === 'done');
  const clicks = [];
  for (let i = 0; i < runs; i++) {
    await page2.evaluate(() => {
      document.querySelector('#download-box').hidden = true;
      document.querySelector('#after').replaceChildren();
    });
    const start = Date.now();
    await page2.click('#write');
    await page2.waitForFunction(() => !document.querySelector('#download-box').hidden &&
      document.querySelector('#after svg') !== null, { polling: 'mutation' });
    clicks.push(Date.now() - start);
  }
  clicks.sort((a, b) => a - b);
  console.log(`page write, used IMD of 77 tracks: click to download and picture, median ${clicks[Math.floor(clicks.length / 2)]} ms, ` +
    `best ${clicks[0]} ms, worst ${clicks[clicks.length - 1]} ms over ${clicks.length} runs`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
