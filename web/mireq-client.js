// mireq-client.js: a small browser client of mireq-bridge, the local service that gives web
// pages the card reader's methods and properties. One WebSocket, no dependencies, no build step:
//
//   import { MireqBridge } from './mireq-client.js';
//   const bridge = await MireqBridge.connect({ port: 47130, storage: sessionStorage });
//   await bridge.pair();                       // the user approves this page at the bridge
//   const { result, properties, images } = await bridge.call('c_GetIdCardInfo', 5, 1, 2, '');
//
// Failures reject with a BridgeError whose `code` tells what happened (see BridgeError).

/** The bridge's port unless it was started with another `--port`. */
export const DEFAULT_PORT = 47130;

/**
 * A property value as the bridge sends it: texts (UTF-8) and integers; null when empty.
 * @typedef {string | number | boolean | null} Value
 */

/**
 * What a method call gives back.
 * @typedef {object} CallResult
 * @property {Value} result  the method's return value: for card operations the Result code
 *   of the reader (0 done, negative a failure), which is not an error of the bridge
 * @property {Object<string, Value>} properties  every property the call filled: all the card
 *   data it read (the bridge keeps it only briefly, and for this page's origin only), and any
 *   other property whose value it changed
 * @property {Object<string, string>} images  pictures the call made, Base64 by name
 *   ("head", "front", "back"); empty for methods that make none
 * @property {?string} meaning  for a failed card operation, what its Result code means for
 *   that operation (some operations give codes meanings of their own); null on success
 * @property {?string} detail  for an operation that failed below the reader's protocol, the
 *   device and the system's reason ("open /dev/ttyS4: No such file or directory ..."); null
 *   otherwise
 */

/**
 * A progress event's detail, sent while a call waits for the reader.
 * @typedef {object} Progress
 * @property {number} id  the call's message id
 * @property {string} method  the method, or "get NAME" / "put NAME"
 * @property {'queued' | 'running' | 'waiting'} state
 * @property {number} [position]  place in the bridge's queue (queued)
 * @property {number} [seconds]  how long the reader has been waited for (waiting)
 */

/**
 * A card event's detail: a card came or went, or the reader itself did. Never card data.
 * @typedef {object} CardEvent
 * @property {'placed' | 'removed' | 'swiped' | 'pulled' | 'plugged'} action
 * @property {?('contact' | 'contactless' | 'id' | 'stripe')} slot  null for the reader itself
 *   (pulled, plugged)
 */

/**
 * Options of MireqBridge.connect.
 * @typedef {object} ConnectOptions
 * @property {number} [port]  the bridge's port (DEFAULT_PORT)
 * @property {string} [host]  "127.0.0.1" (default), "localhost" or "[::1]"
 * @property {Storage} [storage]  where to keep the token between page loads, such as
 *   sessionStorage; none by default (the page pairs again after a reload)
 */

/**
 * An error of the bridge or of the connection. Codes of the bridge come as it sends them
 * ("busy", "unauthorized", "denied", "unknown_member", "bad_param_count", "type_mismatch",
 * "overflow", "too_large", "bad_request", ...); the client adds:
 * - "refused": no connection: the bridge is not running on that port, or refused this page
 *   (its origin is not on the bridge's allow-list);
 * - "blocked_by_browser": no connection, and the browser's Local Network Access permission
 *   ("loopback-network" or "local-network-access") is not granted to this page: the user must
 *   allow it when the browser asks, or the administrator for the page's origin (see the
 *   bridge's README);
 * - "closed": the connection ended before the answer came;
 * - "not_paired": a call before pair();
 * - "timeout": no answer within the time given to pair().
 */
export class BridgeError extends Error {
  /**
   * @param {string} code
   * @param {string} message
   * @param {object} [details]  what else the bridge said (such as `param`, the index of a
   *   bad parameter)
   */
  constructor(code, message, details = {}) {
    super(message);
    this.name = 'BridgeError';
    /** @type {string} */
    this.code = code;
    /** @type {object} */
    this.details = details;
  }
}

