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

// Sends one job and waits for its end, which may take minutes. Resolves to
// {ok: true, jobId} or {ok: false, status, detail}.
async function sendJob(job) {
  let res;
  try {
    res = await fetch(`${HELPER}/api/download-and-upload`, {
      method: "POST",
      credentials: "include",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(job),
    });
  } catch (error) {
    return { ok: false, status: 0, detail: "helper not running, or not allowed by the browser" };
  }
  const answer = await res.json();
  return res.ok ? { ok: true, jobId: answer.jobId } : { ok: false, status: res.status, detail: answer.detail };
}
