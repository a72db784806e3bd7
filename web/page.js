// The page: the files a user picks or drops, handed to bootlay's run() as
// the command line would take them; the disk drawn by --list --svg, its
// header, summary and fits from --list --json, and its listing as text.
import { run, text, fileLimit } from './bootlay.js';

const $ = (id) => document.getElementById(id);
const disks = new Map();  // name -> bytes, each image loaded
let system = null;        // { name, bytes }
let source = null;        // { name, bytes }: the disk the system is taken from
let current = null;       // the name of the disk shown
let made = null;          // { name, bytes, url } of the last write or extract
let diskdefs = null;      // cpmtools' diskdefs, given by the user

// Every run sees the diskdefs where the tool looks for them.
const withLayouts = (files) => (diskdefs ? { ...files, '/etc/cpmtools/diskdefs': diskdefs } : files);

const extensions = { imd: 'imd', dsk: 'dsk', edsk: 'dsk', d88: 'd88', hfe: 'hfe', raw: 'img' };

function mib(n) { return `${(n / (1024 * 1024)).toFixed(1)} MiB`; }

// A file is read only when it is within what a run takes.
async function readFile(file) {
  if (file.size > fileLimit)
    throw new Error(`${file.name} is ${mib(file.size)}: this page takes files of up to ${mib(fileLimit)}.`);
  return new Uint8Array(await file.arrayBuffer());
}

function say(id, message, kind = '') {
  const el = $(id);
  el.textContent = message;
  el.className = kind;
}

// The options as arguments, in the order a user would type them; the
// output is read by its content, whatever --type said of the input.
function layoutArgs() {
  const layout = $('layout').value.trim();
  return layout ? ['--layout', layout] : [];
}
function optionArgs() {
  return $('type').value ? [...layoutArgs(), '--type', $('type').value] : layoutArgs();
}

// The system from another disk's boot area, rather than from a file.
const fromDisk = () => $('from-disk').checked;

async function loadFiles(files, asSystem = false, asSource = false) {
  for (const file of files) {
    try {
      const bytes = await readFile(file);
      if (asSource) {
        source = { name: file.name, bytes };
        say('load-status', `System from: ${file.name} (${bytes.length} bytes).`);
      } else if (asSystem) {
        system = { name: file.name, bytes };
        say('load-status', `System file: ${file.name} (${bytes.length} bytes).`);
      } else {
        disks.set(file.name, bytes);
        current = file.name;
        say('load-status', `Disk image: ${file.name} (${bytes.length} bytes).`);
      }
    } catch (e) {
      say('load-status', e.message, 'refused');
    }
  }
  refreshDisks();
  checkFirst();
}

// With a disk and a system file, the dry run is shown first, before any
// write is asked for.
function checkFirst() {
  if (current && (fromDisk() ? source : system)) write(true);
}

// A dropped file that is not a disk: by its name, as a user names it.
function looksLikeSystem(name) { return /\.(com|sys|bin|cpm)$/i.test(name); }

function refreshDisks() {
  const select = $('disks');
  select.replaceChildren(...[...disks.keys()].map((n) => new Option(n, n)));
  $('disks-box').hidden = disks.size === 0;
  if (disks.size > 0 && (!current || !disks.has(current))) current = [...disks.keys()][disks.size - 1];
  if (current) {
    select.value = current;
    if (!$('outname').dataset.chosen) $('outname').value = outputName(current);
    showDisk();
  }
}

function outputName(name) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = $('to').value ? extensions[$('to').value] : dot > 0 ? name.slice(dot + 1) : 'imd';
  return `${stem}-boot.${ext}`;
}

// The disk shown: its picture, and what the JSON and the text listing say.
async function showDisk() {
  const files = { [current]: disks.get(current) };
  const args = [...optionArgs(), '--', current];
  const [svg, json, listing] = await Promise.all([
    run(['--list', '--svg', ...args], withLayouts(files)),
    run(['--list', '--json', ...args], withLayouts(files)),
    run(['--list', ...args], withLayouts(files)),
  ]);
  putPicture($('before'), svg);
  $('listing').textContent = text(listing.stdout) + text(listing.stderr);
  $('json').textContent = text(json.stdout);
  let doc = null;
  try { doc = JSON.parse(text(json.stdout)); } catch { doc = null; }
  $('header').textContent = doc?.header ?? '';
  if (doc?.summary) {
    const s = doc.summary;
    $('summary').textContent = `${doc.format.toUpperCase()}: ${s.tracks} tracks, ${s.sectors} sectors: ${s.unreadable} unreadable, ` +
      `${s.deleted} deleted, ${s.data_errors} with a data error. ` +
      (doc.misfit ? `Boot area does not fit the layout: ${doc.misfit.text}.` : 'Boot area fits the layout.');
  } else {
    $('summary').textContent = text(json.stderr).trim();
  }
  $('fits').textContent = doc?.fits?.length ? doc.fits.join(', ') : 'none of the known layouts';
  $('after-figure').hidden = true;
}

