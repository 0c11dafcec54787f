// Talks to the helper on the user's computer. No framework: copy it as it is.
"use strict";

const HELPER = "http://127.0.0.1:58734";

// What the page can know about the helper: {running: true, version} or
// {running: false, reason}. A rejected fetch is the same whether the helper
// is not running or the user has not allowed this site to reach it.
async function checkHelper() {
  try {
    const res = await fetch(`${HELPER}/health`, {
      credentials: "include",
      signal: AbortSignal.timeout(3000),
    });
    const health = await res.json();
    return health.ok ? { running: true, version: health.version } : { running: false, reason: "unexpected answer" };
  } catch (error) {
    const busy = error.name === "TimeoutError";
    return { running: false, reason: busy ? "busy with a job" : "not running, or not allowed by the browser" };
  }
}

// Where a job is: {state: "queued" | "downloading" | "uploading", doneBytes,
// totalBytes (null when unknown)}, or null when the helper has no such job
// (not yet arrived, or already answered). Answered at once, even during a job.
async function jobProgress(jobId) {
  try {
    const res = await fetch(`${HELPER}/api/jobs/${encodeURIComponent(jobId)}`, {
      credentials: "include",
      signal: AbortSignal.timeout(3000),
    });
    return res.ok ? await res.json() : null;
  } catch {
    return null;
  }
}

// Sends one job and waits for its end, which may take minutes. While it runs,
// `onProgress` gets what jobProgress() says, twice a second. Aborting `signal`
// closes the connection, and the helper stops the job. Resolves to
// {ok: true, jobId} or {ok: false, status, detail}; status 0 when there was no
// answer, 409 when the user cancelled it in the helper's window.
async function sendJob(job, { signal, onProgress } = {}) {
  let polling = true;
  const poll = async () => {
    while (polling) {
      const progress = await jobProgress(job.jobId);
      if (polling && progress && onProgress) onProgress(progress);
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  };
  poll();
  try {
    const res = await fetch(`${HELPER}/api/download-and-upload`, {
      method: "POST",
      credentials: "include",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(job),
      signal,
    });
    const answer = await res.json();
    return res.ok ? { ok: true, jobId: answer.jobId } : { ok: false, status: res.status, detail: answer.detail };
  } catch (error) {
    if (error.name === "AbortError") return { ok: false, status: 0, detail: "aborted" };
    return { ok: false, status: 0, detail: "helper not running, or not allowed by the browser" };
  } finally {
    polling = false;
  }
}
