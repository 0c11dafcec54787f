// The site's page in a real browser against the real helper: the system's
// headless Chromium loads the example page over https from an allowed origin
// (a name mapped to loopback, a certificate made here) and talks to the
// helper on its port, with a stand-in yt-dlp and an upload receiver on
// loopback. A page from a foreign origin must get nothing.
//
// usage: node browser_test.mjs HELPER_BINARY EXAMPLE_PAGE_DIR
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, mkdirSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import puppeteer from "puppeteer-core";

const [helperBinary, pageDir] = process.argv.slice(2);
const HELPER = "http://127.0.0.1:58734";
const SITE = "quenlow.example";
const FOREIGN = "foreign.example";
const work = mkdtempSync(join(tmpdir(), "kaldri-browser-"));
const cleanups = [() => rmSync(work, { recursive: true, force: true })];
let failures = 0;

function check(ok, what, seen) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok ? "" : `: got ${JSON.stringify(seen)}`}`);
  if (!ok) failures += 1;
}

async function portIsFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer().once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  cleanups.push(() => server.close());
  return server.address().port;
}

// A certificate for both names, made now and trusted by its key's hash only.
function makeCertificate() {
  const key = join(work, "key.pem");
  const cert = join(work, "cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
    "-days", "1", "-subj", `/CN=${SITE}`, "-addext", `subjectAltName=DNS:${SITE},DNS:${FOREIGN}`], { stdio: "ignore" });
  const publicKey = execFileSync("openssl", ["x509", "-in", cert, "-noout", "-pubkey"]);
  const der = execFileSync("openssl", ["pkey", "-pubin", "-outform", "der"], { input: publicKey });
  return { key: readFileSync(key), cert: readFileSync(cert), spki: createHash("sha256").update(der).digest("base64") };
}

// yt-dlp's stand-in: writes a small file where the job asks, or fails as
// yt-dlp does for a missing page, or downloads slowly, printing progress
// through the template it is given, with a child of its own; each run
// leaves a mark.
function makeStandInYtDlp() {
  const bin = join(work, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "yt-dlp"), `#!/bin/sh
[ "$1" = --version ] && { echo 2026.12.01; exit 0; }
echo run >> "${join(work, "runs")}"
for last; do :; done
while [ $# -gt 0 ]; do
  [ "$1" = -o ] && out=$2
  [ "$1" = --progress-template ] && template=$2
  shift
done
case "$last" in
  *missing*) echo "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found" >&2; exit 1 ;;
  *slow*)
    sleep 300 &
    echo $! > "${join(work, "grandchild.pid")}"
    i=1
    while [ $i -le 600 ]; do
      printf '%s\n' "\${template#download:}" | sed -e "s/%(progress.status)s/downloading/" \
        -e "s/%(progress.downloaded_bytes)s/$((i * 1000))/" -e "s/%(progress.total_bytes)s/600000/" \
        -e "s/%(progress.total_bytes_estimate)s/NA/"
      i=$((i + 1))
      sleep 0.1
    done
    wait ;;
