// The helper's bridge: a small window of the helper's own origin that the
// site's page opens on a click, for browsers that will not let an https page
// call the helper (Safari calls it mixed content; Chrome when the user has
// blocked the site from this device). It relays the page's four operations as
// same-origin calls and answers with the status and JSON the page would have
// read itself. Only the page that opened it is heard, and only from one of
// the origins the helper serves.
"use strict";

const ORIGINS = JSON.parse(document.documentElement.dataset.origins);
const HEARTBEAT_MS = 1000;
// Pings the opener may leave unanswered before the bridge says that the page
// does not answer. It goes on all the same: a page busy with a dialog or a
// long script answers later. A page that closed or left says goodbye, or its
// window closes; one that went without either (it crashed, or navigated while
// its goodbye was lost) answers no ping again, and past this many its calls
// end and the bridge closes: ten minutes, which no page that is still there
// stays silent for.
const MISSED_PINGS_SHOWN = 3;
const MISSED_PINGS_GONE = 600;

// The browser refuses a window's fetches past some hundreds at once, and the
// helper serves one request at a time anyway: at most so many calls of a
// lane are in flight, and the rest wait their turn, in order. Jobs, which
// are held for minutes, have a lane of their own, and take at most 4 of the
// 6 connections Chromium opens to one host, so that health checks and
// progress always find one.
const IN_FLIGHT = { job: 4, quick: 2 };
// Past this many waiting in a lane, a call is answered "busy" at once.
const WAITING_PER_LANE = 10000;
const lanes = {
  job: { running: 0, waiting: [], inFlight: IN_FLIGHT.job },
  quick: { running: 0, waiting: [], inFlight: IN_FLIGHT.quick },
};

const calls = new Map(); // a request's id -> the AbortController of its call, waiting or in flight
let site = null; // the opener's origin, fixed by its first message
let unansweredPings = 0;
let jobsInFlight = 0;

const dot = document.getElementById("dot");
const siteText = document.getElementById("site");
const jobText = document.getElementById("job");
const progressBar = document.getElementById("progress");

function tell(message) {
  window.opener?.postMessage({ kaldriBridge: 1, ...message }, site);
}

// The same call the page would make, and its answer as the page would read it.
function callFor(message) {
  switch (message.op) {
    case "health":
      return ["/health", {}];
    case "job":
      return ["/api/download-and-upload", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(message.job),
      }];
    case "progress":
      return [`/api/jobs/${encodeURIComponent(String(message.jobId))}`, {}];
    default:
      return null;
  }
}

// Takes a call in its lane's turn; an abort while it waits answers at once.
// Every call is answered once, one that cannot be made too.
function enqueue(message) {
  let call;
  try {
    call = callFor(message);
  } catch {
    // A body JSON cannot write (a BigInt, a loop) or an id that is no text.
    tell({ id: message.id, status: 0, error: "cannot be sent" });
    return;
  }
  if (!call || calls.has(message.id)) {
    tell({ id: message.id, status: 0, error: call ? "duplicate id" : "unknown operation" });
    return;
  }
  const lane = message.op === "job" ? lanes.job : lanes.quick;
  if (lane.waiting.length >= WAITING_PER_LANE) {
    tell({ id: message.id, status: 0, error: "busy" });
    return;
  }
  const controller = new AbortController();
  const entry = { message, call, controller };
  calls.set(message.id, controller);
  lane.waiting.push(entry);
  if (message.op === "job") showJobStart();
  controller.signal.addEventListener("abort", () => {
    const at = lane.waiting.indexOf(entry);
    if (at < 0) return; // in flight: its fetch ends with the abort
    lane.waiting.splice(at, 1);
    calls.delete(message.id);
    if (message.op === "job") showJobEnd(0);
    tell({ id: message.id, status: 0, error: "aborted" });
  }, { once: true });
  startWaiting(lane);
}

function startWaiting(lane) {
  while (lane.running < lane.inFlight && lane.waiting.length > 0) {
    const entry = lane.waiting.shift();
    lane.running += 1;
    relay(entry).finally(() => {
      lane.running -= 1;
      startWaiting(lane);
    });
  }
}

