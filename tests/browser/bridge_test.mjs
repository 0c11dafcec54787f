// The bridge window's script in a page of its own making, with a clock the
// test turns: every call is answered once, even one that cannot be made, and
// a page gone for good (no goodbye, no closed window, only silence) does not
// leave its calls running for ever, while a page that is only busy keeps them.
//   node bridge_test.mjs BRIDGE_JS
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [bridgeFile] = process.argv.slice(2);
const SITE = "https://quenlow.example";
const MISSED_PINGS_GONE = 600; // ten minutes of pings, one a second

let failed = 0;
function check(ok, what, detail) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what}${ok ? "" : ` (${JSON.stringify(detail)})`}`);
  if (!ok) failed++;
}

// The bridge as its window runs it: what it tells its opener, its fetches
// (each waits until the test ends it, or until it is aborted), its timer.
function openBridge() {
  const told = [];
  const fetches = [];
  const listeners = {};
  let tick = null;
  const opener = { closed: false, postMessage: (message) => told.push(message) };
  const element = { addEventListener() {}, dataset: {}, style: {}, removeAttribute() {} };
  const window = {
    opener,
    closedByItself: false,
    addEventListener: (type, listener) => { listeners[type] = listener; },
    close() { this.closedByItself = true; },
  };
  const fetch = (path, init) => new Promise((resolve, reject) => {
    const call = { path, init, resolve };
    fetches.push(call);
    init.signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
  });
  const context = vm.createContext({
    window,
    document: { documentElement: { dataset: { origins: JSON.stringify([SITE]) } }, getElementById: () => element },
    setInterval: (fn) => { tick = fn; return 1; },
    fetch,
    AbortController,
    DOMException,
    URL,
    JSON,
    console,
  });
  vm.runInContext(readFileSync(bridgeFile, "utf8"), context, { filename: bridgeFile });
  const send = (data) => listeners.message({ source: opener, origin: SITE, data: { kaldriBridge: 1, ...data } });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { told, fetches, window, opener, send, tick: () => tick(), settle };
}

const answersTo = (bridge, id) => bridge.told.filter((message) => message.id === id);

// Calls that cannot be made are answered once, as any other call.
{
  const bridge = openBridge();
  const loop = { youtubeUrl: "u", uploadUrl: "v", uploadToken: "t", jobId: "loop" };
  loop.self = loop;
  const cases = [
    ["a job that holds a BigInt", { id: 1, op: "job", job: { jobId: 1n } }],
    ["a job that holds itself", { id: 2, op: "job", job: loop }],
    ["a progress id that is no text", { id: 3, op: "progress", jobId: { toString() { throw new Error("no text"); } } }],
  ];
  for (const [what, message] of cases) {
    bridge.send(message);
    const answers = answersTo(bridge, message.id);
    check(answers.length === 1 && answers[0].status === 0 && answers[0].error === "cannot be sent",
      `${what} is answered once, as one that cannot be sent`, answers);
  }
  check(bridge.fetches.length === 0, "... and none reaches the helper", bridge.fetches.length);
}

// A page that answers no ping for good: its job goes on through a busy spell,
// and ends (the helper's call aborted, the page told, the window closed) once
// the silence has lasted ten minutes.
{
  const bridge = openBridge();
  bridge.send({ id: 7, op: "job", job: { youtubeUrl: "u", uploadUrl: "v", uploadToken: "t", jobId: "j" } });
  check(bridge.fetches.length === 1, "the job's call goes to the helper", bridge.fetches.length);
  for (let i = 0; i < 300; i++) bridge.tick();
  bridge.send({ op: "pong" }); // a busy page answers at last
  for (let i = 0; i < MISSED_PINGS_GONE - 1; i++) bridge.tick();
  await bridge.settle();
  check(!bridge.fetches[0].init.signal.aborted && !bridge.window.closedByItself,
    "a page silent for less than ten minutes keeps its job", bridge.fetches[0].init.signal.aborted);
  bridge.tick();
  bridge.tick();
  await bridge.settle();
  check(bridge.fetches[0].init.signal.aborted, "a page silent for ten minutes has its job ended", false);
  check(answersTo(bridge, 7).some((message) => message.error === "aborted"), "... and is told so", answersTo(bridge, 7));
  check(bridge.window.closedByItself, "... and the bridge closes", false);
}

// The opener window closed: its calls end at the next tick.
{
  const bridge = openBridge();
  bridge.send({ id: 1, op: "health" });
  bridge.opener.closed = true;
  bridge.tick();
  await bridge.settle();
  check(bridge.fetches[0].init.signal.aborted && bridge.window.closedByItself,
    "a closed opener ends its calls and the bridge", bridge.window.closedByItself);
}

process.exit(failed ? 1 : 0);
