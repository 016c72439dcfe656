// The demo page: connect and pair, then an ID card, a bank card and a stripe read. Each step is
// written as an integrator would start: call the method, check the reader's Result code,
// then take the properties it filled from its answer (the bridge keeps a card's data only
// briefly, and for this page only).
import { BridgeError, MireqBridge, imageUrl } from '../mireq-client.js';

const kTimeoutSeconds = 5;  // card reads wait this long for a card
const kStripeSeconds = 10;
// Record letters of the bank card read: PAN, name, track 2, expiry, PAN sequence, e-cash
// balance, selection status.
const kPbocLetters = 'ABEIJGU';
const kPbocNames = {
  A: 'PAN',
  B: 'Cardholder name',
  C: 'Cardholder ID type',
  D: 'Cardholder ID number',
  E: 'Track 2 equivalent data',
  F: 'Track 1 discretionary data',
  G: 'E-cash balance',
  H: 'E-cash balance limit',
  I: 'Expiry date (YYMMDD)',
  J: 'PAN sequence number',
  K: 'E-cash single transaction limit',
  L: 'E-cash reset threshold',
  U: 'Selection status (SW1 SW2)',
};

/** @type {MireqBridge | null} */
let bridge = null;

const $ = (selector, root = document) => root.querySelector(selector);

function log(text, kind = 'info') {
  const item = document.createElement('li');
  item.className = kind;
  item.textContent = `${new Date().toLocaleTimeString([], { hour12: false })}  ${text}`;
  $('#log').prepend(item);
}

function showError(section, text) {
  const box = $('.error', section);
  box.textContent = text;
  box.hidden = !text;
}

function sentence(text) {
  return /[.?!]$/.test(text) ? text : `${text}.`;
}

function describe(error) {
  if (error instanceof BridgeError) {
    const hints = {
      refused: `Start it with --allow-origin ${location.origin}.`,
      blocked_by_browser: 'Allow this page to reach devices on this computer in the ' +
        'browser\'s site settings, then connect again.',
      denied: 'The pairing was refused at the bridge.',
      expired: 'Nobody approved the pairing at the bridge in time.',
      busy: 'The reader is busy with other calls; try again shortly.',
      not_paired: 'Connect and pair first.',
      unauthorized: 'The bridge no longer accepts this page\'s token: pair again.',
      closed: 'The connection to the bridge was lost: connect again.',
    };
    const hint = hints[error.code];
    return `${sentence(error.message)} ${hint ?? ''} [${error.code}]`.replace('  ', ' ');
  }
  return sentence(String(error?.message ?? error));
}

// A Result code other than 0 is the reader's answer, not a failure of the bridge.
class ReaderResult extends Error {
  constructor(method, code) {
    super(`${method}: the reader answered ${code} (a Result code of the module; 0 is done)`);
    this.code = code;
  }
}

async function call(method, ...params) {
  const reply = await bridge.call(method, ...params);
  log(`${method}(${params.map((p) => JSON.stringify(p)).join(', ')}) = ${reply.result}`);
  if (reply.result !== 0) throw new ReaderResult(method, reply.result);
  return reply;
}

function setPaired(paired) {
  for (const button of document.querySelectorAll('[data-needs-pairing]')) {
    button.disabled = !paired;
  }
  $('#disconnect').disabled = bridge === null;
  $('#connect').disabled = paired;
}

// Runs one section's action: its button is disabled, its progress and errors are shown.
async function run(section, action) {
  const button = $('button', section);
  const progress = $('.progress', section);
  showError(section, '');
  button.disabled = true;
  section.setAttribute('aria-busy', 'true');
  progress.textContent = 'Working…';
  try {
    await action();
    progress.textContent = '';
  } catch (error) {
    progress.textContent = '';
    showError(section, describe(error));
    log(describe(error), 'error');
  } finally {
    section.removeAttribute('aria-busy');
    button.disabled = !bridge?.paired;
  }
}

function onProgress(event) {
  const { method, state, position, seconds } = event.detail;
  const text = state === 'queued' ? `${method}: waiting for the reader (place ${position})`
    : state === 'waiting' ? `${method}: waiting for a card… ${seconds} s`
    : `${method}: running`;
  for (const section of document.querySelectorAll('section[aria-busy="true"]')) {
    $('.progress', section).textContent = text;
  }
}

