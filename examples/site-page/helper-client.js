// Talks to the helper on the user's computer. No framework: copy it as it is.
//
// Two paths lead to the helper, and the functions below work the same on
// both. Directly, with fetch, where the browser lets an https page call
// http://127.0.0.1 (Firefox; Chrome once the user allows this site to reach
// apps on the device). Else through the helper's bridge: a small window of the
// helper's own that the page opens on one click, connectHelper(), and talks to
// with postMessage (Safari, which calls the direct path mixed content; Chrome
// when the user has blocked it).
/* exported HELPER_LINK, checkHelper, connectHelper, helperConnection, jobProgress, localNetworkAccess, sendJob, waitForHelper */
"use strict";

const HELPER = "http://127.0.0.1:58734";
// A bridge window of this page's own: a second click of this page reuses it,
// and another page of the site (a tab this one opened, say) gets its own
// rather than reloading this one's, whose jobs would end with it.
const BRIDGE_WINDOW = `kaldri-helper-bridge-${crypto.randomUUID()}`;
const BRIDGE_READY_MS = 8000;
// The helper's own link: opening it starts the helper, or brings the running
// one's window forward, once the browser has asked the user. Put it on
// something the user clicks; browsers refuse it otherwise.
const HELPER_LINK = "kaldri-quenlow-helper://start";
const HELPER_START_MS = 30000;

// Jobs in flight at once, from this page: Chromium opens at most 6
// connections to one host, and a job holds its own for minutes, so the rest
// wait here, in order, and a health check or a progress call always finds a
// connection.
const JOBS_IN_FLIGHT = 4;
const jobTurns = { running: 0, waiting: [] }; // waiting: [{jobId, start}]

let helperPath = null; // "direct" or "bridge", once a call has gone through

// A call that cannot be made as it is: a job body JSON cannot write (a
// BigInt, an object that holds itself), an id that is no text.
class CannotSend extends Error {
  constructor(message) {
    super(message);
    this.name = "CannotSend";
  }
}

// What the helper will read, checked before anything is sent: throws
// CannotSend for what no path can send.
function sendable(op, args) {
  try {
    if (op === "job") JSON.stringify(args.job);
    if (op === "progress") String(args.jobId);
  } catch (error) {
    throw new CannotSend(error.message);
  }
}
let bridge = null; // {window, waiting: Map(id -> {resolve, reject}), nextId}

// The call each operation makes on the direct path.
function directCall(op, args) {
  switch (op) {
    case "health":
      return ["/health", {}];
    case "job":
      return ["/api/download-and-upload", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args.job),
      }];
    case "progress":
      return [`/api/jobs/${encodeURIComponent(args.jobId)}`, {}];
  }
  throw new Error(`unknown operation ${op}`);
}

// One call to the helper by the path in use: resolves to {status, body} as
// the helper answered, or rejects as fetch does: TypeError when the helper
// cannot be reached, and `signal`'s reason when it is aborted.
async function callHelper(op, args, signal) {
  sendable(op, args);
  if (helperPath === "bridge") return callThroughBridge(op, args, signal);
  const [path, init] = directCall(op, args);
  const res = await fetch(`${HELPER}${path}`, { ...init, credentials: "include", signal });
  const body = await res.json().catch(() => null);
  if (!helperPath) helperPath = "direct";
  return { status: res.status, body };
}

function callThroughBridge(op, args, signal) {
  return new Promise((resolve, reject) => {
    if (!bridge || bridge.window.closed) {
      dropBridge();
      reject(new TypeError("the helper's window is closed"));
      return;
    }
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    const id = bridge.nextId++;
    const { window: bridgeWindow, waiting } = bridge;
    waiting.set(id, { resolve, reject });
    try {
      bridgeWindow.postMessage({ kaldriBridge: 1, id, op, ...args }, HELPER);
    } catch (error) {
      // What the browser cannot copy to the window (a function, a symbol).
      waiting.delete(id);
      reject(new CannotSend(error.message));
      return;
    }
    // Aborting ends the helper's call too, so the helper stops the job.
    signal?.addEventListener("abort", () => {
      if (!waiting.delete(id)) return;
      bridgeWindow.postMessage({ kaldriBridge: 1, op: "abort", ref: id }, HELPER);
      reject(signal.reason);
    }, { once: true });
  });
}

function dropBridge() {
  if (!bridge) return;
  for (const { reject } of bridge.waiting.values()) reject(new TypeError("the helper's window closed"));
  bridge = null;
  helperPath = null;
}