/**
 * The MIME type of a picture by its first Base64 characters: JPEG or BMP, which is what the
 * bridge sends.
 * @param {string} base64
 * @returns {string}
 */
export function imageType(base64) {
  if (base64.startsWith('/9j/')) return 'image/jpeg';
  if (base64.startsWith('Qk')) return 'image/bmp';
  return 'application/octet-stream';
}

/**
 * A data: URL for an <img> of a picture from `images`.
 * @param {string} base64
 * @returns {string}
 */
export function imageUrl(base64) {
  return `data:${imageType(base64)};base64,${base64}`;
}

/**
 * The state of the browser's permission for pages to reach this machine ("granted", "denied",
 * "prompt"), or null where the browser has no such permission (older browsers, which let pages
 * reach 127.0.0.1 without asking).
 * @returns {Promise<?string>}
 */
async function localNetworkPermission() {
  if (!globalThis.navigator?.permissions?.query) return null;
  // A page on this computer itself needs no permission (the browser reads it "prompt" all the
  // same): a failure there is the bridge's.
  const host = globalThis.location?.hostname ?? '';
  if (host === 'localhost' || host === '127.0.0.1' || host === '[::1]') return null;
  for (const name of ['loopback-network', 'local-network-access']) {
    try {
      return (await navigator.permissions.query({ name })).state;
    } catch {
      // Not a permission this browser knows: try the other name.
    }
  }
  return null;
}

/**
 * A connection to mireq-bridge. Emits `progress` (CustomEvent, detail: Progress) while calls
 * wait for the reader, `pairing` (CustomEvent, detail: {code}) when a pairing request waits at
 * the bridge, `card` (CustomEvent, detail: CardEvent) after subscribeCards(), and `close` when
 * the connection ends.
 */
export class MireqBridge extends EventTarget {
  /**
   * Opens the WebSocket. Rejects with BridgeError "blocked_by_browser" when the browser kept
   * this page from reaching the computer (Local Network Access not granted), else "refused"
   * when there is no bridge on the port or it does not allow this page's origin (the browser
   * does not tell which).
   * @param {ConnectOptions} [options]
   * @returns {Promise<MireqBridge>}
   */
  static connect(options = {}) {
    const bridge = new MireqBridge(options);
    return bridge.#open().then(() => bridge);
  }

  /** @type {WebSocket | null} */
  #socket = null;
  #nextId = 1;
  /** @type {Map<number, {resolve: Function, reject: Function, method: string}>} */
  #pending = new Map();
  /** @type {string | null} */
  #token = null;
  /** @type {Storage | null} */
  #storage;
  #storageKey;

  /**
   * Use MireqBridge.connect.
   * @param {ConnectOptions} options
   */
  constructor({ port = DEFAULT_PORT, host = '127.0.0.1', storage = null } = {}) {
    super();
    if (!Number.isInteger(port) || port < 1 || port > 65535) {
      throw new RangeError(`not a port: ${port}`);
    }
    /** The WebSocket address of the bridge. */
    this.url = `ws://${host}:${port}/ws`;
    this.#storage = storage;
    this.#storageKey = `mireq-bridge-token ${host}:${port}`;
    if (storage) this.#token = storage.getItem(this.#storageKey);
  }

  /** True while the WebSocket is open. */
  get connected() {
    return this.#socket !== null && this.#socket.readyState === WebSocket.OPEN;
  }

  /** True when a token is held (from pair(), or kept in storage by an earlier page). */
  get paired() {
    return this.#token !== null;
  }

