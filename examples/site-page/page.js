// The example page: shows whether the helper runs and how the page reaches
// it, and sends the form as a job.
"use strict";

const helperState = document.getElementById("helper");
const connectButton = document.getElementById("connect");
const pathState = document.getElementById("path");
const answer = document.getElementById("answer");
const progressBar = document.getElementById("progress");
const abortButton = document.getElementById("abort");
let running = null; // the AbortController of the job on its way

const PATHS = { direct: "direct", bridge: "through the helper's window" };

function showState(state) {
  helperState.className = state.running ? "ok" : "down";
  helperState.textContent = state.running ? `running, version ${state.version}` : `helper not running (${state.reason})`;
  connectButton.hidden = !state.canConnect;
  pathState.textContent = PATHS[helperConnection()] ?? "none yet";
}

async function showHelper() {
  helperState.textContent = "checking...";
  showState(await checkHelper());
}

document.getElementById("recheck").addEventListener("click", showHelper);
// The bridge window opens only from the click itself.
connectButton.addEventListener("click", async () => {
  helperState.textContent = "connecting...";
  showState(await connectHelper());
});

// The bar shows the share of the current phase when its size is known, and
// moves without a value (indeterminate) when it is not.
function showProgress({ state, doneBytes, totalBytes }) {
  if (totalBytes) {
    progressBar.value = Math.min(100, Math.floor((doneBytes * 100) / totalBytes));
  } else {
    progressBar.removeAttribute("value");
  }
  answer.textContent = `${state}... ${doneBytes} bytes${totalBytes ? ` of ${totalBytes}` : ""}`;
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
  answer.textContent = result.ok ? `done: job ${result.jobId} uploaded` : `failed (${result.status}): ${result.detail}`;
});

showHelper();
