// The demo page and the client in headless Chromium against the real bridge and the simulated
// reader: pairing approved at the bridge, an ID card with its pictures, a bank card and a
// stripe; a second paired page that must not see the first page's card; refusals of an origin
// off the allow-list and of calls without the token.
//
//   node web/test/browser_test.mjs --sim build/release/sim/mireq-sim \
//        --bridge build/release/bridge/mireq-bridge --out build/release/web
//
// The Windows bridge under Wine (tests/wine/run.sh):
//   --bridge build/win-x64/src/host/mireq-bridge.exe --loader /usr/lib/wine/wine64
//   --com-link $WINEPREFIX/dosdevices/com8
// The simulated reader is then on that COM port, which the pages connect to first, and pairings are approved with the
// command the bridge prints, run in cmd.
//
// Exits 77 (skipped) when Chromium is not installed.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { startStaticServer } from './static_server.mjs';

const kChromium = '/usr/bin/chromium';
const kSkipped = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, '..');
const kCardFolder = path.resolve(webRoot, '..', 'sim', 'cards');

const { values: args } = parseArgs({
  options: {
    sim: { type: 'string' },
    bridge: { type: 'string' },
    out: { type: 'string', default: path.resolve(webRoot, '..', 'build') },
    loader: { type: 'string' },
    'com-link': { type: 'string' },
  },
});

if (!existsSync(kChromium)) {
  console.log(`browser test skipped: ${kChromium} is not installed (Debian package chromium; ` +
    'scripts/setup.sh installs it)');
  process.exit(kSkipped);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.error('browser test: playwright-core is missing in web/node_modules: run ' +
    'scripts/setup.sh (npm ci in web/)');
  process.exit(1);
}
for (const name of ['sim', 'bridge']) {
  if (!args[name] || !existsSync(args[name])) {
    console.error(`browser test: --${name} PATH to the built program is needed`);
    process.exit(2);
  }
}

const wine = Boolean(args.loader);
if (wine && !args['com-link']) {
  console.error('browser test: --loader needs --com-link $WINEPREFIX/dosdevices/comN');
  process.exit(2);
}
// COM n of the Windows bridge's simulated reader.
const comPort = wine ? Number(/(\d+)$/.exec(args['com-link'])[1]) : 0;

// A path as the bridge program opens it: under Wine through its drive Z:, which is /.
function programPath(file) {
  return wine ? `Z:${file.replaceAll('/', '\\')}` : file;
}

// The resident card of sim/cards/ and what the page must show of it.
const kCard = {
  fixture: 'resident_id.card',
  name: '张三',
  number: '110101199001051239',
};

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// A child process whose standard error is kept, so the test can wait for its lines.
class Program {
  constructor(file, argv, { env = {}, cwd = undefined } = {}) {
    this.file = path.basename(file);
    this.stderr = '';
    this.child = spawn(file, argv, { env: { ...process.env, ...env }, cwd, stdio: 'pipe' });
    this.child.stdin.end();
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => {
      this.stderr += text;
    });
    this.exited = once(this.child, 'exit');
  }

  // Resolves when standard error has a line matching pattern (counting from `from`).
  async waitForError(pattern, from = 0) {
    for (;;) {
      if (pattern.test(this.stderr.slice(from))) return;
      if (this.child.exitCode !== null) {
        throw new Error(`${this.file} exited (${this.child.exitCode}):\n${this.stderr}`);
      }
      await Promise.race([once(this.child.stderr, 'data'), this.exited]);
    }
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      await this.exited;
    }
  }
}

function run(file, argv) {
  return new Promise((resolve) => {
    const child = spawn(file, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (text) => (output += text));
    child.stderr.on('data', (text) => (output += text));
    child.on('exit', (code) => resolve({ code, output }));
  });
}

// The status and headers a request with these Host and Origin headers gets from the bridge.
function bridgeRequest(port, { method = 'GET', target, origin, headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1',
      port,
      method,
      path: target,
      headers: { Host: `127.0.0.1:${port}`, Origin: origin, ...headers },
    });
    request.on('response', (response) => {
      let text = '';
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
        body: text }));
    });
    request.on('error', reject);
    request.end(body);
  });
}