window.addEventListener("message", (event) => {
  if (!bridge || event.source !== bridge.window || event.origin !== HELPER) return;
  const message = event.data;
  if (message?.kaldriBridge !== 1) return;
  if (message.ready) {
    bridge.onReady?.();
  } else if (message.ping) {
    bridge.window.postMessage({ kaldriBridge: 1, op: "pong" }, HELPER);
  } else if (message.closed) {
    // While a window of the same name is being reloaded for connectHelper(),
    // its old page's goodbye is not about the new one.
    if (!bridge.onReady) dropBridge();
  } else if (bridge.waiting.has(message.id)) {
    const { resolve, reject } = bridge.waiting.get(message.id);
    bridge.waiting.delete(message.id);
    if (message.status) resolve({ status: message.status, body: message.body });
    else if (message.error === "aborted") reject(new DOMException("aborted", "AbortError"));
    else if (message.error === "cannot be sent") reject(new CannotSend("the bridge cannot send it"));
    else reject(new TypeError(message.error));
  }
});

// Leaving the page ends what the bridge runs for it, and closes it.
window.addEventListener("pagehide", () => {
  bridge?.window.postMessage({ kaldriBridge: 1, op: "bye" }, HELPER);
});

// Whether the browser lets this page call the helper directly without
// asking: "granted"; "prompt", when it would ask the user at the first call
// (make that call from the user's click, with checkHelper()); "denied", when
// only the bridge leads there (connectHelper()); or "unknown" where the
// browser does not say (it lets the call through, or refuses it at once).
// Chrome and Firefox name the permission "loopback-network" (Chrome's
// older name: "local-network-access").
async function localNetworkAccess() {
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      return (await navigator.permissions.query({ name })).state;
    } catch {
      // A name this browser does not know: the next one.
    }
  }
  return "unknown";
}

// "direct", "bridge", or null while no call has gone through.
function helperConnection() {
  return helperPath;
}

// What the page can know about the helper: {running: true, version} or
// {running: false, reason, canConnect, busy}, `reason` a sentence to show as
// it is. A refused call is the same whether the helper is not running or the
// browser does not let this page reach it; with `canConnect`, offer the user
// the click that calls connectHelper().
async function checkHelper() {
  try {
    const { body } = await callHelper("health", {}, AbortSignal.timeout(3000));
    return body?.ok ? { running: true, version: body.version } : { running: false, reason: "the helper's answer was unexpected" };
  } catch (error) {
    if (error.name === "TimeoutError") return { running: false, reason: "the helper is busy with a job", busy: true };
    if (helperPath !== "bridge" && (await answersThisPageOpaquely())) {
      return { running: false, reason: "the helper runs, but does not admit this page's address", refused: true };
    }
    return { running: false, reason: "the helper is not running, or this page cannot reach it", canConnect: !bridge };
  }
}

// Whether something answers on the helper's port, though not to this page:
// a call that reads nothing (no-cors) still resolves when the helper refuses
// the page's origin, and rejects when nothing listens or the browser blocks
// the call. Where the browser blocks both, the two cannot be told apart.
async function answersThisPageOpaquely() {
  try {
    await fetch(`${HELPER}/health`, { mode: "no-cors", credentials: "omit", signal: AbortSignal.timeout(3000) });
    return true;
  } catch {
    return false;
  }
}

