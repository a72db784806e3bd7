// bootlay in the browser: run(args, files) runs the tool as the command
// line would, over files held in memory, and gives back what it did. Each
// run is an instance of its own of the compiled module, as each command is
// a process of its own. See docs/web.md.
import bootlayCore from './bootlay_core.mjs';

// The most a file may hold, given or made: a larger input cannot be
// opened ("File too large"), and an output that would grow past it cannot
// be written ("No space left on device"). The largest image a container
// holds is below it: D88's, 164 tracks of 255 sectors of 8 KiB, 321 MiB.
export const fileLimit = 512 * 1024 * 1024;

const missing = -1, tooLarge = -2, full = -3, badFd = -4;

let compiled = null;
function compiledCore() {
  if (!compiled) {
    const url = new URL('bootlay_core.wasm', import.meta.url);
    compiled = WebAssembly.compileStreaming
      ? WebAssembly.compileStreaming(fetch(url))
      : fetch(url).then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
    // A module that could not be had is asked for again by the next run.
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

// A byte stream that grows as it is written: standard output and error.
class Stream {
  constructor() { this.chunks = []; this.size = 0; }
  push(bytes) { this.chunks.push(bytes.slice()); this.size += bytes.length; return bytes.length; }
  bytes() {
    const all = new Uint8Array(this.size);
    let at = 0;
    for (const c of this.chunks) { all.set(c, at); at += c.length; }
    return all;
  }
}

function asBytes(name, value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (typeof value === 'string') return new TextEncoder().encode(value);
  throw new TypeError(`bootlay: ${name}: a file is a Uint8Array, an ArrayBuffer or a string`);
}

// The files of one run, as the memory platform asks for them (host.h).
class Host {
  constructor(given, limit) {
    this.limit = limit;
    this.files = new Map();
    this.ids = 0;
    for (const [name, value] of Object.entries(given)) this.files.set(name, { bytes: asBytes(name, value), id: ++this.ids });
    this.open_ = new Map();
    this.nextFd = 3;
    this.stdout = new Stream();
    this.stderr = new Stream();
    this.made = new Map();
  }

  open(name) {
    const file = this.files.get(name);
    if (!file) return missing;
    if (file.bytes.length > this.limit) return tooLarge;
    this.open_.set(this.nextFd, { bytes: file.bytes, size: file.bytes.length, pos: 0, name: null });
    return this.nextFd++;
  }

  create(name) {
    this.open_.set(this.nextFd, { bytes: new Uint8Array(64 * 1024), size: 0, pos: 0, name });
    return this.nextFd++;
  }

  identity(name) {
    const file = this.files.get(name);
    return file ? file.id : 0;
  }

  size(fd) {
    const d = this.open_.get(fd);
    return d ? d.size : -1;
  }

  read(fd, into, offset) {
    const d = this.open_.get(fd);
    if (!d) return badFd;
    const from = offset < 0 ? d.pos : offset;
    const n = Math.max(0, Math.min(into.length, d.size - from));
    into.set(d.bytes.subarray(from, from + n));
    if (offset < 0) d.pos += n;
    return n;
  }

  write(fd, from, offset) {
    if (fd === 1) return this.stdout.push(from);
    if (fd === 2) return this.stderr.push(from);
    const d = this.open_.get(fd);
    if (!d || d.name === null) return badFd;
    const at = offset < 0 ? d.pos : offset;
    const end = at + from.length;
    if (end > this.limit) return full;
    if (end > d.bytes.length) {
      const grown = new Uint8Array(Math.min(this.limit, Math.max(end, d.bytes.length * 2)));
      grown.set(d.bytes.subarray(0, d.size));
      d.bytes = grown;
    }
    d.bytes.set(from, at);
    d.size = Math.max(d.size, end);
    if (offset < 0) d.pos = end;
    return from.length;
  }

  seek(fd, to) {
    const d = this.open_.get(fd);
    if (!d) return -1;
    if (to >= 0) d.pos = to;
    return d.pos;
  }

  commit(fd) {
    const d = this.open_.get(fd);
    if (!d || d.name === null) return badFd;
    this.open_.delete(fd);
    const bytes = d.bytes.slice(0, d.size);
    this.files.set(d.name, { bytes, id: ++this.ids });
    this.made.set(d.name, bytes);
    return 0;
  }

  discard(fd) { this.open_.delete(fd); }
}

// Runs bootlay with the arguments a user would type after its name, over
// the named files (name: Uint8Array, ArrayBuffer or string). Resolves to
// { status, stdout, stderr, files }: the exit status as a shell sees it
// (0-255), the bytes of standard output and error, and each file the run
// made or replaced, by name. options.env: variables to set, such as
// POSIXLY_CORRECT or BOOTLAY_DISKDEFS; options.limit: a file's most bytes.
export async function run(args, files = {}, options = {}) {
  const host = new Host(files, options.limit ?? fileLimit);
  const core = await compiledCore();
  // An instance that cannot be made fails the run rather than leave it waiting.
  let fail;
  const failed = new Promise((_, reject) => { fail = reject; });
  const instance = await Promise.race([failed, bootlayCore({
    bootlayHost: host,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(core, imports).then((i) => receive(i, core), fail);
      return {};
    },
    preRun: [(m) => { for (const [k, v] of Object.entries(options.env ?? {})) m.ENV[k] = v; }],
    print() {},
    printErr() {},
  })]);
  const status = instance.callMain(args.map(String));
  return {
    status: status & 0xff,
    stdout: host.stdout.bytes(),
    stderr: host.stderr.bytes(),
    files: Object.fromEntries(host.made),
  };
}

// Standard output or error as text, for showing.
export function text(bytes) {
  return new TextDecoder().decode(bytes);
}