  /**
   * Pairs this page's origin with the bridge. The bridge holds the request until the user
   * approves it there (at its terminal prompt, or with `mireq-bridge --approve ORIGIN --code
   * CODE`); the token it then gives is kept for every later call. While the request waits, the
   * `pairing` event (and `onCode`) gives its six-digit code: show it to the user, who approves
   * at the bridge only the request with that code. A token already held is checked first
   * and kept when the bridge still takes it, unless `force` is set.
   * Rejects with BridgeError "denied" when the user refused, "expired" when nobody answered
   * in time, "too_many_waiting" when other pairings wait already.
   * @param {{force?: boolean, timeoutMs?: number, onCode?: function(string): void}} [options]
   *   timeoutMs: stop waiting after this long (BridgeError "timeout"); by default as long as
   *   the bridge waits. onCode: called with the request's code
   * @returns {Promise<string>} the token
   */
  async pair({ force = false, timeoutMs = 0, onCode = null } = {}) {
    if (this.#token !== null && !force) {
      try {
        await this.get('Dll_Version');
        return this.#token;
      } catch (error) {
        if (!(error instanceof BridgeError) || error.code !== 'unauthorized') throw error;
      }
    }
    this.#setToken(null);
    const show = (event) => onCode?.(event.detail.code);
    this.addEventListener('pairing', show);
    let answer;
    try {
      answer = await this.#send({ pair: true }, 'pair', timeoutMs);
    } finally {
      this.removeEventListener('pairing', show);
    }
    if (typeof answer.token !== 'string') {
      throw new BridgeError('bad_answer', 'the bridge answered the pairing without a token');
    }
    this.#setToken(answer.token);
    return answer.token;
  }

  /**
   * Asks the bridge for card events: from the answer on, a `card` event for every card placed
   * or removed, stripe swiped, reader pulled or plugged. The bridge watches the reader between
   * calls, never during one. Needs pairing (BridgeError "unauthorized" otherwise).
   * @returns {Promise<{reader: boolean, cards: ?Object<string, boolean>}>} whether the reader
   *   answered and which slots held a card then ({contact, contactless, id})
   */
  async subscribeCards() {
    const answer = await this.#request({ subscribe: 'card' }, 'subscribe');
    return { reader: answer.reader === true, cards: answer.cards ?? null };
  }

  /** No more `card` events; the bridge stops watching once no page asks for them. */
  async unsubscribeCards() {
    await this.#request({ unsubscribe: 'card' }, 'unsubscribe');
  }

  /** Forgets the token (and its stored copy). */
  unpair() {
    this.#setToken(null);
  }

  /**
   * Calls a method of the control. Parameters the method fills (its output buffers) and
   * trailing ones may be left out. Paths of picture methods are the bridge's own: whatever
   * is passed there, the pictures come back in `images`.
   * @param {string} method  such as "c_ICCardPowerOn"
   * @param {...Value} params
   * @returns {Promise<CallResult>}
   */
  async call(method, ...params) {
    const answer = await this.#request({ method, params }, method);
    return {
      result: answer.result ?? null,
      properties: answer.properties ?? {},
      images: answer.images ?? {},
      meaning: answer.meaning ?? null,
      detail: answer.detail ?? null,
    };
  }

  /**
   * Reads a property; "*" gives every property as one object. Card data is there only for a
   * short while after the call of this origin that read it (see the bridge's --data-window);
   * take it from the call's `properties` instead.
   * @param {string} name
   * @returns {Promise<Value | Object<string, Value>>}
   */
  async get(name) {
    const answer = await this.#request({ get: name }, `get ${name}`);
    return name === '*' ? answer.properties : answer.value;
  }

  /**
   * Writes a property.
   * @param {string} name
   * @param {Value} value
   * @returns {Promise<Object<string, Value>>} the properties the write changed
   */
  async put(name, value) {
    const answer = await this.#request({ put: name, value }, `put ${name}`);
    return answer.properties ?? {};
  }