let scratch;
let sim;
let bridge;
let bridgePort;
let stateFolder;
let controlSocket;  // the simulator's control socket: cards placed and removed
let allowed;   // static server on the allowed origin
let second;    // the same files on a second allowed origin
let foreign;   // the same files on an origin the bridge does not allow
let remote;    // the same files on an allowed origin that Chromium takes for a public address
let browser;

// Approves the next pairing request of origin at the bridge, as the user would: with the
// command the bridge prints for it, run as printed.
async function approveNextPairing(origin, from) {
  const escaped = origin.replace(/[.:/]/g, '\\$&');
  const printed = new RegExp(`${escaped} asks to use[^\\n]*\\n\\s*approve: ([^\\n]+)\\n`);
  await bridge.waitForError(printed, from);
  const command = printed.exec(bridge.stderr.slice(from))[1].replace(/\r$/, '');
  let ran;
  if (wine) {
    // As the user would paste it into cmd.
    const script = path.join(scratch, 'approve.bat');
    await writeFile(script, `@${command}\r\n`);
    ran = await run(args.loader, ['cmd', '/c', programPath(script)]);
  } else {
    ran = await run('/bin/sh', ['-c', command]);
  }
  const { code, output } = ran;
  assert.equal(code, 0, `${command}: ${output}`);
}

async function openDemo(origin) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(`${origin}/demo/index.html`);
  await page.fill('#port', String(bridgePort));
  return page;
}

// One line to the simulator's control socket (places and removes cards); its answer.
function simControl(line) {
  return new Promise((resolve, reject) => {
    const control = net.createConnection(controlSocket);
    let answer = '';
    control.setEncoding('utf8');
    control.on('data', (chunk) => {
      answer += chunk;
      if (answer.includes('\n')) {
        control.end();
        resolve(answer.trim());
      }
    });
    control.on('error', reject);
    control.write(`${line}\n`);
  });
}

