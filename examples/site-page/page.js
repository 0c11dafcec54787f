// The example page: shows whether the helper runs, and sends the form as a job.
"use strict";

const helperState = document.getElementById("helper");
const answer = document.getElementById("answer");

async function showHelper() {
  helperState.textContent = "checking...";
  const state = await checkHelper();
  helperState.className = state.running ? "ok" : "down";
  helperState.textContent = state.running ? `running, version ${state.version}` : `helper not running (${state.reason})`;
}

document.getElementById("recheck").addEventListener("click", showHelper);

document.getElementById("job").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = event.target;
  answer.textContent = "working... (this can take a few minutes)";
  const result = await sendJob({
    youtubeUrl: form.youtubeUrl.value,
    uploadUrl: form.uploadUrl.value,
    uploadToken: form.uploadToken.value,
    jobId: crypto.randomUUID(),
  });
  answer.textContent = result.ok ? `done: job ${result.jobId} uploaded` : `failed (${result.status}): ${result.detail}`;
});

showHelper();