async function connect(event) {
  event.preventDefault();
  const section = $('#connection');
  const status = $('#connection-status');
  showError(section, '');
  $('#connect').disabled = true;
  try {
    const port = Number($('#port').value);
    status.textContent = `Connecting to the bridge on port ${port}…`;
    bridge = await MireqBridge.connect({ port, storage: sessionStorage });
    bridge.addEventListener('progress', onProgress);
    bridge.addEventListener('close', () => {
      status.textContent = 'Disconnected.';
      bridge = null;
      setPaired(false);
    });
    log(`connected to ${bridge.url}`);
    await bridge.pair({
      onCode: (code) => {
        status.textContent = `Waiting for approval at the bridge: the code is ${code}. Answer ` +
          'its prompt if it shows this code, or run ' +
          `mireq-bridge --approve ${location.origin} --code ${code}`;
      },
    });
    status.textContent = `Connected and paired (port ${port}).`;
    log('paired');
    setPaired(true);
  } catch (error) {
    status.textContent = 'Not connected.';
    showError(section, describe(error));
    log(describe(error), 'error');
    bridge?.close();
    bridge = null;
    setPaired(false);
  }
}

function showImage(img, base64) {
  img.closest('figure').hidden = !base64;
  if (base64) {
    img.src = imageUrl(base64);
  } else {
    img.removeAttribute('src');
  }
}

async function readIdCard() {
  const section = $('#idcard');
  for (const dd of document.querySelectorAll('#id-fields dd')) dd.textContent = '';
  for (const id of ['head-image', 'front-image', 'back-image']) showImage($(`#${id}`), '');
  // Photo type 2: JPEG pictures. The folder is the bridge's own: pass "".
  const { properties: card, images } = await call('c_GetIdCardInfo', kTimeoutSeconds, 1, 2, '');
  for (const dd of document.querySelectorAll('#id-fields dd')) {
    const name = dd.dataset.field;
    dd.textContent =
      name === 'validity' ? `${card.validStart ?? ''} – ${card.validEnd ?? ''}` : card[name] ?? '';
  }
  showImage($('#head-image'), images.head);
  showImage($('#front-image'), images.front);
  showImage($('#back-image'), images.back);
  section.dataset.read = 'done';
}

// Fields of the card information: a letter, a 3-digit length, the value. Lengths count the
// reader's GBK bytes: two for each character outside ASCII.
function parseCardInfo(text) {
  const fields = [];
  let at = 0;
  while (at < text.length) {
    const head = /^([A-Z])(\d{3})/.exec(text.slice(at, at + 4));
    if (!head) return null;
    let bytes = Number(head[2]);
    let end = at + 4;
    while (bytes > 0 && end < text.length) {
      bytes -= text.codePointAt(end) < 0x80 ? 1 : 2;
      end += text.codePointAt(end) > 0xffff ? 2 : 1;
    }
    if (bytes !== 0) return null;
    fields.push([head[1], text.slice(at + 4, end)]);
    at = end;
  }
  return fields;
}

async function readBankCard() {
  const section = $('#pboc');
  const table = $('#pboc-fields');
  const body = $('tbody', table);
  body.replaceChildren();
  table.hidden = true;
  await call('c_ICCardPowerOn', 0, kTimeoutSeconds);  // 0: the contact slot
  try {
    const { properties } = await call('c_ICCardReadInfo', 0, kTimeoutSeconds, kPbocLetters);
    const info = String(properties.IC_CardInfo ?? '');
    const fields = parseCardInfo(info) ?? [['', info]];
    for (const [letter, value] of fields) {
      const row = body.insertRow();
      row.insertCell().textContent = kPbocNames[letter] ?? letter;
      row.insertCell().textContent = value;
    }
    table.hidden = false;
    section.dataset.read = 'done';
  } finally {
    await bridge.call('c_ICCardPowerOff').catch(() => {});
  }
}

async function readStripe() {
  const section = $('#stripe');
  for (const dd of document.querySelectorAll('#stripe-fields dd')) dd.textContent = '';
  // 23: tracks 2 and 3.
  const { properties: tracks } = await call('c_MagStripeReadInfo', 23, 0, '', '', kStripeSeconds);
  for (const dd of document.querySelectorAll('#stripe-fields dd')) {
    dd.textContent = tracks[dd.dataset.field] || '(empty)';
  }
  section.dataset.read = 'done';
}

$('#origin').textContent = location.origin;
$('#connect-form').addEventListener('submit', connect);
$('#disconnect').addEventListener('click', () => bridge?.close());
$('#read-id').addEventListener('click', () => run($('#idcard'), readIdCard));
$('#read-pboc').addEventListener('click', () => run($('#pboc'), readBankCard));
$('#read-stripe').addEventListener('click', () => run($('#stripe'), readStripe));