esac
printf 'audio from the stand-in' > "\${out%/*}/audio.m4a"
`);
  chmodSync(join(bin, "yt-dlp"), 0o755);
  return bin;
}

// Running, and not a zombie that nobody has reaped yet.
function alive(pid) {
  try { process.kill(pid, 0); } catch { return false; }
  try { return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8")); } catch { return true; }
}

async function until(ready, patience) {
  const deadline = Date.now() + patience;
  while (!(await ready()) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
  return ready();
}

const runsOfYtDlp = () => (existsSync(join(work, "runs")) ? readFileSync(join(work, "runs"), "utf8").split("\n").length - 1 : 0);

async function main() {
  if (!(await portIsFree(58734))) throw new Error("port 58734 is taken before the test starts");

  const uploads = [];
  const receiverPort = await listen(http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      uploads.push({ token: req.headers["x-upload-token"], origin: req.headers.origin, body: Buffer.concat(chunks).toString() });
      res.end("ok");
    });
  }));

  const { key, cert, spki } = makeCertificate();
  const types = { ".html": "text/html", ".js": "text/javascript" };
  const pagePort = await listen(https.createServer({ key, cert }, (req, res) => {
    if (!req.headers.host.startsWith(SITE)) return res.end("<!doctype html><title>foreign</title>");
    const name = req.url === "/" ? "index.html" : req.url.slice(1);
    if (!/^[\w.-]+$/.test(name) || !existsSync(join(pageDir, name))) return res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": types[extname(name)] ?? "text/plain" }).end(readFileSync(join(pageDir, name)));
  }));

  const runtime = mkdtempSync(join(work, "runtime-"));
  const helper = spawn(helperBinary, [], {
    env: { ...process.env, PATH: `${makeStandInYtDlp()}:${process.env.PATH}`, QT_QPA_PLATFORM: "offscreen",
           XDG_RUNTIME_DIR: runtime, TMPDIR: work,
           // Its own data folder, and its release checks go to a dead port on
           // loopback: nothing leaves this machine.
           XDG_DATA_HOME: join(work, "data"), https_proxy: "http://127.0.0.1:9" },
    stdio: "ignore",
  });
  cleanups.push(() => helper.kill("SIGTERM"));
  const version = await waitForHealth(helper);

  const chromium = process.env.CHROMIUM ??
    (process.platform === "darwin" ? "/Applications/Chromium.app/Contents/MacOS/Chromium" : "/usr/bin/chromium");
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: [
        `--host-resolver-rules=MAP ${SITE} 127.0.0.1:${pagePort}, MAP ${FOREIGN} 127.0.0.1:${pagePort}`,
        `--ignore-certificate-errors-spki-list=${spki}`,
        // The pages' address counts as public, so calls to the helper are
        // what they are for a user: from a public site to this device.
        `--ip-address-space-overrides=127.0.0.1:${pagePort}=public`,
        "--no-sandbox", "--disable-gpu", "--no-first-run",
      ],
    });
  } catch (error) {
    throw new Error(`the browser (${chromium}) cannot start: ${error.message}`);
  }
  cleanups.unshift(() => browser.close());
  // A headless browser cannot ask the user; grant what a user would allow.
  const devtools = await browser.target().createCDPSession();
  for (const origin of [`https://${SITE}`, `https://${FOREIGN}`]) {
    await devtools.send("Browser.grantPermissions", { origin, permissions: ["loopbackNetwork"] });
  }

  const page = await browser.newPage();
  await page.goto(`https://${SITE}/`);
  await page.waitForFunction(() => !document.getElementById("helper").textContent.startsWith("checking"));
  const state = await page.$eval("#helper", (e) => e.textContent);
  check(state === `running, version ${version}`, "the page reads /health with credentials", state);

  const start = async (youtubeUrl) => {
    await page.evaluate(() => { document.getElementById("answer").textContent = ""; });
    await page.$eval("#youtubeUrl", (e, v) => { e.value = v; }, youtubeUrl);
    await page.$eval("#uploadUrl", (e, v) => { e.value = v; }, `http://127.0.0.1:${receiverPort}/upload`);
    await page.$eval("#uploadToken", (e) => { e.value = "token-from-the-site"; });
    await page.click("#send");
  };
  const send = async (youtubeUrl) => {
    await start(youtubeUrl);
    await page.waitForFunction(() => /^(done|failed)/.test(document.getElementById("answer").textContent), { timeout: 30000 });
    return page.$eval("#answer", (e) => e.textContent);
  };
  const done = await send("https://media.example/watch?v=ok");
  check(/^done: job [0-9a-f-]{36} uploaded$/.test(done), "a job goes through the preflight and reads {ok: true, jobId}", done);
  const upload = uploads.at(-1) ?? {};
  check(upload.token === "token-from-the-site" && upload.body.includes("audio from the stand-in"),
    "the upload carries the file and the token", upload);
  const failed = await send("https://media.example/missing");
  check(failed === "failed (500): Download failed: ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found",
    "a failed download's detail reaches the page", failed);

  // A slow job: the bar moves with the helper's progress, and Abort ends
  // the downloader with its children, and the helper serves the next job.
  await start("https://media.example/watch?v=slow");
  const values = new Set();
  await until(async () => {
    values.add(await page.$eval("#progress", (e) => e.value));
    return [...values].filter((value) => value > 0).length >= 2;
  }, 15000);
  check([...values].filter((value) => value > 0).length >= 2, "the progress bar moves during a download", [...values]);
  const grandchild = Number(readFileSync(join(work, "grandchild.pid"), "utf8"));
  check(alive(grandchild), "the downloader's child runs before the abort", grandchild);
  await page.click("#abort");
  await page.waitForFunction(() => /^failed/.test(document.getElementById("answer").textContent), { timeout: 10000 });
  const aborted = await page.$eval("#answer", (e) => e.textContent);
  check(aborted === "failed (0): aborted", "Abort ends the page's request", aborted);
  check(await until(() => !alive(grandchild), 5000), "Abort ends the downloader and its children", grandchild);
  const afterAbort = await send("https://media.example/watch?v=ok");
  check(/^done: job [0-9a-f-]{36} uploaded$/.test(afterAbort), "the next job is served after an abort", afterAbort);

  // A foreign page, even with the permission granted, gets nothing.
  const runsBefore = runsOfYtDlp();
  const foreign = await browser.newPage();
  await foreign.goto(`https://${FOREIGN}/`);
  const attempts = await foreign.evaluate(async (helperUrl, uploadUrl) => {
    const job = JSON.stringify({ youtubeUrl: "https://media.example/watch?v=foreign", uploadUrl, uploadToken: "x", jobId: "foreign" });
    const tryFetch = async (url, init) => {
      try { const res = await fetch(url, init); return `read ${res.status}: ${await res.text()}`; }
      catch (error) { return `refused: ${error.name}`; }
    };
    return {
      health: await tryFetch(`${helperUrl}/health`, { credentials: "include" }),
      json: await tryFetch(`${helperUrl}/api/download-and-upload`,
        { method: "POST", credentials: "include", headers: { "Content-Type": "application/json" }, body: job }),
      // Sent without a preflight; the answer is opaque to the page either way.
      text: await tryFetch(`${helperUrl}/api/download-and-upload`,
        { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: job }),
    };
  }, HELPER, `http://127.0.0.1:${receiverPort}/upload`);
  check(attempts.health === "refused: TypeError", "a foreign page cannot read /health", attempts.health);
  check(attempts.json === "refused: TypeError", "a foreign page cannot send a JSON job", attempts.json);
  check(attempts.text === "read 0: ", "a foreign text/plain job gets only an opaque answer", attempts.text);
  // A form posted across sites: the browser navigates to the helper's answer.
  await foreign.evaluate((helperUrl) => {
    const form = Object.assign(document.createElement("form"),
      { method: "POST", action: `${helperUrl}/api/download-and-upload`, enctype: "text/plain" });
    const field = Object.assign(document.createElement("input"), { name: '{"youtubeUrl":"https://media.example/x","a', value: '"}' });
    form.append(field);
    document.body.append(form);
    form.submit();
  }, HELPER);
  await foreign.waitForNavigation({ timeout: 10000 }).catch(() => {});
  const formAnswer = await foreign.evaluate(() => document.body.innerText);
  check(formAnswer.includes("Origin not allowed"), "a foreign form post is refused at the door", formAnswer);
  check(runsOfYtDlp() === runsBefore, "no foreign request started yt-dlp", runsOfYtDlp() - runsBefore);
  check(uploads.length === 2, "no foreign request uploaded anything", uploads.length);
}

async function waitForHealth(helper) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (helper.exitCode !== null) throw new Error(`the helper ended at start with ${helper.exitCode}`);
    try {
      const res = await fetch(`${HELPER}/health`);
      return (await res.json()).version;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  throw new Error("the helper never answered on 58734");
}

try {
  await main();
} catch (error) {
  console.log(`FAIL ${error.message}`);
  failures += 1;
} finally {
  for (const cleanup of cleanups) {
    try { await cleanup(); } catch { /* already gone */ }
  }
}
process.exit(failures === 0 ? 0 : 1);