before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'mireq-web-'));
  stateFolder = path.join(scratch, 'state');
  const socket = path.join(scratch, 'reader.sock');
  controlSocket = path.join(scratch, 'control.sock');
  const card = path.join(kCardFolder, kCard.fixture);
  if (wine) {
    sim = new Program(args.sim, ['--quiet', '--link', args['com-link'], '--id-card', card,
      '--control', controlSocket]);
    await sim.waitForError(/reader at \d+ baud on/);
  } else {
    sim = new Program(args.sim, ['--quiet', '--hid-socket', socket, '--id-card', card,
      '--control', controlSocket]);
    await sim.waitForError(/USB-HID interface on/);
  }

  allowed = await startStaticServer(webRoot, await freePort());
  second = await startStaticServer(webRoot, await freePort());
  foreign = await startStaticServer(webRoot, await freePort());
  // A bank's or a hospital's page is never on 127.0.0.1, which Local Network Access exempts.
  remote = await startStaticServer(webRoot, await freePort(), '127.0.0.2');
  bridgePort = await freePort();
  const options = ['--port', String(bridgePort), '--allow-origin', allowed.origin,
    '--allow-origin', second.origin, '--allow-origin', remote.origin, '--no-prompt'];
  if (wine) {
    // Its own folder under %LOCALAPPDATA% in the prefix; the ID-reader library's stand-in
    // serves the card.
    bridge = new Program(args.loader, [path.resolve(args.bridge), ...options], {
      // The stand-in's card loader finds the card's photo beside it only with "/" separators.
      env: { MIREQ_SDTAPI_CARD: `Z:${card}` },
    });
  } else {
    // Started from its own folder as "./mireq-bridge", as a user would: it must still find the
    // libraries beside it after it moves into its state folder.
    bridge = new Program(`.${path.sep}${path.basename(args.bridge)}`,
      [...options, '--state-folder', stateFolder], {
        cwd: path.dirname(path.resolve(args.bridge)),
        env: {
          MIREQ_HID_SIM: socket,
          // The ID-reader library's stand-in serves the same card.
          MIREQ_SDTAPI_CARD: kCard.fixture,
        },
      });
  }
  await bridge.waitForError(/listening on/);

  browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--ip-address-space-overrides=127.0.0.2:${new URL(remote.origin).port}=public`],
  });
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await sim?.stop();
  allowed?.server.close();
  second?.server.close();
  foreign?.server.close();
  remote?.server.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

describe('demo page on an allowed origin', () => {
  let page;

  test('pairs once the user approves at the bridge', async () => {
    page = await openDemo(allowed.origin);
    const from = bridge.stderr.length;
    await page.click('#connect');
    await page.waitForSelector('#connection-status:has-text("Waiting for approval")');
    await approveNextPairing(allowed.origin, from);
    await page.waitForSelector('#connection-status:has-text("paired")');
    assert.equal(await page.isEnabled('#read-id'), true);
    if (wine) {
      // The reader is on a COM port: one connect for the bridge's control, as a page for a
      // serial reader does before its reads.
      const connected = await page.evaluate(async ({ port, com }) => {
        const { MireqBridge } = await import('/mireq-client.js');
        const client = await MireqBridge.connect({ port, storage: sessionStorage });
        await client.pair();
        const { result } = await client.call('c_Dev_Connect', com, 48, 9600);
        client.close();
        return result;
      }, { port: bridgePort, com: comPort });
      assert.equal(connected, 0);
    }
  });

  test('reads the ID card: its fields and the head, front and back pictures', async () => {
    await page.click('#read-id');
    await page.waitForSelector('#idcard[data-read="done"], #idcard .error:not([hidden])');
    assert.equal(await page.isHidden('#idcard .error'), true,
      await page.textContent('#idcard .error'));
    const fields = await page.$$eval('#id-fields dd',
      (items) => Object.fromEntries(items.map((dd) => [dd.dataset.field, dd.textContent])));
    assert.equal(fields.IDname, kCard.name);
    assert.equal(fields.cardID, kCard.number);
    for (const [field, text] of Object.entries(fields)) {
      assert.notEqual(text.trim(), '', `${field} is shown`);
    }
    for (const image of ['head-image', 'front-image', 'back-image']) {
      // Decoded by the browser: a picture that is not one has no natural size.
      const width = await page.$eval(`#${image}`,
        (img) => img.decode().then(() => img.naturalWidth, () => 0));
      assert.ok(width > 0, `${image} shows a picture`);
    }
  });

  test('reads the bank card in the contact slot', async () => {
    await page.click('#read-pboc');
    await page.waitForSelector('#pboc[data-read="done"], #pboc .error:not([hidden])');
    assert.equal(await page.isHidden('#pboc .error'), true,
      await page.textContent('#pboc .error'));
    const rows = Object.fromEntries(await page.$$eval('#pboc-fields tbody tr',
      (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent])));
    assert.match(rows.PAN, /^\d{12,19}$/);
    assert.match(rows['Track 2 equivalent data'], new RegExp(`^${rows.PAN}[=D]\\d+`));
    assert.equal(rows['Selection status (SW1 SW2)'], '9000');
  });

  test('reads the stripe swiped at the reader', async () => {
    await page.click('#read-stripe');
    await page.waitForSelector('#stripe[data-read="done"], #stripe .error:not([hidden])');
    assert.equal(await page.isHidden('#stripe .error'), true,
      await page.textContent('#stripe .error'));
    assert.match(await page.textContent('[data-field="pTrack2"]'), /^\d{12,19}=\d+/);
    await mkdir(args.out, { recursive: true });
    await page.screenshot({ path: path.join(args.out, 'web-demo.png'), fullPage: true });
  });

  test('the client reports progress, reads and writes properties, names bad calls', async () => {
    const seen = await page.evaluate(async (port) => {
      const { MireqBridge } = await import('/mireq-client.js');
      // The page's token, kept in the tab's storage, pairs this connection too.
      const client = await MireqBridge.connect({ port, storage: sessionStorage });
      await client.pair();
      const progress = [];
      client.addEventListener('progress',
        (e) => progress.push(`${e.detail.method} ${e.detail.state}`));
      const version = await client.call('c_GetDllVersion');
      const put = await client.put('psVer', '甲乙');
      const got = await client.get('psVer');
      const all = await client.get('*');
      const failures = await Promise.all([
        client.call('c_NoSuchMethod'),
        client.call('IDname'),
        client.call('c_ICCardPowerOn', 'five', 5),
      ].map((p) => p.then(() => 'done', (e) => e.code)));
      client.close();
      return { progress, version, put, got, dll: all.Dll_Version, failures };
    }, bridgePort);
    assert.deepEqual(seen.progress.slice(0, 4), ['c_GetDllVersion queued',
      'c_GetDllVersion running', 'put psVer queued', 'put psVer running']);
    assert.equal(seen.version.result, 0);
    assert.deepEqual(seen.put, { psVer: '甲乙' });
    assert.equal(seen.got, '甲乙');
    assert.match(seen.dll, /\d/);
    assert.deepEqual(seen.failures, ['unknown_member', 'wrong_kind', 'type_mismatch']);
  });

  test('the client gives a card event for each card placed or removed at the reader', async () => {
    const { reader, cards } = await page.evaluate(async (port) => {
      const { MireqBridge } = await import('/mireq-client.js');
      const client = await MireqBridge.connect({ port, storage: sessionStorage });
      await client.pair();
      window.cardEvents = [];
      // The simulator's patient user swipes its card whenever the stripe is read: those
      // events come too.
      client.addEventListener('card', (e) => {
        if (e.detail.slot === 'contact') window.cardEvents.push(e.detail);
      });
      window.cardClient = client;
      return client.subscribeCards();
    }, bridgePort);
    assert.equal(reader, true);
    // Back as it was afterwards: the card taken out goes back in.
    const steps = cards.contact ? ['remove', 'place'] : ['place', 'remove'];
    for (const [index, step] of steps.entries()) {
      assert.equal(await simControl(`${step} contact`), 'ok');
      await page.waitForFunction((count) => window.cardEvents.length >= count, index + 1);
    }
    const seen = await page.evaluate(async () => {
      await window.cardClient.unsubscribeCards();
      window.cardClient.close();
      return window.cardEvents;
    });
    const action = { place: 'placed', remove: 'removed' };
    assert.deepEqual(seen, steps.map((step) => ({ action: action[step], slot: 'contact' })));
  });

  test('a reload keeps the pairing for the tab without asking the user again', async () => {
    const from = bridge.stderr.length;
    await page.reload();
    await page.fill('#port', String(bridgePort));
    await page.click('#connect');
    await page.waitForSelector('#connection-status:has-text("paired")');
    assert.doesNotMatch(bridge.stderr.slice(from), /asks to use/);
    await page.close();
  });
});

