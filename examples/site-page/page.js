// The example page: shows whether the helper runs and how the page reaches
// it, and sends the form as a job.
/* global HELPER_LINK, checkHelper, connectHelper, helperConnection, localNetworkAccess, sendJob, waitForHelper */
"use strict";

const helperState = document.getElementById("helper");
const connectButton = document.getElementById("connect");
const startLink = document.getElementById("start");
const pathState = document.getElementById("path");
const answer = document.getElementById("answer");
const progressBar = document.getElementById("progress");
const abortButton = document.getElementById("abort");
let running = null; // the AbortController of the job on its way
// What "Connect to the helper" does: "direct", the first call, from the
// user's click, where the browser asks before it lets the page reach the
// helper; else "bridge", the helper's window.
let connectBy = "bridge";

const PATHS = { direct: "direct", bridge: "through the helper's window" };

function showState(state) {
  helperState.className = state.running ? "ok" : "down";
  // One text for the state, in the user's words.
  helperState.textContent = state.running ? `running, version ${state.version}` : state.reason;
  connectButton.hidden = !state.canConnect;
  connectBy = state.connectBy ?? "bridge";
  // Neither path reaches it: it may not be running at all. Not before the
  // first call either.
  startLink.hidden = state.running || state.busy === true || state.refused === true || state.unasked === true;
  pathState.textContent = PATHS[helperConnection()] ?? "none yet";
}

async function showHelper() {
  helperState.textContent = "checking...";
  showState(await checkHelper());
}

// The browser is asked only when it must be: a page that may call the
// helper calls it at once; one the browser would ask the user about waits
// for the user's click; one it refuses goes through the helper's window.
async function firstLook() {
  const access = await localNetworkAccess();
  if (access === "prompt") {
    showState({ running: false, reason: "not checked yet: the browser asks before this page may reach the helper",
      canConnect: true, connectBy: "direct", unasked: true });
  } else if (access === "denied") {
    showState({ running: false, reason: "this browser does not let the page reach the helper directly", canConnect: true });
  } else {
    await showHelper();
  }
}

document.getElementById("recheck").addEventListener("click", showHelper);
// The click opens the link itself; the page stays, and waits for the helper.
startLink.href = HELPER_LINK;
startLink.addEventListener("click", async () => {
  helperState.textContent = "starting...";
  showState(await waitForHelper());
});
// The browser's question, or the bridge window, comes only from the click itself.
connectButton.addEventListener("click", async () => {
  helperState.textContent = "connecting...";
  showState(await (connectBy === "direct" ? checkHelper() : connectHelper()));
});

// What to tell the user for each reason a job can fail, and what may help.
const REASONS = {
  bot_check: "YouTube asks to confirm that this is not a bot: try again later, or from another network.",
  sign_in_required: "This video needs a YouTube account (age-restricted, members only or private); signing in is not supported.",
  unavailable: "This video cannot be watched from here now (removed, blocked in this country, or not live yet).",
  rate_limited: "YouTube asks to slow down: try again in an hour or so.",
  downloader_outdated: "YouTube changed and the helper's yt-dlp cannot follow yet; it gets fixes by itself: try again in a few hours.",
  no_downloader: "The helper is still getting its tools: check the internet connection and try again.",
  not_a_video: "No video was found at this address: check the address.",
  network: "The video's site could not be reached: check the internet connection.",
  download_failed: "The download failed.",
  no_audio: "This video has no audio the helper can use.",
  upload_failed: "The upload to the service failed: try again.",
  upload_rejected: "The service refused the upload.",
  too_many_jobs: "The helper has too many jobs waiting: try again once some have finished.",
  cancelled: "The job was cancelled in the helper.",
  internal: "Something went wrong in the helper: please report it.",
};

const TOOLS = { "yt-dlp": "yt-dlp", deno: "Deno" };

// The bar shows the share of the current phase when its size is known, and
// moves without a value (indeterminate) when it is not.
function showProgress({ state, doneBytes, totalBytes, tool }) {
  const percent = totalBytes ? Math.min(100, Math.floor((doneBytes * 100) / totalBytes)) : null;
  if (percent !== null) {
    progressBar.value = percent;
  } else {
    progressBar.removeAttribute("value");
  }
  if (state === "preparing") {
    const name = TOOLS[tool] ?? "its tools";
    answer.textContent = `The helper is getting ${name}${percent !== null ? `, ${percent} %` : "..."}`;
    return;
  }
  const phase = `${state[0].toUpperCase()}${state.slice(1)}`;
  answer.textContent = `${phase}: ${megabytes(doneBytes)}${totalBytes ? ` of ${megabytes(totalBytes)}` : ""}` +
    (percent !== null ? ` (${percent} %)` : "");
}

function megabytes(bytes) {
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

// The user reads the reason's sentence; the status and the detail (yt-dlp's
// or a server's own words, with advice meant for others) are for the site's
// developer, in the console.
function failureText({ status, detail, reason }) {
  console.info(`job failed: status ${status}, reason ${reason ?? "none"}: ${detail}`);
  if (REASONS[reason]) return `failed: ${REASONS[reason]}`;
  if (detail === "aborted") return "stopped";
  return status === 0 ? "failed: the helper did not answer" : "failed: the helper gave no reason";
}

abortButton.addEventListener("click", () => running?.abort());

document.getElementById("job").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = event.target;
  running = new AbortController();
  abortButton.disabled = false;
  progressBar.value = 0;
  answer.textContent = "working... (this can take a few minutes)";
  const result = await sendJob(
    {
      youtubeUrl: form.youtubeUrl.value,
      uploadUrl: form.uploadUrl.value,
      uploadToken: form.uploadToken.value,
      jobId: crypto.randomUUID(),
    },
    { signal: running.signal, onProgress: showProgress },
  );
  running = null;
  abortButton.disabled = true;
  if (result.ok) progressBar.value = 100;
  answer.textContent = result.ok ? `done: job ${result.jobId} uploaded` : failureText(result);
});

firstLook();
