// The page as a user drives it: files put into its inputs, its buttons
// pressed, its download saved; what it shows checked against the
// executable. Called by browser_test.mjs with its browser and checks.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export default async function pageTest({ browser, origin, inputs, tool, toolEnv, shots, check, same, difference, work, filesDisk }) {
  const exe = (args) => spawnSync(tool, args, { cwd: inputs, env: toolEnv });
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);

  const page = await browser.newPage();
  page.on('pageerror', (e) => check(`no error in the page (${e.message})`, false));
  await page.setViewport({ width: 1280, height: 1000 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-ready="1"]');

  const upload = async (id, name) => {
    const input = await page.$(`#${id}`);
    await input.uploadFile(path.join(inputs, name));
  };
  // The picture of a disk as the page draws it: each cell's attributes, in
  // the order drawn.
  const cells = (box) => page.$$eval(`#${box} rect[data-number]`, (rects) => rects.map((r) => ({ ...r.dataset })));
  const waitForPicture = async (box, name) =>
    page.waitForFunction((box, name) => document.querySelector(`#${box} svg`)?.getAttribute('aria-label') === name,
      { timeout: 30000 }, box, name);

  // Every container's disk drawn, each cell in the state the executable's
  // --list --json gives the same sector.
  for (const name of ['used.imd', 'cpc.edsk', 'floppy.hfe', 'packed.td0']) {
    await upload('image', name);
    await waitForPicture('before', name);
    const drawn = await cells('before');
    const doc = JSON.parse(exe(['--list', '--json', name]).stdout.toString());
    const listed = doc.tracks.flatMap((t) => t.sectors);
    const faults = [];
    if (drawn.length !== listed.length) faults.push(`${drawn.length} cells for ${listed.length} sectors`);
    listed.forEach((s, i) => {
      const c = drawn[i];
      if (!c) return;
      const want = { number: String(s.number), content: s.state.content, deleted: String(s.state.deleted),
        error: String(s.state.data_error), piece: s.piece === null ? undefined : String(s.piece),
        fill: s.state.fill === null ? undefined : String(s.state.fill) };
      for (const [k, v] of Object.entries(want))
        if (c[k] !== v && faults.length < 5) faults.push(`sector ${i} (${s.number}): ${k} ${c[k]}, the listing's ${v}`);
    });
    check(`the page draws ${name} a cell per sector, each in the listing's state`, faults.length === 0, faults.join('; '));
  }
  // The header and the summary stand beside it, and the text listing
  // is the picture's text equivalent.
  {
    const listing = await page.$eval('#listing', (e) => e.textContent);
    check('the page shows the text listing the executable gives', listing === exe(['--list', 'packed.td0']).stdout.toString());
  }

  // From the keyboard: a picture takes the focus and the arrow keys move
  // from sector to sector, each told in words.
  {
    await page.focus('#before');
    await page.keyboard.press('ArrowRight');
    const told = await page.$eval('#sector', (e) => e.textContent);
    const second = (await cells('before'))[1];
    check('the arrow keys tell the next sector', told.includes(`sector ${second.number}:`) && told.includes(`${second.size} bytes`), told);
  }

  // Hovering tells a sector as the keys do.
  {
    const cell = (await page.$$('#before rect[data-number]'))[5];
    await cell.hover();
    const told = await page.$eval('#sector', (e) => e.textContent);
    const sixth = (await cells('before'))[5];
    check('hovering over a sector tells its number, size and state', told.includes(`sector ${sixth.number}:`) &&
      told.includes(`${sixth.size} bytes`) && told.includes(sixth.content === 'none' ? 'unreadable' : sixth.content === 'fill' ? 'filled' : 'data'), told);
  }

  // A digest of what the page offers for download.
  const offered = () => page.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch(document.querySelector('#download').href)).arrayBuffer());
    return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((x) => x.toString(16).padStart(2, '0')).join('');
  });
  const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

  // The extract: the system offered is the executable's.
  {
    await upload('image', 'boot.imd');
    await waitForPicture('before', 'boot.imd');
    await page.click('#extract');
    await page.waitForFunction(() => document.querySelector('#download')?.download === 'boot.com', { timeout: 30000 });
    const want = path.join(work, 'boot-by-tool.com');
    exe(['--extract', 'boot.imd', want]);
    check('the extract offers the system the executable extracts, as NAME.com', (await offered()) === digest(want));
  }

  // Files dropped together: the disk is shown and the system file taken.
  {
    const names = ['cpc.dsk', 'cpm.com'];
    const files = names.map((n) => [n, fs.readFileSync(path.join(inputs, n)).toString('base64')]);
    await page.evaluate((files) => {
      const dt = new DataTransfer();
      for (const [name, b64] of files) dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
      document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, files);
    await waitForPicture('before', 'cpc.dsk').catch(() => {});
    await page.waitForFunction(() => document.querySelector('#load-status').textContent.startsWith('System file:'),
      { timeout: 10000 }).catch(() => {});
    const shownDisk = await page.$eval('#disks', (e) => e.value);
    const status = await page.$eval('#load-status', (e) => e.textContent);
    check('files dropped together: the disk is shown and the system file taken',
      shownDisk === 'cpc.dsk' && status === `System file: cpm.com (${fs.statSync(path.join(inputs, 'cpm.com')).size} bytes).`,
      `${shownDisk}; ${status}`);
  }

  // The write: the image downloaded is the executable's, byte for byte.
  {
    await page.select('#disks', 'used.imd');
    await waitForPicture('before', 'used.imd');
    await upload('system', 'cpm.com');
    await page.$eval('#outname', (e) => { e.value = ''; });
    await page.type('#outname', 'boot.imd');
    await page.click('#write');
    await page.waitForSelector('#download-box:not([hidden])', { timeout: 30000 });
    await waitForPicture('after', 'boot.imd');
    await page.click('#download');
    const saved = path.join(downloads, 'boot.imd');
    for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 100));
    const want = path.join(work, 'boot-by-tool.imd');
    exe(['used.imd', 'cpm.com', want]);
    const got = fs.existsSync(saved) ? fs.readFileSync(saved) : null;
    check('the downloaded image is the executable\'s, byte for byte, under the name chosen',
      got !== null && same(got, fs.readFileSync(want)), got ? difference(got, fs.readFileSync(want)) : 'nothing downloaded');
    const after = await cells('after');
    check('the picture after the write has every boot sector with its piece, as plain data',
      after.filter((c) => c.piece).length > 0 && after.filter((c) => c.piece).every((c) => c.content === 'data' && c.deleted === 'false'));
    await page.screenshot({ path: path.join(shots, 'page-write.png'), fullPage: true });
  }

  // A data disk: the dry run shows the refusal as the command line words it.
  {
    await upload('image', 'data.imd');
    await waitForPicture('before', 'data.imd');
    // Shown before any button is pressed, the system file being there.
    await page.waitForFunction(() => document.querySelector('#outcome')?.className === 'refused', { timeout: 30000 });
    const first = await page.$eval('#outcome pre', (e) => e.textContent);
    check('the dry run is shown first, once a disk and a system file are there',
      first === exe(['--dry-run', 'data.imd', 'cpm.com', 'boot.imd']).stdout.toString(), JSON.stringify(first));
    await page.$eval('#outcome', (e) => { e.className = ''; });
    await page.$eval('#outname', (e) => { e.value = 'new.imd'; });
    await page.click('#dry');
    await page.waitForFunction(() => document.querySelector('#outcome')?.className === 'refused', { timeout: 30000 });
    const shown = await page.$eval('#outcome pre', (e) => e.textContent);
    const want = exe(['--dry-run', 'data.imd', 'cpm.com', 'new.imd']).stdout.toString();
    check('the dry run of a disk whose directory lies in the boot area shows the executable\'s refusal',
      shown === want && want.startsWith('Directory in the boot area'), `${JSON.stringify(shown)} against ${JSON.stringify(want)}`);
    check('a refused dry run offers nothing to download', await page.$eval('#download-box', (e) => e.hidden));
    await page.screenshot({ path: path.join(shots, 'page-refused.png'), fullPage: true });

    // --force, checked, writes it as the executable does.
    await page.click('#force');
    await page.click('#write');
    await page.waitForSelector('#download-box:not([hidden])', { timeout: 30000 });
    const forced = path.join(work, 'forced-by-tool.imd');
    exe(['--force', 'data.imd', 'cpm.com', forced]);
    check('with --force checked, the data disk is written as the executable writes it', (await offered()) === digest(forced));
    await page.click('#force');
  }

  // The layouts offered by name are the ones the executable knows, the
  // diskdefs given among them.
  {
    const diskdefs = '/etc/cpmtools/diskdefs';
    if (fs.existsSync(diskdefs)) {
      const input = await page.$('#diskdefs');
      await input.uploadFile(diskdefs);
      await page.waitForFunction((n) => document.querySelectorAll('#layouts option').length === n, { timeout: 30000 },
        JSON.parse(exe(['--layouts', '--json']).stdout.toString()).layouts.length).catch(() => {});
    }
    const offered = await page.$$eval('#layouts option', (all) => all.map((o) => `${o.value} ${o.label}`));
    const known = JSON.parse(exe(['--layouts', '--json']).stdout.toString()).layouts.map((l) => `${l.name} ${l.spec}`);
    check('the layout field offers every layout the executable knows, by name and spec',
      offered.join('\n') === known.join('\n'), `${offered.length} offered, ${known.length} known`);
  }

  // A disk of files, the diskdefs given: each cell of its directory and of
  // its files' blocks drawn as the executable's picture draws it, and told
  // so on hovering.
  if (filesDisk) {
    await upload('image', 'files.imd');
    await waitForPicture('before', 'files.imd');
    const drawn = await cells('before');
    const svg = exe(['--list', '--svg', 'files.imd']).stdout.toString();
    const rects = [...svg.matchAll(/<rect class="s ([^"]*)"[^>]*?data-number="[^>]*>/g)].map((m) => ({
      cls: m[1], cpm: /data-cpm="([^"]*)"/.exec(m[0])?.[1], file: /data-file="([^"]*)"/.exec(m[0])?.[1],
      diskdef: /data-diskdef="([^"]*)"/.exec(m[0])?.[1] }));
    const classes = await page.$$eval('#before rect[data-number]', (all) => all.map((r) => r.getAttribute('class')));
    const faults = [];
    if (drawn.length !== rects.length) faults.push(`${drawn.length} cells for ${rects.length}`);
    rects.forEach((want, i) => {
      const c = drawn[i] ?? {};
      for (const k of ['cpm', 'file', 'diskdef'])
        if (c[k] !== want[k] && faults.length < 5) faults.push(`cell ${i}: ${k} ${c[k]}, the executable's ${want[k]}`);
      if (!(classes[i] ?? '').startsWith(`s ${want.cls}`) && faults.length < 5) faults.push(`cell ${i}: class ${classes[i]}`);
    });
    const files = new Set(drawn.filter((c) => c.cpm === 'file').map((c) => c.file));
    check('the page draws a disk\'s directory and each file\'s blocks as the executable does',
      faults.length === 0 && drawn.some((c) => c.cpm === 'directory') && files.has('HELLO.TXT') && files.has('CPM.COM'),
      faults.join('; ') || [...files].join(' '));
    const at = drawn.findIndex((c) => c.cpm === 'file' && c.file === 'HELLO.TXT');
    await (await page.$$('#before rect[data-number]'))[at].hover();
    const told = await page.$eval('#sector', (e) => e.textContent);
    check('hovering over a file\'s block names the file', told.includes('; CP/M file HELLO.TXT (ibm-3740)'), told);
    await page.screenshot({ path: path.join(shots, 'page-files.png'), fullPage: true });
  }

  // The system from another disk's boot area: the dry run first, then the
  // image written, byte for byte the executable's.
  {
    await page.select('#disks', 'used.imd');
    await waitForPicture('before', 'used.imd');
    await page.click('#from-disk');
    check('the system file gives way to the disk it is taken from',
      await page.$eval('#system-box', (e) => e.hidden) && !(await page.$eval('#source-box', (e) => e.hidden)));
    await page.$eval('#outcome', (e) => { e.className = ''; e.textContent = ''; });
    await page.$eval('#outname', (e) => { e.value = 'from.imd'; });
    await upload('source', 'boot.imd');
    await page.waitForFunction(() => document.querySelector('#outcome pre'), { timeout: 30000 });
    const first = await page.$eval('#outcome pre', (e) => e.textContent);
    const wantDry = exe(['--dry-run', '--system-from', 'boot.imd', 'used.imd', 'from.imd']).stdout.toString();
    check('with a disk to take the system from, its dry run is shown first', first === wantDry, `${JSON.stringify(first)} against ${JSON.stringify(wantDry)}`);
    for (const [layout, args] of [['', []], ['18x128,9x512:1@2048', ['--system-layout', '18x128,9x512:1@2048']]]) {
      await page.$eval('#system-layout', (e, v) => { e.value = v; }, layout);
      await page.$eval('#download-box', (e) => { e.hidden = true; });
      await page.click('#write');
      await page.waitForSelector('#download-box:not([hidden])', { timeout: 30000 }).catch(() => {});
      const want = path.join(work, `from-by-tool${layout ? '-laid' : ''}.imd`);
      exe(['--system-from', 'boot.imd', ...args, 'used.imd', want]);
      check(`the system from another disk${layout ? ', by its layout,' : ''} is written as the executable writes it`,
        fs.existsSync(want) && (await offered()) === digest(want), await page.$eval('#outcome', (e) => e.textContent));
    }
    await page.screenshot({ path: path.join(shots, 'page-system-from.png'), fullPage: true });
    await page.$eval('#system-layout', (e) => { e.value = ''; });
    await page.click('#from-file');
  }

  // A file over the limit is refused before it is read.
  {
    const big = path.join(work, 'huge.img');
    fs.closeSync(fs.openSync(big, 'w'));
    fs.truncateSync(big, 600 * 1024 * 1024);
    const input = await page.$('#image');
    await input.uploadFile(big);
    await page.waitForFunction(() => document.querySelector('#load-status').className === 'refused', { timeout: 30000 });
    const said = await page.$eval('#load-status', (e) => e.textContent);
    check('an image over the limit is refused, saying the limit', said === 'huge.img is 600.0 MiB: this page takes files of up to 512.0 MiB.', said);
    fs.rmSync(big);
  }

  // Narrow and dark.
  await page.setViewport({ width: 400, height: 900 });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check('the page fits a narrow screen, the picture scrolling in its box', overflow <= 0, `${overflow} px too wide`);
  await page.screenshot({ path: path.join(shots, 'page-narrow-dark.png'), fullPage: true });

  // Every control has a label.
  const unlabelled = await page.$$eval('input, select, button', (all) =>
    all.filter((e) => !(e.labels?.length || e.textContent.trim() || e.getAttribute('aria-label'))).map((e) => e.id));
  check('every control is labelled', unlabelled.length === 0, unlabelled.join(' '));
  await page.close();
}