function putPicture(box, result) {
  box.replaceChildren();
  if (result.status !== 0 && result.stdout.length === 0) {
    const p = document.createElement('p');
    p.className = 'refused';
    p.textContent = text(result.stderr).trim();
    box.append(p);
    return;
  }
  // The tool's own SVG: every text from the image in it is escaped.
  const doc = new DOMParser().parseFromString(text(result.stdout), 'image/svg+xml');
  const svg = doc.documentElement;
  if (svg.nodeName !== 'svg') return;
  box.append(document.importNode(svg, true));
  box.dataset.at = '0';
  $('sector').textContent = '';
}

// One sector's words, from the attributes the picture gives each.
function describe(rect) {
  const d = rect.dataset;
  const state = d.content === 'none' ? 'unreadable' : d.content === 'fill' ? `filled with 0x${Number(d.fill).toString(16).padStart(2, '0')}` : 'data';
  const marks = [d.deleted === 'true' ? 'deleted' : '', d.error === 'true' ? 'data error' : ''].filter(Boolean);
  const track = rect.parentNode.querySelector('text')?.textContent.trim().split(/\s+/)[0] ?? '';
  // What the title says of the CP/M directory and files, under each diskdef that reads them.
  const title = rect.querySelector('title')?.textContent ?? '';
  const cpm = d.cpm ? title.split('; ').slice(1).filter((w) => !w.startsWith('system piece')) : [];
  return `Track ${track}, sector ${d.number}: ${d.size} bytes, ${state}${marks.length ? `, ${marks.join(', ')}` : ''}` +
    (cpm.length ? `; CP/M ${cpm.join(', ')}` : '') +
    (d.piece ? `; gets piece ${d.piece} of the system` : '');
}

function showSector(rect) {
  for (const r of document.querySelectorAll('.picture rect.current')) r.classList.remove('current');
  rect.classList.add('current');
  $('sector').textContent = describe(rect);
}

function sectorsOf(box) { return [...box.querySelectorAll('rect[data-number]')]; }

// The arrow keys move along a track and from track to track.
function onKey(event) {
  const box = event.currentTarget;
  const all = sectorsOf(box);
  if (all.length === 0) return;
  let at = Number(box.dataset.at ?? 0);
  const rect = all[at];
  const row = (r) => [...r.parentNode.querySelectorAll('rect[data-number]')];
  if (event.key === 'ArrowRight') at = Math.min(all.length - 1, at + 1);
  else if (event.key === 'ArrowLeft') at = Math.max(0, at - 1);
  else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    const tracks = [...box.querySelectorAll('g.track')];
    const t = tracks.indexOf(rect.parentNode) + (event.key === 'ArrowDown' ? 1 : -1);
    if (t < 0 || t >= tracks.length) return;
    const cells = row(tracks[t].querySelector('rect[data-number]') ?? rect);
    const column = Math.min(row(rect).indexOf(rect), cells.length - 1);
    if (column < 0) return;
    at = all.indexOf(cells[column]);
  } else if (event.key === 'Home') at = 0;
  else if (event.key === 'End') at = all.length - 1;
  else return;
  event.preventDefault();
  box.dataset.at = String(at);
  showSector(all[at]);
}

for (const box of [$('before'), $('after')]) {
  box.addEventListener('keydown', onKey);
  box.addEventListener('focus', () => {
    const all = sectorsOf(box);
    if (all.length) showSector(all[Number(box.dataset.at ?? 0)] ?? all[0]);
  });
  box.addEventListener('mouseover', (e) => {
    if (e.target instanceof SVGRectElement && e.target.dataset.number) {
      box.dataset.at = String(sectorsOf(box).indexOf(e.target));
      showSector(e.target);
    }
  });
}

// A run's outcome as the command line shows it: the message, then what
// follows it on standard error.
function showOutcome(result, done) {
  const box = $('outcome');
  box.replaceChildren();
  const pre = document.createElement('pre');
  pre.textContent = [text(result.stdout), text(result.stderr)].filter((s) => s.length).join('\n');
  const p = document.createElement('p');
  p.textContent = result.status === 0 ? done : `Refused (status ${result.status}):`;
  box.className = result.status === 0 ? 'done' : 'refused';
  box.append(p, pre);
}

