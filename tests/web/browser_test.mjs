// The page and the JS module in headless Chromium, against the executable:
//
//   node browser_test.mjs --web build-wasm/web --tool build/bootlay \
//        --mkfixture build/tests/mkfixture [--shots DIR]
//
// The module's run() must give what the executable gives, byte for byte:
// status, standard output, standard error and every file made, for each
// form and container and the refusals. The page, driven through its inputs
// as a user would, must draw one cell per sector in the state the
// executable's --list --json gives, download the image the executable
// writes, and show the refusal of a disk whose directory lies in the boot
// area. Ends with "N passed, M failed".
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, serve } from './harness.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const webDir = path.resolve(option('--web', 'build-wasm/web'));
const tool = path.resolve(option('--tool', 'build/bootlay'));
const mkfixture = path.resolve(option('--mkfixture', 'build/tests/mkfixture'));
const shotsGiven = option('--shots', null);
const shots = shotsGiven ? path.resolve(shotsGiven) : fs.mkdtempSync(path.join(os.tmpdir(), 'bootlay-shots-'));
fs.mkdirSync(shots, { recursive: true });

let passed = 0, failed = 0;
function check(what, ok, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok - ${what}`);
  } else {
    failed++;
    console.log(`FAILED - ${what}${detail ? `\n    ${detail}` : ''}`);
  }
}

// The first difference of two byte arrays, for a failure's message.
function difference(a, b) {
  if (!a || !b) return `${a ? a.length : 'none'} bytes against ${b ? b.length : 'none'}`;
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++)
    if (a[i] !== b[i]) return `byte ${i}: ${a[i]} against ${b[i]} (lengths ${a.length}, ${b.length})`;
  return a.length === b.length ? null : `lengths ${a.length} and ${b.length}`;
}
const same = (a, b) => difference(a, b) === null;
const shown = (bytes) => JSON.stringify(Buffer.from(bytes).toString('utf8').slice(0, 400));

// --- Inputs, made by the test tree's mkfixture ---------------------------
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bootlay-web-'));
const inputs = path.join(work, 'inputs');
fs.mkdirSync(inputs);
function make(...args) {
  const r = spawnSync(mkfixture, args, { cwd: inputs });
  if (r.status !== 0) throw new Error(`mkfixture ${args.join(' ')}: ${r.stderr}`);
}
make('used', 'used.imd', '77');
make('blank', 'blank.imd', '77');
make('directory', 'data.imd', '77');
make('two-sided', 'two.imd', '80');
make('dsk', 'cpc.dsk', '40');
make('edsk', 'cpc.edsk', '40');
make('d88', 'pc98.d88', '20');
make('hfe', 'floppy.hfe', '20');
make('raw', 'plain.img', '20');
make('teledisk', 'archive.td0', '20');
make('teledisk-compressed', 'packed.td0', '20');
// The largest each container takes, as far as mkfixture makes them.
make('dsk', 'largest.dsk', '510');
make('edsk', 'largest.edsk', '204');
make('d88-largest', 'largest.d88', '164');
make('hfe', 'largest.hfe', '168');
make('system', 'cpm.com', '8704');
make('system', 'big.com', '40000');
fs.writeFileSync(path.join(inputs, 'notes.txt'), 'not a disk image\n');
// A written image, to be extracted from.
spawnSync(tool, ['blank.imd', 'cpm.com', 'boot.imd'], { cwd: inputs });
// A disk of files made by cpmtools, when it is installed: an 8-inch raw
// disk made bootable as IMD, its directory and files' blocks drawn in the
// picture.
const succeeds = (command, args) => spawnSync(command, args, { cwd: inputs }).status === 0;
fs.writeFileSync(path.join(inputs, 'files.img'), Buffer.alloc(77 * 26 * 128, 0xe5));
fs.writeFileSync(path.join(inputs, 'hello.txt'), 'hello from cpmcp\n'.repeat(200));
const filesDisk = succeeds('mkfs.cpm', ['-f', 'ibm-3740', 'files.img']) &&
  succeeds('cpmcp', ['-f', 'ibm-3740', 'files.img', 'hello.txt', 'cpm.com', '0:']) &&
  succeeds(tool, ['--to', 'imd', '--type', 'raw', '--layout', 'ibm-3740', 'files.img', 'cpm.com', 'files.imd']);

// The executable sees the layouts files the module is given: the user's
// own none, cpmtools' diskdefs when it is installed.
const home = path.join(work, 'home');
fs.mkdirSync(home);
const diskdefsPath = '/etc/cpmtools/diskdefs';
const diskdefs = fs.existsSync(diskdefsPath);
if (diskdefs) fs.copyFileSync(diskdefsPath, path.join(inputs, 'diskdefs'));
const toolEnv = { PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8' };
const installedHere = path.join(path.dirname(tool), 'data', 'layouts');
const installedThere = '/usr/share/bootlay/layouts';

function snapshot(dir) {
  const m = new Map();
  for (const name of fs.readdirSync(dir)) m.set(name, fs.readFileSync(path.join(dir, name)));
  return m;
}

// The executable on copies of the named inputs, in a directory of its own.
function runTool(args, names) {
  const dir = fs.mkdtempSync(path.join(work, 'case-'));
  for (const n of names) fs.copyFileSync(path.join(inputs, n), path.join(dir, n));
  const before = snapshot(dir);
  // Standard output a file, as the module's is a stream of bytes that
  // /dev/stdout names (a socket, as Node's pipes are, cannot be opened).
  const outPath = path.join(work, 'stdout');
  const out = fs.openSync(outPath, 'w');
  const r = spawnSync(tool, args, { cwd: dir, env: toolEnv, stdio: ['ignore', out, 'pipe'] });
  fs.closeSync(out);
  const made = {};
  for (const [name, bytes] of snapshot(dir)) if (!before.has(name) || !same(before.get(name), bytes)) made[name] = bytes;
  // The layouts the tool is installed with are built into the module,
  // under the name an installed tool finds them by.
  const stderr = Buffer.from(r.stderr.toString('latin1').split(installedHere).join(installedThere), 'latin1');
  // The largest images are hundreds of MiB: each case's copies go with it.
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, stdout: fs.readFileSync(outPath), stderr, files: made };
}

// --- The page's server, on the loopback only, and the browser -----------
const server = await serve(webDir, inputs);
const origin = server.origin;
const browser = await launch();
const timeout = setTimeout(() => {
  console.log('FAILED - the browser test did not end within 240 s');
  process.exit(1);
}, 240000);

try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => check(`no error in the page (${e.message})`, false));
  await page.goto(`${origin}/index.html`);

  // run() in the page, its inputs fetched from the server; standard output
  // and error come back as base64, each file made as its length and
  // SHA-256 (and its bytes, when small, to name a difference).
  async function runModule(args, names, options = {}) {
    const fetched = [...names];
    if (diskdefs && !options.limit) fetched.push(diskdefsPath);
    options = { env: { HOME: home }, ...options };
    const r = await page.evaluate(async (args, names, options, diskdefsPath) => {
      const { run } = await import('./bootlay.js');
      const b64 = (b) => {
        let s = '';
        for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
        return btoa(s);
      };
      const hex = async (b) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))]
        .map((x) => x.toString(16).padStart(2, '0')).join('');
      const files = {};
      for (const n of names) {
        const url = n === diskdefsPath ? '/files/diskdefs' : `/files/${encodeURIComponent(n)}`;
        files[n] = new Uint8Array(await (await fetch(url)).arrayBuffer());
      }
      const r = await run(args, files, options);
      const made = {};
      for (const [k, v] of Object.entries(r.files))
        made[k] = { size: v.length, sha: await hex(v), bytes: v.length <= 1 << 20 ? b64(v) : null };
      return { status: r.status, stdout: b64(r.stdout), stderr: b64(r.stderr), files: made };
    }, args, fetched, options, diskdefsPath);
    const b = (s) => Buffer.from(s, 'base64');
    return { status: r.status, stdout: b(r.stdout), stderr: b(r.stderr), files: r.files };
  }

  // A file made by the module against the executable's: null when alike.
  function madeDifference(got, want) {
    const sha = crypto.createHash('sha256').update(want).digest('hex');
    if (got.size === want.length && got.sha === sha) return null;
    return got.bytes ? difference(Buffer.from(got.bytes, 'base64'), want) : `${got.size} bytes against ${want.length}, another SHA-256`;
  }

  // --- run() against the executable ---------------------------------------
  const raw = ['--type', 'raw', '--layout', '9x512*2'];
  const cases = [
    // The list, of every container, as text, JSON and a picture.
    ['list IMD', ['--list', 'used.imd'], ['used.imd']],
    ['list two-sided IMD', ['--list', 'two.imd'], ['two.imd']],
    ['list DSK', ['--list', 'cpc.dsk'], ['cpc.dsk']],
    ['list EDSK', ['--list', 'cpc.edsk'], ['cpc.edsk']],
    ['list D88', ['--list', 'pc98.d88'], ['pc98.d88']],
    ['list HFE', ['--list', 'floppy.hfe'], ['floppy.hfe']],
    ['list raw', ['--list', ...raw, 'plain.img'], ['plain.img']],
    ['list TeleDisk', ['--list', 'archive.td0'], ['archive.td0']],
    ['list compressed TeleDisk', ['--list', 'packed.td0'], ['packed.td0']],
    ['list several, one missing', ['--list', 'used.imd', 'gone.imd', 'cpc.dsk'], ['used.imd', 'cpc.dsk']],
    ['list --json', ['--list', '--json', 'used.imd', 'floppy.hfe', 'notes.txt'], ['used.imd', 'floppy.hfe', 'notes.txt']],
    ['list --svg', ['--list', '--svg', 'used.imd'], ['used.imd']],
    ['list --svg of HFE and TeleDisk', ['--list', '--svg', 'floppy.hfe', 'packed.td0'], ['floppy.hfe', 'packed.td0']],
    ['list by a named layout', ['--list', '--layout', 'ibm-3740', 'used.imd'], ['used.imd']],
    ['list the largest DSK, EDSK, D88 and HFE', ['--list', '--json', 'largest.dsk', 'largest.edsk', 'largest.d88', 'largest.hfe'],
      ['largest.dsk', 'largest.edsk', 'largest.d88', 'largest.hfe']],
    ['write the largest EDSK', ['largest.edsk', 'cpm.com', 'out.dsk'], ['largest.edsk', 'cpm.com']],
    ['write the largest D88', ['largest.d88', 'cpm.com', 'out.d88'], ['largest.d88', 'cpm.com']],
    ['write the largest HFE', ['largest.hfe', 'cpm.com', 'out.hfe'], ['largest.hfe', 'cpm.com']],
    // The write, in each container, and into another.
    ['write IMD', ['blank.imd', 'cpm.com', 'out.imd'], ['blank.imd', 'cpm.com']],
    ['write a disk in use', ['used.imd', 'cpm.com', 'out.imd'], ['used.imd', 'cpm.com']],
    ['write DSK', ['cpc.dsk', 'cpm.com', 'out.dsk'], ['cpc.dsk', 'cpm.com']],
    ['write EDSK', ['cpc.edsk', 'cpm.com', 'out.dsk'], ['cpc.edsk', 'cpm.com']],
    ['write D88', ['pc98.d88', 'cpm.com', 'out.d88'], ['pc98.d88', 'cpm.com']],
    ['write HFE', ['floppy.hfe', 'cpm.com', 'out.hfe'], ['floppy.hfe', 'cpm.com']],
    ['write raw', [...raw, 'plain.img', 'cpm.com', 'out.img'], ['plain.img', 'cpm.com']],
    ['write --to hfe', ['--to', 'hfe', 'two.imd', 'cpm.com', 'out.hfe'], ['two.imd', 'cpm.com']],
    ['write --to imd from TeleDisk', ['--to', 'imd', 'packed.td0', 'cpm.com', 'out.imd'], ['packed.td0', 'cpm.com']],
    ['write --to dsk', ['--to', 'dsk', 'blank.imd', 'cpm.com', 'out.dsk'], ['blank.imd', 'cpm.com']],
    ['write to standard output', ['blank.imd', 'cpm.com', '/dev/stdout'], ['blank.imd', 'cpm.com']],
    ['dry run', ['--dry-run', 'used.imd', 'cpm.com', 'out.imd'], ['used.imd', 'cpm.com']],
    ['write over a data disk with --force', ['--force', 'data.imd', 'cpm.com', 'out.imd'], ['data.imd', 'cpm.com']],
    // The extract.
    ['extract', ['--extract', 'boot.imd', 'got.com'], ['boot.imd']],
    ['write the system from another disk', ['--system-from', 'boot.imd', 'used.imd', 'out.imd'], ['boot.imd', 'used.imd']],
    ['the system from another disk by its layout, into another container',
      ['--system-from', 'boot.imd', '--system-layout', '18x128,9x512:1@2048', '--to', 'dsk', 'blank.imd', 'out.dsk'], ['boot.imd', 'blank.imd']],
    ['refused: no system on the other disk', ['--system-from', 'notes.txt', 'used.imd', 'out.imd'], ['notes.txt', 'used.imd']],
    ['extract from TeleDisk', ['-x', 'packed.td0', 'got.com'], ['packed.td0']],
    ['extract dry run', ['-x', '-n', 'boot.imd', 'got.com'], ['boot.imd']],
    // Refusals.
    ['refused: a directory in the boot area', ['data.imd', 'cpm.com', 'out.imd'], ['data.imd', 'cpm.com']],
    ['refused: a directory, dry run', ['-n', 'data.imd', 'cpm.com', 'out.imd'], ['data.imd', 'cpm.com']],
    ['refused: no such image', ['gone.imd', 'cpm.com', 'out.imd'], ['cpm.com']],
    ['refused: no such system file', ['blank.imd', 'gone.com', 'out.imd'], ['blank.imd']],
    ['refused: not an image', ['--list', 'notes.txt'], ['notes.txt']],
    ['refused: a system too large', ['blank.imd', 'big.com', 'out.imd'], ['blank.imd', 'big.com']],
    ['refused: the output is the input', ['blank.imd', 'cpm.com', 'blank.imd'], ['blank.imd', 'cpm.com']],
    ['refused: the image given as its own system file', ['blank.imd', 'blank.imd', 'out.imd'], ['blank.imd']],
    ['refused: the output a directory', ['blank.imd', 'cpm.com', '.'], ['blank.imd', 'cpm.com']],
    ['refused: the output in a directory not there', ['blank.imd', 'cpm.com', 'nodir/out.imd'], ['blank.imd', 'cpm.com']],
    ['refused: the output an empty name', ['blank.imd', 'cpm.com', ''], ['blank.imd', 'cpm.com']],
    ['refused: a directory to list, and a name not there', ['--list', '..', 'gone/'], []],
    ['refused: the layout does not fit', ['--layout', '26x128,26x256', 'blank.imd', 'cpm.com', 'out.imd'], ['blank.imd', 'cpm.com']],
    ['refused: an extract onto an image', ['-x', 'boot.imd', 'used.imd'], ['boot.imd', 'used.imd']],
    ['refused: an extract of a disk without a system', ['-x', 'used.imd', 'got.com'], ['used.imd']],
    ['refused: --type contradicted', ['--type', 'dsk', 'blank.imd', 'cpm.com', 'out.dsk'], ['blank.imd', 'cpm.com']],
    ['refused: a bad layout', ['--layout', '26x100', 'blank.imd', 'cpm.com', 'out.imd'], ['blank.imd', 'cpm.com']],
    ['refused: an unknown layout name', ['--layout', 'no-such-machine', '--list', 'blank.imd'], ['blank.imd']],
    ['refused: an unknown option', ['--frobnicate', 'blank.imd'], ['blank.imd']],
    ['refused: --json with the write', ['--json', 'blank.imd', 'cpm.com', 'out.imd'], ['blank.imd', 'cpm.com']],
    ['refused: --svg with the extract', ['--svg', '-x', 'boot.imd', 'got.com'], ['boot.imd']],
    ['refused: too few names', ['blank.imd', 'cpm.com'], ['blank.imd', 'cpm.com']],
    ['refused: names ignored after an existing outfile', ['blank.imd', 'cpm.com', 'used.imd', 'copy'], ['blank.imd', 'cpm.com', 'used.imd']],
    ['names ignored after a new outfile', ['blank.imd', 'cpm.com', 'new.imd', 'copy'], ['blank.imd', 'cpm.com']],
    ['help', ['--help'], []],
  ];
  if (filesDisk && diskdefs)
    cases.push(['list --svg of a disk of files, under the diskdefs', ['--list', '--svg', '--layout', 'ibm-3740', 'files.imd'],
      ['files.imd']]);
  for (const [what, args, names] of cases) {
    const want = runTool(args, names);
    const got = await runModule(args, names);
    const faults = [];
    if (got.status !== want.status) faults.push(`status ${got.status}, the executable's ${want.status}`);
    if (!same(got.stdout, want.stdout))
      faults.push(`standard output differs, ${difference(got.stdout, want.stdout)}: ${shown(got.stdout)} against ${shown(want.stdout)}`);
    if (!same(got.stderr, want.stderr))
      faults.push(`standard error differs: ${shown(got.stderr)} against ${shown(want.stderr)}`);
    const gotNames = Object.keys(got.files).sort().join(' '), wantNames = Object.keys(want.files).sort().join(' ');
    if (gotNames !== wantNames) faults.push(`files made: [${gotNames}], the executable's [${wantNames}]`);
    else for (const n of Object.keys(want.files))
      if (madeDifference(got.files[n], want.files[n])) faults.push(`${n} differs, ${madeDifference(got.files[n], want.files[n])}`);
    check(`run() as the executable: ${what}`, faults.length === 0, faults.join('\n    '));
  }

  // What only memory has: a bound on a file's size, refused with the
  // tool's own message and the system's reason.
  {
    const r = await runModule(['--list', 'used.imd'], ['used.imd'], { limit: 1000 });
    check('run(): an input over the limit cannot be opened', r.status === 1 &&
      r.stdout.toString() === 'Ogiltigt infilnamn used.imd' && r.stderr.toString() === 'bootlay: used.imd: File too large\n',
      `${r.status} ${shown(r.stdout)} ${shown(r.stderr)}`);
    const limit = fs.statSync(path.join(inputs, 'two.imd')).size;
    const w = await runModule(['--to', 'hfe', 'two.imd', 'cpm.com', 'out.hfe'], ['two.imd', 'cpm.com'], { limit });
    check('run(): an output that would grow past the limit is a write error, and not made',
      w.status === 1 && w.stdout.toString().startsWith('Write error') && Object.keys(w.files).length === 0 &&
      w.stderr.toString().includes('No space left on device'), `${w.status} ${shown(w.stdout)} ${shown(w.stderr)}`);
  }

  // --- The page, as a user drives it --------------------------------------
  if (process.env.BOOTLAY_WEB_PAGE !== '0') {
    const { default: pageTest } = await import('./page_test.mjs');
    await pageTest({ browser, origin, inputs, tool, toolEnv, shots, check, same, difference, work, filesDisk: filesDisk && diskdefs });
  }
} catch (e) {
  check(`the browser test ran to its end (${e.stack})`, false);
} finally {
  clearTimeout(timeout);
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
