// A tiny static file server for web/ on 127.0.0.1, for the browser test: GET and HEAD only,
// files under the root only.
import { once } from 'node:events';
import { readFile, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/**
 * Serves root on 127.0.0.1:port.
 * @param {string} root
 * @param {number} port
 * @param {string} [host]  the loopback address to serve on
 * @returns {Promise<{server: http.Server, origin: string}>}
 */
export async function startStaticServer(root, port, host = '127.0.0.1') {
  const server = http.createServer(async (request, response) => {
    const send = (status, text) => {
      response.writeHead(status, { 'Content-Type': 'text/plain' });
      response.end(text);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return send(405, 'GET only');
    let file;
    try {
      const { pathname } = new URL(request.url, 'http://127.0.0.1');
      file = path.join(root, decodeURIComponent(pathname));
    } catch {
      return send(400, 'bad path');
    }
    if (file !== root && !file.startsWith(root + path.sep)) return send(403, 'outside');
    if (path.relative(root, file).split(path.sep).includes('node_modules')) {
      return send(404, 'not served');
    }
    try {
      if ((await stat(file)).isDirectory()) file = path.join(file, 'index.html');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      send(404, 'not found');
    }
  });
  server.listen(port, host);
  await once(server, 'listening');
  return { server, origin: `http://${host}:${port}` };
}