describe('two paired pages', () => {
  test('a second paired page does not see the first page\'s card', async () => {
    // Each page pairs with the bridge, approved there.
    const pages = [];
    for (const origin of [allowed.origin, second.origin]) {
      const page = await browser.newPage();
      page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
      await page.goto(`${origin}/demo/index.html`);
      const from = bridge.stderr.length;
      const paired = page.evaluate(async (port) => {
        const { MireqBridge } = await import('/mireq-client.js');
        window.client = await MireqBridge.connect({ port });
        await window.client.pair();
      }, bridgePort);
      await approveNextPairing(origin, from);
      await paired;
      pages.push(page);
    }
    const [first, other] = pages;
    // The first page reads the card; the answer carries it, and a get right after still has it.
    const read = await first.evaluate(async () => {
      const { result, properties } = await window.client.call('c_GetIdCardInfo', 5, 1, 2, '');
      return { result, number: properties.cardID, again: await window.client.get('cardID') };
    });
    assert.deepEqual(read, { result: 0, number: kCard.number, again: kCard.number });
    // The other page gets none of it, by name or all at once.
    const seen = await other.evaluate(async () => {
      const values = {};
      for (const name of ['cardID', 'IDname', 'address', 'headPhotoBase64']) {
        values[name] = await window.client.get(name);
      }
      values.all = JSON.stringify(await window.client.get('*'));
      return values;
    });
    for (const [name, value] of Object.entries(seen)) {
      assert.ok(!String(value).includes(kCard.number), `${name} holds the card number`);
      assert.ok(!String(value).includes(kCard.name), `${name} holds the name`);
    }
    assert.equal(seen.cardID, '');
    assert.equal(seen.headPhotoBase64, '');
    for (const page of pages) await page.close();
  });
});

