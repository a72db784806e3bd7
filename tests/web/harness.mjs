// What the browser test and the benchmark share: the page's directory
// served on the loopback, and the system's Chromium, headless.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

// Serves dir on 127.0.0.1 at a free port, and `files` under /files/ when
// given (a test's inputs, fetched by the page rather than carried over the
// DevTools connection, which large images would overwhelm): { origin, close }.
export async function serve(dir, files = null) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let root = dir, name = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    if (files && name.startsWith('/files/')) {
      root = files;
      name = name.slice('/files'.length);
    }
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// The system's Chromium (CHROMIUM names another); its own sandbox is left
// out only for root, which it refuses to run under otherwise.
export function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--no-first-run'],
  });
}