function offer(name, bytes) {
  if (made) URL.revokeObjectURL(made.url);
  made = { name, bytes, url: URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' })) };
  const a = $('download');
  a.href = made.url;
  a.download = name;
  a.textContent = `Download ${name} (${bytes.length} bytes)`;
  $('download-box').hidden = false;
}

function needDisk() {
  if (current) return true;
  showOutcome({ status: 1, stdout: new Uint8Array(), stderr: new TextEncoder().encode('Pick a disk image first.') }, '');
  return false;
}

// The last action asked for: an earlier one that ends after it shows nothing.
let latest = 0;

async function write(dry) {
  const id = ++latest;
  if (!needDisk()) return;
  const taken = fromDisk() ? source : system;
  if (!taken) {
    const want = fromDisk() ? 'Pick the disk to take the system from first.' : 'Pick a system file first.';
    showOutcome({ status: 1, stdout: new Uint8Array(), stderr: new TextEncoder().encode(want) }, '');
    return;
  }
  const out = $('outname').value.trim() || outputName(current);
  const args = [...optionArgs()];
  if ($('to').value) args.push('--to', $('to').value);
  if ($('force').checked) args.push('--force');
  if (dry) args.push('--dry-run');
  const files = { [current]: disks.get(current), [taken.name]: taken.bytes };
  let names = [current, system?.name, out];
  if (fromDisk()) {
    args.push('--system-from', source.name);
    const layout = $('system-layout').value.trim();
    if (layout) args.push('--system-layout', layout);
    names = [current, out];
  }
  const result = await run([...args, '--', ...names], withLayouts(files));
  if (id !== latest) return;
  $('download-box').hidden = true;
  showOutcome(result, dry ? 'The dry run finds nothing to refuse:' : `Written as ${out}:`);
  if (dry || result.status !== 0 || !result.files[out]) return;
  offer(out, result.files[out]);
  const after = await run(['--list', '--svg', ...layoutArgs(), '--', out], withLayouts({ [out]: result.files[out] }));
  if (id !== latest) return;
  putPicture($('after'), after);
  $('after-figure').hidden = false;
}

async function extract() {
  const id = ++latest;
  if (!needDisk()) return;
  const dot = current.lastIndexOf('.');
  const out = `${dot > 0 ? current.slice(0, dot) : current}.com`;
  const args = [...optionArgs()];
  if ($('force').checked) args.push('--force');
  const result = await run(['--extract', ...args, '--', current, out], withLayouts({ [current]: disks.get(current) }));
  if (id !== latest) return;
  $('download-box').hidden = true;
  showOutcome(result, `The system, as ${out}:`);
  if (result.status === 0 && result.files[out]) offer(out, result.files[out]);
}

// The known layouts for the layout field to offer, by name.
let known = [];
async function loadLayouts() {
  const r = await run(['--layouts', '--json'], withLayouts({}));
  try {
    known = JSON.parse(text(r.stdout)).layouts;
  } catch {
    known = [];  // the field still takes a SPEC
  }
  $('layouts').replaceChildren(...known.map((l) => {
    const o = document.createElement('option');
    o.value = l.name;
    o.label = l.spec;
    return o;
  }));
}
$('layout').addEventListener('input', () => {
  const named = known.find((l) => l.name === $('layout').value.trim());
  $('layout-spec').textContent = named ? named.spec : '';
});

$('image').addEventListener('change', (e) => loadFiles([...e.target.files]));
$('system').addEventListener('change', (e) => loadFiles([...e.target.files], true));
$('source').addEventListener('change', (e) => loadFiles([...e.target.files], false, true));
for (const id of ['from-file', 'from-disk'])
  $(id).addEventListener('change', () => {
    $('system-box').hidden = fromDisk();
    $('source-box').hidden = !fromDisk();
    checkFirst();
  });
$('system-layout').addEventListener('change', checkFirst);
$('diskdefs').addEventListener('change', async (e) => {
  try {
    diskdefs = e.target.files[0] ? await readFile(e.target.files[0]) : null;
    say('load-status', diskdefs ? `Diskdefs: ${e.target.files[0].name}.` : '');
  } catch (err) {
    say('load-status', err.message, 'refused');
  }
  loadLayouts();
  if (current) showDisk();
});
$('disks').addEventListener('change', (e) => {
  current = e.target.value;
  if (!$('outname').dataset.chosen) $('outname').value = outputName(current);
  showDisk();
  checkFirst();
});
$('outname').addEventListener('input', () => { $('outname').dataset.chosen = '1'; });
$('to').addEventListener('change', () => { if (current && !$('outname').dataset.chosen) $('outname').value = outputName(current); });
for (const id of ['layout', 'type']) $(id).addEventListener('change', () => { if (current) { showDisk(); checkFirst(); } });
for (const id of ['to', 'force']) $(id).addEventListener('change', checkFirst);
$('dry').addEventListener('click', () => write(true));
$('write').addEventListener('click', () => write(false));
$('extract').addEventListener('click', extract);

const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const files = [...e.dataTransfer.files];
  // A system file dropped with images is told by its name.
  const systems = files.filter((f) => looksLikeSystem(f.name));
  loadFiles(files.filter((f) => !looksLikeSystem(f.name))).then(() => systems.length && loadFiles(systems.slice(-1), true));
});

loadLayouts();
document.body.dataset.ready = '1';