describe('a page from a public address', () => {
  // What the page's script does: connect, pair, read the ID card; the error's code when it fails.
  async function pairAndRead(page) {
    return page.evaluate(async ({ port, com, wine }) => {
      const { MireqBridge } = await import('/mireq-client.js');
      let client;
      try {
        client = await MireqBridge.connect({ port });
      } catch (error) {
        return { code: error.code, message: error.message };
      }
      await client.pair();
      if (wine) await client.call('c_Dev_Connect', com, 48, 9600);
      const { result, properties } = await client.call('c_IDCardReadInfo', '', 5, 1);
      client.close();
      return { result, cardID: properties.cardID };
    }, { port: bridgePort, com: comPort, wine });
  }

  test('without the permission the client says the browser blocked it', async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`${remote.origin}/demo/index.html`);
      const outcome = await pairAndRead(page);
      assert.equal(outcome.code, 'blocked_by_browser', JSON.stringify(outcome));
      assert.match(outcome.message, /LocalNetworkAccessAllowedForUrls/);
    } finally {
      await context.close();
    }
  });

  test('with the permission it pairs and reads the ID card', async () => {
    const context = await browser.newContext();
    try {
      await context.grantPermissions(['local-network-access'], { origin: remote.origin });
      const page = await context.newPage();
      await page.goto(`${remote.origin}/demo/index.html`);
      const from = bridge.stderr.length;
      const outcome = pairAndRead(page);
      await approveNextPairing(remote.origin, from);
      const read = await outcome;
      assert.equal(read.result, 0, JSON.stringify(read));
      assert.equal(read.cardID, kCard.number);
    } finally {
      await context.close();
    }
  });
});

describe('refusals', () => {
  test('a page on an origin off the allow-list cannot connect or pair', async () => {
    const page = await openDemo(foreign.origin);
    const from = bridge.stderr.length;
    await page.click('#connect');
    await page.waitForSelector('#connection .error:not([hidden])');
    assert.match(await page.textContent('#connection .error'), /\[refused\]/);
    await page.screenshot({ path: path.join(args.out, 'web-demo-refused.png') });
    // Nor over plain HTTP: no CORS answer, so the page sees a network error.
    const fetched = await page.evaluate((port) =>
      fetch(`http://127.0.0.1:${port}/pair`, { method: 'POST', body: '{}' })
        .then((response) => `status ${response.status}`, (error) => error.name), bridgePort);
    assert.equal(fetched, 'TypeError');
    assert.doesNotMatch(bridge.stderr.slice(from), /asks to use/);
    await page.close();

    // What the browser was told: 403, with no CORS header for that origin.
    for (const [target, headers] of [
      ['/ws', { Upgrade: 'websocket', Connection: 'Upgrade', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' }],
      ['/pair', {}],
    ]) {
      const answer = await bridgeRequest(bridgePort, {
        method: target === '/ws' ? 'GET' : 'POST', target, origin: foreign.origin, headers });
      assert.equal(answer.status, 403, target);
      assert.equal(answer.headers['access-control-allow-origin'], undefined, target);
    }
  });

  test('calls without a valid token are refused', async () => {
    const page = await openDemo(allowed.origin);
    const outcomes = await page.evaluate(async (port) => {
      const { MireqBridge } = await import('/mireq-client.js');
      const results = {};
      // The client does not send a call before pairing.
      const client = await MireqBridge.connect({ port });
      results.client = await client.call('c_GetDllVersion').then(() => 'done', (e) => e.code);
      client.close();
      // Nor does the bridge answer one, over the WebSocket or HTTP.
      const socket = new WebSocket(`ws://127.0.0.1:${port}/ws`);
      await new Promise((resolve) => socket.addEventListener('open', resolve));
      const answers = [];
      const both = new Promise((resolve) => socket.addEventListener('message', (event) => {
        answers.push(JSON.parse(event.data));
        if (answers.length === 2) resolve();
      }));
      socket.send(JSON.stringify({ id: 1, method: 'c_GetDllVersion', params: [] }));
      socket.send(JSON.stringify({ id: 2, token: '0'.repeat(64), get: 'IDname' }));
      await both;
      socket.close();
      results.ws = answers.map((a) => a.error?.code ?? 'answered');
      const response = await fetch(`http://127.0.0.1:${port}/call`, {
        method: 'POST',
        body: JSON.stringify({ id: 3, method: 'c_GetDllVersion', params: [] }),
      });
      results.http = [response.status, (await response.json()).error?.code];
      return results;
    }, bridgePort);
    assert.deepEqual(outcomes, {
      client: 'not_paired',
      ws: ['unauthorized', 'unauthorized'],
      http: [401, 'unauthorized'],
    });
    await page.close();
  });
});