// After the user has opened HELPER_LINK: checks the helper every second until
// it answers, for HELPER_START_MS at most. Resolves as checkHelper() does.
async function waitForHelper(patienceMs = HELPER_START_MS) {
  const end = Date.now() + patienceMs;
  for (;;) {
    const state = await checkHelper();
    if (state.running || Date.now() >= end) return state;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

// Opens the helper's bridge window and goes through it from then on. Call it
// straight from a click: pop-up blockers refuse a window opened any other
// way. Resolves as checkHelper() does.
async function connectHelper() {
  if (bridge && !bridge.window.closed && helperPath === "bridge") {
    bridge.window.focus();
    return checkHelper();
  }
  const bridgeWindow = window.open(`${HELPER}/bridge`, BRIDGE_WINDOW, "popup,width=420,height=240");
  if (!bridgeWindow) return { running: false, reason: "the browser blocked the helper's window", canConnect: true };
  dropBridge();
  const opened = { window: bridgeWindow, waiting: new Map(), nextId: 1 };
  bridge = opened;
  const ready = await new Promise((resolve) => {
    const watch = setInterval(() => bridgeWindow.closed && finish("closed"), 100);
    const giveUp = setTimeout(() => finish("silent"), BRIDGE_READY_MS);
    function finish(how) {
      clearInterval(watch);
      clearTimeout(giveUp);
      opened.onReady = null;
      resolve(how);
    }
    opened.onReady = () => finish("ready");
  });
  if (ready !== "ready") {
    if (bridge === opened) bridge = null;
    bridgeWindow.close();
    // A page whose Cross-Origin-Opener-Policy is "same-origin" loses its
    // handle on the window at once: the window cannot answer this page.
    const reason = ready === "closed" ? "the helper's window closed before it could connect" : "the helper is not running";
    return { running: false, reason, canConnect: true };
  }
  helperPath = "bridge";
  // A window that goes without its goodbye (it crashed) must not leave the
  // calls that wait on it waiting for ever.
  const watch = setInterval(() => {
    if (bridge !== opened || opened.window.closed) clearInterval(watch);
    if (bridge === opened && opened.window.closed) dropBridge();
  }, 1000);
  return checkHelper();
}

// Where a job is: {state: "queued" | "preparing" | "downloading" | "uploading",
// doneBytes, totalBytes (null when unknown)}, with `tool` ("yt-dlp", "deno")
// while it is "preparing" (the helper gets the tool it needs, and the bytes
// are that fetch's); or null when the helper has no such job (not yet
// arrived, or already answered). Answered at once, even during a job.
async function jobProgress(jobId) {
  if (jobTurns.waiting.some((turn) => turn.jobId === jobId)) return { state: "queued", doneBytes: 0, totalBytes: null };
  try {
    const { status, body } = await callHelper("progress", { jobId }, AbortSignal.timeout(3000));
    return status === 200 ? body : null;
  } catch {
    return null;
  }
}

// Waits for a job's turn to be sent (JOBS_IN_FLIGHT); rejects with `signal`'s
// reason when it is aborted first.
function jobTurn(jobId, signal) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const turn = { jobId, start: resolve };
    jobTurns.waiting.push(turn);
    signal?.addEventListener("abort", () => {
      const at = jobTurns.waiting.indexOf(turn);
      if (at < 0) return;
      jobTurns.waiting.splice(at, 1);
      reject(signal.reason);
    }, { once: true });
    nextJobTurns();
  });
}

function nextJobTurns() {
  while (jobTurns.running < JOBS_IN_FLIGHT && jobTurns.waiting.length > 0) {
    jobTurns.running += 1;
    jobTurns.waiting.shift().start();
  }
}

// Sends one job and waits for its end, which may take minutes. While it runs,
// `onProgress` gets what jobProgress() says, twice a second. Aborting `signal`
// closes the connection, and the helper stops the job. Past JOBS_IN_FLIGHT
// jobs of this page, it waits its turn here, "queued". Resolves to
// {ok: true, jobId} or {ok: false, status, detail, reason}; status 0 (and no
// reason) when there was no answer, or when the job cannot be sent at all
// ("the job cannot be sent: ..."), 409 when the user cancelled it in the
// helper's window. `reason` is one of the documented set (docs/api.md).
async function sendJob(job, { signal, onProgress } = {}) {
  try {
    sendable("job", { job });
  } catch (error) {
    return { ok: false, status: 0, detail: `the job cannot be sent: ${error.message}` };
  }
  let polling = true;
  // The helper knows the job only once it has arrived: no call before it is
  // sent (a 404 the console would show as an error), and the first half a
  // second after; while it waits its turn here, it reads "queued".
  const poll = async () => {
    while (polling) {
      const progress = sent ? await jobProgress(job.jobId) : { state: "queued", doneBytes: 0, totalBytes: null };
      if (polling && progress && onProgress) onProgress(progress);
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  };
  let sent = false;
  poll();
  try {
    await jobTurn(job.jobId, signal);
    sent = true;
    const { status, body } = await callHelper("job", { job }, signal);
    return status === 200
      ? { ok: true, jobId: body.jobId }
      : { ok: false, status, detail: body?.detail, reason: body?.reason };
  } catch (error) {
    if (error.name === "AbortError") return { ok: false, status: 0, detail: "aborted" };
    if (error.name === "CannotSend") return { ok: false, status: 0, detail: `the job cannot be sent: ${error.message}` };
    return { ok: false, status: 0, detail: "helper not running, or not reachable from this page" };
  } finally {
    polling = false;
    if (sent) {
      jobTurns.running -= 1;
      nextJobTurns();
    }
  }
}