  /** Closes the connection; calls still waiting reject with "closed". */
  close() {
    if (this.#socket) this.#socket.close(1000);
  }

  /** @param {string | null} token */
  #setToken(token) {
    this.#token = token;
    if (!this.#storage) return;
    if (token === null) {
      this.#storage.removeItem(this.#storageKey);
    } else {
      this.#storage.setItem(this.#storageKey, token);
    }
  }

  #open() {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(this.url);
      let opened = false;
      socket.addEventListener('open', () => {
        opened = true;
        this.#socket = socket;
        resolve();
      });
      socket.addEventListener('message', (event) => this.#onMessage(event.data));
      socket.addEventListener('close', (event) => {
        if (!opened) {
          const origin = globalThis.location?.origin ?? '?';
          localNetworkPermission().then((state) => {
            if (state === 'denied' || state === 'prompt') {
              reject(
                new BridgeError(
                  'blocked_by_browser',
                  `The browser blocked the connection to the bridge at ${this.url}: this page ` +
                    `(${origin}) may not reach programs on this computer. Allow it when the ` +
                    'browser asks ("local network access"), or have the administrator allow ' +
                    'the origin (policies LocalNetworkAccessAllowedForUrls, ' +
                    'LoopbackNetworkAllowedForUrls)',
                ),
              );
              return;
            }
            reject(
              new BridgeError(
                'refused',
                `No connection to the bridge at ${this.url}: it is not running on that port, ` +
                  `or it does not allow this page's origin (${origin})`,
              ),
            );
          });
          return;
        }
        this.#socket = null;
        const reason = event.code === 1009 ? 'the message was too large for the bridge' : '';
        for (const [, waiter] of this.#pending) {
          waiter.reject(
            new BridgeError(
              event.code === 1009 ? 'too_large' : 'closed',
              reason || `the connection to the bridge closed (code ${event.code})`,
            ),
          );
        }
        this.#pending.clear();
        this.dispatchEvent(new CustomEvent('close', { detail: { code: event.code } }));
      });
    });
  }

  /**
   * A request that needs the token.
   * @param {object} message
   * @param {string} method
   */
  #request(message, method) {
    if (this.#token === null) {
      return Promise.reject(
        new BridgeError('not_paired', `${method}: pair with the bridge first (pair())`),
      );
    }
    return this.#send({ ...message, token: this.#token }, method, 0);
  }

  /**
   * @param {object} message
   * @param {string} method
   * @param {number} timeoutMs  0: none
   * @returns {Promise<any>} the answer object
   */
  #send(message, method, timeoutMs) {
    if (!this.connected) {
      return Promise.reject(new BridgeError('closed', `${method}: not connected to the bridge`));
    }
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      let timer = 0;
      const done = (settle) => (value) => {
        clearTimeout(timer);
        this.#pending.delete(id);
        settle(value);
      };
      this.#pending.set(id, { resolve: done(resolve), reject: done(reject), method });
      if (timeoutMs > 0) {
        timer = setTimeout(
          () => this.#pending.get(id)?.reject(new BridgeError('timeout', `${method}: no answer`)),
          timeoutMs,
        );
      }
      this.#socket.send(JSON.stringify({ id, ...message }));
    });
  }

  /** @param {string} data */
  #onMessage(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;  // the bridge sends JSON only
    }
    if (message.event === 'card') {
      /** @type {CardEvent} */
      const detail = { action: message.action, slot: message.slot ?? null };
      this.dispatchEvent(new CustomEvent('card', { detail }));
      return;
    }
    const waiter = this.#pending.get(message.id);
    if (!waiter) return;  // an answer to a call that timed out
    if (message.progress === 'pairing') {
      this.dispatchEvent(new CustomEvent('pairing', { detail: { code: String(message.code) } }));
      return;
    }
    if (typeof message.progress === 'string') {
      /** @type {Progress} */
      const detail = { id: message.id, method: waiter.method, state: message.progress };
      if ('position' in message) detail.position = message.position;
      if ('seconds' in message) detail.seconds = message.seconds;
      this.dispatchEvent(new CustomEvent('progress', { detail }));
      return;
    }
    if (message.error) {
      const { code = 'error', message: text = 'the bridge reported an error', ...details } =
        message.error;
      if (code === 'unauthorized') this.#setToken(null);
      waiter.reject(new BridgeError(code, `${waiter.method}: ${text}`, details));
      return;
    }
    waiter.resolve(message);
  }
}