async function relay({ message, call: [path, init], controller }) {
  try {
    const res = await fetch(path, { ...init, signal: controller.signal });
    const text = await res.text();
    let body = null;
    try { body = JSON.parse(text); } catch { /* the helper answers JSON; anything else reads as null */ }
    if (message.op === "progress" && res.ok) showProgress(body);
    if (message.op === "job") showJobEnd(res.status);
    tell({ id: message.id, status: res.status, body });
  } catch (error) {
    if (message.op === "job") showJobEnd(0);
    tell({ id: message.id, status: 0, error: error.name === "AbortError" ? "aborted" : "unreachable" });
  } finally {
    calls.delete(message.id);
  }
}

function closeDown() {
  for (const controller of [...calls.values()]) controller.abort();
  calls.clear();
  dot.className = "dot closed";
  siteText.textContent = "The site's page has gone";
  window.close();
}

window.addEventListener("message", (event) => {
  if (!window.opener || event.source !== window.opener || !ORIGINS.includes(event.origin)) return;
  if (site !== null && event.origin !== site) return;
  const message = event.data;
  if (message === null || typeof message !== "object" || message.kaldriBridge !== 1) return;
  if (site === null) {
    site = event.origin;
    dot.className = "dot connected";
    siteText.textContent = `Connected to ${new URL(site).host}`;
  }
  switch (message.op) {
    case "pong":
      unansweredPings = 0;
      siteText.textContent = `Connected to ${new URL(site).host}`;
      return;
    case "bye":
      closeDown();
      return;
    case "abort":
      calls.get(message.ref)?.abort();
      return;
    default:
      enqueue(message);
  }
});

setInterval(() => {
  if (!window.opener || window.opener.closed) return closeDown();
  if (site === null) return;
  if (unansweredPings >= MISSED_PINGS_GONE) return closeDown();
  if (unansweredPings >= MISSED_PINGS_SHOWN) siteText.textContent = "The site's page does not answer; its jobs go on";
  unansweredPings += 1;
  tell({ ping: true });
}, HEARTBEAT_MS);

window.addEventListener("pagehide", () => {
  for (const controller of [...calls.values()]) controller.abort();
  if (site !== null) tell({ closed: true });
});

// Whichever of the helper's origins opened us hears that we are ready; a
// message for another origin is dropped by the browser.
for (const origin of ORIGINS) window.opener?.postMessage({ kaldriBridge: 1, ready: true }, origin);

function megabytes(bytes) {
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

function showJobs() {
  jobText.textContent = jobsInFlight > 1 ? `A job runs, ${jobsInFlight - 1} waiting` : "A job runs";
}

function showJobStart() {
  jobsInFlight += 1;
  showJobs();
}

function showProgress(progress) {
  if (typeof progress?.state !== "string" || typeof progress.doneBytes !== "number") return;
  const { state, doneBytes, totalBytes, tool } = progress;
  if (state === "preparing") {
    const name = tool === "deno" ? "Deno" : "yt-dlp";
    jobText.textContent = `The helper is getting ${name}` +
      (totalBytes ? `, ${Math.min(100, Math.floor((doneBytes * 100) / totalBytes))} %` : "...");
  } else {
    jobText.textContent = `${state[0].toUpperCase()}${state.slice(1)}: ${megabytes(doneBytes)}` +
      (totalBytes ? ` of ${megabytes(totalBytes)}` : "");
  }
  progressBar.hidden = false;
  if (totalBytes) progressBar.value = Math.min(100, Math.floor((doneBytes * 100) / totalBytes));
  else progressBar.removeAttribute("value");
}

function showJobEnd(status) {
  jobsInFlight -= 1;
  if (jobsInFlight > 0) return showJobs();
  progressBar.hidden = true;
  if (status === 200) jobText.textContent = "Last job: uploaded";
  else jobText.textContent = status === 0 ? "Last job: stopped" : "Last job: failed (the site's page says why)";
}
