// The site's page in a real browser against the real helper. The browser
// loads the example page over https from an allowed origin (a name that leads
// to loopback, a certificate made here) and reaches the helper on its port by
// whichever path the browser allows: directly, or through the helper's bridge
// window. A stand-in yt-dlp and an upload receiver run on loopback. A page
// from a foreign origin must get nothing, by either path.
//
// usage: node browser_test.mjs ENGINE HELPER_BINARY EXAMPLE_PAGE_DIR
//   ENGINE: chromium (Local Network Access granted, refused, then asked for
//   at the user's click), firefox (its local-network prompts on: granted,
//   then with the page's own call refused by the test's proxy, refused,
//   then asked for at the user's click), or webkit (MiniBrowser through WebKitWebDriver, on an Xvfb
//   display).
import { spawn } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync, mkdirSync, watch } from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import puppeteer from "puppeteer-core";
import { makeCertificate } from "./certificate.mjs";
import { startWebKit } from "./webdriver.mjs";

const [engine, helperBinary, pageDir] = process.argv.slice(2);
const HELPER = "http://127.0.0.1:58734";
const SITE = "quenlow.example";
const FOREIGN = "foreign.example";
const PATH_SHOWN = { direct: "direct", bridge: "through the helper's window" };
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

// yt-dlp's stand-in: writes a small file where the job asks, or fails as
// yt-dlp does for a missing page, or downloads steadily or slowly, printing
// progress through the template it is given, with a child of its own; each
// run leaves a mark, and each child a record of its pid and its address.
function makeStandInYtDlp() {
  const bin = join(work, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "yt-dlp"), `#!/bin/sh
[ "$1" = --version ] && { echo 2026.12.01; exit 0; }
for last; do :; done
while [ $# -gt 0 ]; do
  [ "$1" = -o ] && out=$2
  [ "$1" = --progress-template ] && template=$2
  shift
done
steps=0
case "$last" in
  *missing*) echo "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found" >&2; exit 1 ;;
  *steady*) steps=10; pause=0.3 ;;
  *slow*) steps=600; pause=0.1 ;;
esac
if [ $steps -gt 0 ]; then
  sleep 300 &
  # In the job's folder: the helper keeps the stand-in to it.
  printf '%s %s\\n' "$!" "$last" >> "\${out%/*}/children"
  i=1
  while [ $i -le $steps ]; do
    printf '%s\\n' "\${template#download:}" | sed -e "s/%(progress.status)s/downloading/" \\
      -e "s/%(progress.downloaded_bytes)s/$((i * 1000))/" -e "s/%(progress.total_bytes)s/$((steps * 1000))/" \\
      -e "s/%(progress.total_bytes_estimate)s/NA/"
    i=$((i + 1))
    sleep $pause
  done
  kill $! 2>/dev/null
fi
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

const jobFolders = () => readdirSync(work).filter((name) => name.startsWith("kaldri-job-"));
// Every job the helper started makes a folder of its own, however briefly.
const foldersMade = new Set();
const folderWatch = watch(work, (event, name) => { if (name?.startsWith("kaldri-job-")) foldersMade.add(name); });
cleanups.push(() => folderWatch.close());
const jobsStarted = () => foldersMade.size;
// Each stand-in's children, as read from the job folders while they last.
const childrenSeen = new Map();
const children = () => {
  for (const folder of jobFolders()) {
    const file = join(work, folder, "children");
    let text = "";
    try { text = readFileSync(file, "utf8"); } catch { /* not yet, or already gone */ }
    for (const line of text.split("\n").filter(Boolean)) {
      childrenSeen.set(line, { pid: Number(line.split(" ")[0]), url: line.slice(line.indexOf(" ") + 1) });
    }
  }
  return [...childrenSeen.values()];
};

let slowJobs = 0;
const slowJobUrl = () => `https://media.example/watch?v=slow&n=${(slowJobs += 1)}`;

// The child that the stand-in started for this job's own address, once it
// runs; null, after a failed check that says what was seen, if it never does.
async function downloaderChild(what, youtubeUrl) {
  const child = () => children().find((record) => record.url === youtubeUrl);
  const running = await until(() => child() !== undefined && alive(child().pid), 15000);
  check(running, what, { youtubeUrl, children: children().map((record) => ({ ...record, alive: alive(record.pid) })) });
  return running ? child().pid : null;
}

// The page of a foreign site: a button that opens the helper's bridge, and a
// record of every message that comes back.
const FOREIGN_PAGE = `<!doctype html><title>foreign</title>
<button id="open" type="button">open</button>
<script>
  window.heard = [];
  addEventListener("message", (event) => heard.push(event.data));
  document.getElementById("open").onclick = () => { window.bridge = window.open("${HELPER}/bridge", "other", "popup"); };
</script>`;

// Serves the example page as the site would, with the opener policy the
// site must use (another one for ?coop=...), and the foreign page; and a
// proxy that leads both names to it, for browsers that cannot map names.
// Sent the helper's own calls too, the proxy acts as a browser that refuses
// a page's call to this device: it refuses what a page of another site asks
// of the helper, and passes on a window's navigation to it and that window's
// own calls.
async function startSite() {
  const { key, cert, spki } = makeCertificate(work, [SITE, FOREIGN]);
  const types = { ".html": "text/html", ".js": "text/javascript" };
  const pagePort = await listen(https.createServer({ key, cert }, (req, res) => {
    if (!req.headers.host.startsWith(SITE)) {
      return res.writeHead(200, { "Content-Type": "text/html" }).end(FOREIGN_PAGE);
    }
    const url = new URL(req.url, `https://${SITE}`);
    const name = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
    if (!/^[\w.-]+$/.test(name) || !existsSync(join(pageDir, name))) return res.writeHead(404).end();
    res.writeHead(200, {
      "Content-Type": types[extname(name)] ?? "text/plain",
      "Cross-Origin-Opener-Policy": url.searchParams.get("coop") ?? "same-origin-allow-popups",
    }).end(readFileSync(join(pageDir, name)));
  }));
  const proxy = http.createServer((req, res) => {
    let target = null;
    try { target = new URL(req.url); } catch { /* not a proxy's request */ }
    const crossSiteCall = req.headers["sec-fetch-site"] === "cross-site" && req.headers["sec-fetch-mode"] !== "navigate";
    if (target?.origin !== HELPER) return res.writeHead(403).end();
    // As a browser refuses a page's call to this device: nothing reaches it.
    if (crossSiteCall) return res.socket.destroy();
    const upstream = http.request({ host: target.hostname, port: target.port, method: req.method,
      path: `${target.pathname}${target.search}`, headers: req.headers, agent: false }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on("error", () => res.destroy());
    req.pipe(upstream);
    // The browser closed its side: the helper sees its peer leave.
    res.on("close", () => upstream.destroy());
  });
  proxy.on("connect", (req, socket) => {
    const [host, port] = req.url.split(":");
    if (![SITE, FOREIGN].includes(host) || port !== "443") return socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    const upstream = net.connect(pagePort, "127.0.0.1", () => {
      socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      upstream.pipe(socket).pipe(upstream);
    });
    upstream.on("error", () => socket.destroy());
    socket.on("error", () => upstream.destroy());
  });
  const proxyPort = await listen(proxy);
  return { pagePort, proxyPort, spki };
}

function startHelper() {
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
  return waitForHealth(helper);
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

// A display of its own for a browser that needs one.
async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x900x24"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  let errors = "";
  xvfb.stderr.on("data", (chunk) => { errors += chunk; });
  const display = await new Promise((resolve, reject) => {
    xvfb.once("error", (error) => reject(new Error(`Xvfb cannot start: ${error.message}`)));
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}: ${errors}`)));
    xvfb.stdio[3].once("data", (chunk) => resolve(`:${chunk.toString().trim()}`));
  });
  cleanups.unshift(() => xvfb.kill());
  return display;
}

// Each engine as one or more runs: a page to drive, the path it must take,
// and how many windows the browser has open.
// A tab of the site opened by the page, as a user's click on a link to
// another page of the site does: the two share the opener's browsing group.
async function clickToOpenTab(page) {
  await page.evaluate((url) => {
    const button = document.createElement("button");
    button.id = "open-tab";
    button.textContent = "another tab";
    button.onclick = () => window.open(url, "_blank");
    document.body.append(button);
  }, `https://${SITE}/`);
  await page.click("#open-tab");
}

async function openTab(browser, page) {
  const before = new Set(await browser.pages());
  await clickToOpenTab(page);
  const deadline = Date.now() + 10000;
  for (;;) {
    const added = (await browser.pages()).filter((tab) => !before.has(tab) && tab.url() === `https://${SITE}/`);
    if (added.length === 1) return added[0];
    if (Date.now() > deadline) throw new Error(`no tab opened (${added.length} new)`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function* runs(site) {
  if (engine === "chromium") {
    const chromium = process.env.CHROMIUM ??
      (process.platform === "darwin" ? "/Applications/Chromium.app/Contents/MacOS/Chromium" : "/usr/bin/chromium");
    for (const access of ["granted", "denied", "prompt"]) {
      let browser;
      try {
        browser = await puppeteer.launch({
          executablePath: chromium,
          headless: true,
          args: [
            `--host-resolver-rules=MAP ${SITE} 127.0.0.1:${site.pagePort}, MAP ${FOREIGN} 127.0.0.1:${site.pagePort}`,
            `--ignore-certificate-errors-spki-list=${site.spki}`,
            // The pages' address counts as public, so calls to the helper are
            // what they are for a user: from a public site to this device.
            `--ip-address-space-overrides=127.0.0.1:${site.pagePort}=public`,
            "--no-sandbox", "--disable-gpu", "--no-first-run",
          ],
        });
      } catch (error) {
        throw new Error(`the browser (${chromium}) cannot start: ${error.message}`, { cause: error });
      }
      // A headless browser cannot ask the user: answer as a user would, or,
      // for "prompt", once the page asks from the user's click.
      const devtools = await browser.target().createCDPSession();
      const answer = async (setting) => {
        for (const origin of [`https://${SITE}`, `https://${FOREIGN}`]) {
          await devtools.send("Browser.setPermission", { origin, permission: { name: "loopback-network" }, setting });
        }
      };
      await answer(access);
      const page = (await browser.pages())[0] ?? (await browser.newPage());
      try {
        yield {
          name: `Chromium ${(await browser.version()).split("/")[1]}, Local Network Access ${access}`,
          page,
          access,
          grant: () => answer("granted"),
          refusesDirect: access === "denied",
          path: access === "denied" ? "bridge" : "direct",
          windows: async () => (await browser.pages()).length,
          openTab: () => openTab(browser, page),
          coopTest: access === "denied",
          floodTest: access === "denied",
          directForeignTest: access === "granted",
        };
      } finally {
        await browser.close();
      }
    }
  } else if (engine === "firefox") {
    const firefox = process.env.FIREFOX ?? "/usr/bin/firefox-esr";
    // Its local-network prompts on, and the user's answer as the page reads
    // it: granted, or refused (the page then goes to the bridge at once).
    // Pages that come through the test's proxy count as local to Firefox,
    // so it is the test's proxy that refuses the page's own call in the
    // second run.
    for (const { access, refused } of [{ access: "granted", refused: false }, { access: "granted", refused: true },
      { access: "denied", refused: false }, { access: "prompt", refused: false }]) {
      let browser;
      try {
        browser = await puppeteer.launch({
          browser: "firefox",
          executablePath: firefox,
          headless: true,
          acceptInsecureCerts: true,
          // Both names through the test's proxy. Loopback goes there only
          // when the page's own call to the helper is to be refused.
          extraPrefsFirefox: {
            "network.proxy.type": 1,
            "network.proxy.ssl": "127.0.0.1",
            "network.proxy.ssl_port": site.proxyPort,
            "network.proxy.http": "127.0.0.1",
            "network.proxy.http_port": site.proxyPort,
            "network.proxy.allow_hijacking_localhost": refused,
            "network.lna.enabled": true,
            "network.lna.blocking": true,
          },
        });
      } catch (error) {
        throw new Error(`the browser (${firefox}) cannot start: ${error.message}`, { cause: error });
      }
      // The user's answer, or, for "prompt", the one given once the page
      // asks from the user's click.
      const answer = async (state) => {
        for (const origin of [`https://${SITE}`, `https://${FOREIGN}`]) {
          await browser.defaultBrowserContext().setPermission(origin,
            { permission: { name: "loopback-network" }, state });
        }
      };
      await answer(access);
      const page = (await browser.pages())[0] ?? (await browser.newPage());
      try {
        yield {
          name: `Firefox ${(await browser.version()).replace("firefox/", "")}, local network access ${access}` +
            (refused ? ", the page's call refused" : ""),
          page,
          access,
          grant: () => answer("granted"),
          path: refused || access === "denied" ? "bridge" : "direct",
          windows: async () => (await browser.pages()).length,
          openTab: () => openTab(browser, page),
          coopTest: refused,
          directForeignTest: !refused && access === "granted",
        };
      } finally {
        await browser.close();
      }
    }
  } else if (engine === "webkit") {
    const display = await startXvfb();
    const webkit = await startWebKit({
      display,
      args: [`--proxy=http://127.0.0.1:${site.proxyPort}`, "--ignore-host=127.0.0.1", "--ignore-host=localhost"],
    });
    try {
      yield {
        name: `WebKitGTK ${webkit.version}`,
        page: webkit.page,
        path: "bridge",
        windows: () => webkit.page.windowCount(),
        openTab: async () => {
          const before = await webkit.page.handles();
          await clickToOpenTab(webkit.page);
          return webkit.page.opened(before);
        },
        coopTest: true,
      };
    } finally {
      await webkit.close();
    }
  } else {
    throw new Error(`unknown engine "${engine}": chromium, firefox or webkit`);
  }
}

async function checkSitePage(run, version, receiver) {
  const { page, name } = run;
  // Every call the page makes to the helper directly, counted.
  if (run.access) {
    await page.evaluateOnNewDocument((helper) => {
      window.helperCalls = 0;
      const fetchAsBefore = window.fetch;
      window.fetch = (resource, init) => {
        if (String(resource).startsWith(helper)) window.helperCalls += 1;
        return fetchAsBefore(resource, init);
      };
    }, HELPER);
  }
  await page.goto(`https://${SITE}/`);
  await page.waitForFunction(() => !document.getElementById("helper").textContent.startsWith("checking"));
  const calls = () => page.evaluate(() => window.helperCalls);
  if (run.access === "prompt") {
    // The browser would ask the user: the page waits for the user's click.
    const before = await page.evaluate(() => ({
      state: document.getElementById("helper").textContent,
      connect: !document.getElementById("connect").hidden,
      start: !document.getElementById("start").hidden,
    }));
    check(before.state === "not checked yet: the browser asks before this page may reach the helper" &&
      before.connect && !before.start && await calls() === 0,
    `${name}: the page does not call the helper before the user's click, and offers "Connect to the helper"`,
    { ...before, calls: await calls() });
    await run.grant();  // the user's answer to the browser's question
    await page.click("#connect");
    await page.waitForFunction(() => !/^(checking|connecting)/.test(document.getElementById("helper").textContent),
      { timeout: 15000 });
  }
  if (run.access === "denied") {
    const refusedAtOnce = await page.evaluate(() => document.getElementById("helper").textContent);
    check(refusedAtOnce === "this browser does not let the page reach the helper directly" && await calls() === 0,
      `${name}: a refused page goes to the bridge without calling the helper directly`,
      { state: refusedAtOnce, calls: await calls() });
    // The browser does refuse it: a call made anyway never reaches the
    // helper. (Firefox counts a page that comes through the test's proxy as
    // local, whatever its address-space setting says, so only Chromium can
    // show it.)
    if (run.refusesDirect) {
      const anyway = await page.evaluate((helper) => fetch(`${helper}/health`, { signal: AbortSignal.timeout(5000) })
      .then(() => "reached", (error) => `refused (${error.name})`), HELPER);
      check(anyway === "refused (TypeError)", `${name}: the browser refuses the page's direct call`, anyway);
    }
  }
  // The page's link that starts the helper, as the page offers it.
  const startOffer = () => page.evaluate(() => {
    const link = document.getElementById("start");
    return { shown: !link.hidden, href: link.getAttribute("href") };
  });
  if (run.path === "bridge") {
    const offered = await page.evaluate(() => !document.getElementById("connect").hidden);
    check(offered, `${name}: the direct call is refused and the page offers "Connect to the helper"`, offered);
    const start = await startOffer();
    check(start.shown && start.href === "kaldri-quenlow-helper://start",
      `${name}: ... and "Start the helper", the helper's own link`, start);
    await page.click("#connect");
    await page.waitForFunction(() => !/^(checking|connecting)/.test(document.getElementById("helper").textContent),
      { timeout: 15000 });
  }
  const state = await page.evaluate(() => document.getElementById("helper").textContent);
  check(state === `running, version ${version}`, `${name}: the page reads /health`, state);
  const startWhileRunning = await startOffer();
  check(!startWhileRunning.shown, `${name}: a running helper is not offered to be started`, startWhileRunning);
  // What the page does after the user opened the link: it checks until the helper answers.
  const waited = await page.evaluate(async () => (await waitForHelper(5000)).running);
  check(waited === true, `${name}: waitForHelper() finds the running helper`, waited);
  const shown = await page.evaluate(() => document.getElementById("path").textContent);
  check(shown === PATH_SHOWN[run.path], `${name}: the page shows the ${run.path} path`, shown);
  check(await run.windows() === (run.path === "bridge" ? 2 : 1), `${name}: the bridge window is open only when needed`,
    await run.windows());

  // Every progress text the page shows, as it shows it.
  const watchProgress = () => page.evaluate(() => {
    window.progressSeen = [];
    new MutationObserver(() => {
      const text = document.getElementById("answer").textContent;
      if (text.startsWith("Downloading: ")) window.progressSeen.push(text);
    }).observe(document.getElementById("answer"), { childList: true, characterData: true, subtree: true });
  });
  const start = async (youtubeUrl) => {
    await page.evaluate((url, uploadUrl) => {
      document.getElementById("answer").textContent = "";
      document.getElementById("youtubeUrl").value = url;
      document.getElementById("uploadUrl").value = uploadUrl;
      document.getElementById("uploadToken").value = "token-from-the-site";
    }, youtubeUrl, receiver.url);
    await page.click("#send");
  };
  const answer = async (pattern, timeout = 30000) => {
    await page.waitForFunction((source) => new RegExp(source).test(document.getElementById("answer").textContent),
      { timeout }, pattern.source);
    return page.evaluate(() => document.getElementById("answer").textContent);
  };
  const progressCount = () => page.evaluate(() => new Set(window.progressSeen).size);

  await watchProgress();
  await start("https://media.example/watch?v=steady");
  const done = await answer(/^(done|failed)/);
  check(/^done: job [0-9a-f-]{36} uploaded$/.test(done), `${name}: a job runs from start to end`, done);
  check(await progressCount() >= 2, `${name}: the page sees the job's progress`, await page.evaluate(() => window.progressSeen));
  const upload = receiver.uploads.at(-1) ?? {};
  check(upload.token === "token-from-the-site" && upload.body.includes("audio from the stand-in"),
    `${name}: the upload carries the file and the token`, upload);
  await start("https://media.example/missing");
  const failed = await answer(/^(done|failed)/);
  // The user reads the reason's sentence alone: no status, no yt-dlp words.
  check(failed === "failed: No video was found at this address: check the address.",
    `${name}: a failed download's reason reaches the page as its sentence alone`, failed);

  // A job no path can send is answered at once, with why, and reaches nothing.
  const unsendable = await page.evaluate(async (uploadUrl) => {
    const loop = { youtubeUrl: "https://media.example/watch?v=ok", uploadUrl, uploadToken: "t", jobId: "loop" };
    loop.self = loop;
    const jobs = [{ ...loop, self: undefined, jobId: 1n }, loop];
    const answers = await Promise.all(jobs.map((job) => Promise.race([sendJob(job),
      new Promise((resolve) => setTimeout(() => resolve({ detail: "no answer" }), 5000))])));
    return answers.map((result) => result.detail);
  }, receiver.url);
  check(unsendable.every((detail) => detail.startsWith("the job cannot be sent: ")),
    `${name}: a job that cannot be sent (a BigInt, a body that holds itself) is answered so`, unsendable);

  // Abort ends the downloader with its children, and its folder. Each slow
  // job has an address of its own, so its child is told from an earlier one.
  await watchProgress();
  const abortedUrl = slowJobUrl();
  await start(abortedUrl);
  check(await until(async () => (await progressCount()) >= 1, 15000), `${name}: a slow job shows progress`, await progressCount());
  const downloader = await downloaderChild(`${name}: the downloader's child runs before the abort`, abortedUrl);
  await page.click("#abort");
  const aborted = await answer(/^(failed|stopped)/, 10000);
  check(aborted === "stopped", `${name}: Abort ends the page's request`, aborted);
  check(downloader !== null && await until(() => !alive(downloader), 5000),
    `${name}: Abort ends the downloader and its children`, downloader);
  check(await until(() => jobFolders().length === 0, 5000), `${name}: the aborted job's folder is gone`, jobFolders());
  const afterAbort = await (start("https://media.example/watch?v=ok").then(() => answer(/^(done|failed)/)));
  check(/^done: job [0-9a-f-]{36} uploaded$/.test(afterAbort), `${name}: the next job is served after an abort`, afterAbort);

  // Eight long jobs at once: a sent one's progress still answers at once
  // (six held jobs took every connection Chromium opens to the helper), and
  // the jobs past the page's four in flight read "queued".
  const busyUrls = Array.from({ length: 8 }, () => slowJobUrl());
  /* global jobProgress */
  const busy = await page.evaluate(async (urls, uploadUrl) => {
    const controller = new AbortController();
    const jobs = urls.map((youtubeUrl, i) =>
      sendJob({ youtubeUrl, uploadUrl, uploadToken: "t", jobId: `busy-${i}` }, { signal: controller.signal }));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const started = performance.now();
    const first = await jobProgress("busy-0");
    const took = Math.round(performance.now() - started);
    const last = await jobProgress("busy-7");
    controller.abort();
    await Promise.all(jobs);
    return { first: first?.state ?? null, last: last?.state ?? null, took };
  }, busyUrls, receiver.url);
  // The four in flight reach the helper in any order: the first may run or wait there.
  check(busy.first !== null && busy.last === "queued" && busy.took < 1000,
    `${name}: with eight jobs at once, a sent one's progress still answers at once`, busy);
  check(await until(() => jobFolders().length === 0, 10000), `${name}: ... and the eight aborted jobs leave nothing`,
    jobFolders());

  if (run.floodTest) {
    // A flood of calls through the bridge: each is answered by the helper,
    // none refused by the browser for want of room (Chromium refuses a
    // window's fetches past some hundreds at once).
    // Run in the page, where the example client's functions are.
    /* global callHelper, checkHelper, sendJob, waitForHelper */
    const flood = await page.evaluate(async () => {
      const statuses = await Promise.all(Array.from({ length: 3000 },
        () => callHelper("health", {}).then((answer) => answer.status, (error) => error.message)));
      const counts = {};
      for (const status of statuses) counts[status] = (counts[status] ?? 0) + 1;
      return counts;
    });
    check(JSON.stringify(flood) === '{"200":3000}', `${name}: 3,000 health checks at once through the bridge all reach the helper`, flood);
  }

  if (run.path === "bridge") {
    // A running job and one waiting behind it, through one bridge.
    const both = await page.evaluate(async (uploadUrl) => {
      const job = (jobId) => ({ youtubeUrl: "https://media.example/watch?v=ok", uploadUrl, uploadToken: "t", jobId });
      return (await Promise.all([sendJob(job("first")), sendJob(job("second"))])).map((result) => result.jobId);
    }, receiver.url);
    check(JSON.stringify(both) === '["first","second"]', `${name}: two jobs at once go through one bridge`, both);

    // A page busy for seconds (a dialog, a long script) answers no ping
    // meanwhile, and is still there: its job goes on.
    const busyPageUrl = slowJobUrl();
    await start(busyPageUrl);
    const busyChild = await downloaderChild(`${name}: the job of a page about to be busy runs`, busyPageUrl);
    await page.evaluate(() => {
      const end = Date.now() + 4500;
      while (Date.now() < end) { /* the page's thread is busy */ }
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    check(busyChild !== null && alive(busyChild) && (await run.windows()) === 2,
      `${name}: a page busy for seconds keeps its job and its bridge`, { alive: busyChild && alive(busyChild), windows: await run.windows() });
    await page.click("#abort");
    await answer(/^(failed|stopped)/, 10000);

    // A second tab of the site, opened by this one, connects while this
    // one's job runs: it gets a bridge of its own, and this page's job goes
    // on to its end (the second tab's connect had reloaded the shared
    // bridge, ending the first tab's job and silencing its calls).
    await start("https://media.example/watch?v=steady");
    const tab = await run.openTab();
    await tab.waitForFunction(() => !document.getElementById("helper").textContent.startsWith("checking"),
      { timeout: 15000 });
    await tab.click("#connect");
    await tab.waitForFunction(() => !/^(checking|connecting)/.test(document.getElementById("helper").textContent),
      { timeout: 15000 });
    const tabState = await tab.evaluate(() => document.getElementById("helper").textContent);
    check(tabState === `running, version ${version}`, `${name}: a second tab connects a bridge of its own`, tabState);
    const firstTabsJob = await answer(/^(done|failed)/);
    check(/^done: job [0-9a-f-]{36} uploaded$/.test(firstTabsJob),
      `${name}: ... and the first tab's job goes on to its end`, firstTabsJob);
    const stillHeard = await page.evaluate(async () => (await checkHelper()).running);
    check(stillHeard === true, `${name}: ... and the first tab's calls are still answered`, stillHeard);
    await tab.close();
    check(await until(async () => (await run.windows()) === 2, 5000),
      `${name}: ... and the second tab's bridge closes with it`, await run.windows());

    // The page leaves during a job: the bridge stops it and closes.
    const leftUrl = slowJobUrl();
    await start(leftUrl);
    const leftBehind = await downloaderChild(`${name}: the job of a page about to leave runs`, leftUrl);
    await page.goto(`https://${FOREIGN}/`);
    check(leftBehind !== null && await until(() => !alive(leftBehind), 5000),
      `${name}: when the page leaves, its job stops`, leftBehind);
    check(await until(() => jobFolders().length === 0, 5000), `${name}: ... and its folder is gone`, jobFolders());
    check(await until(async () => (await run.windows()) === 1, 5000), `${name}: ... and the bridge window closes`,
      await run.windows());
  }
}

// A site page whose opener policy is "same-origin" loses its bridge.
async function checkOpenerPolicy(run) {
  const { page, name } = run;
  await page.goto(`https://${SITE}/?coop=same-origin`);
  await page.waitForFunction(() => !document.getElementById("helper").textContent.startsWith("checking"));
  await page.click("#connect");
  await page.waitForFunction(() => !/^(checking|connecting)/.test(document.getElementById("helper").textContent),
    { timeout: 15000 });
  const state = await page.evaluate(() => document.getElementById("helper").textContent);
  check(state === "the helper's window closed before it could connect",
    `${name}: with Cross-Origin-Opener-Policy same-origin the page cannot use the bridge, and says so`, state);
  const offered = await page.evaluate(() => !document.getElementById("start").hidden);
  check(offered, `${name}: ... and offers "Start the helper"`, offered);
  check(await until(async () => (await run.windows()) === 1, 5000), `${name}: ... and no bridge window stays open`,
    await run.windows());
}

// A foreign page that opens the bridge and asks it for everything hears
// nothing, and starts nothing.
async function checkForeignBridge(run, receiver) {
  const { page, name } = run;
  const jobsBefore = jobsStarted();
  const uploadsBefore = receiver.uploads.length;
  await page.goto(`https://${FOREIGN}/`);
  await page.click("#open");
  const heard = await page.evaluate(async (uploadUrl) => {
    const job = { youtubeUrl: "https://media.example/watch?v=foreign", uploadUrl, uploadToken: "x", jobId: "foreign" };
    for (let id = 1; id <= 20; id += 1) {
      window.bridge?.postMessage({ kaldriBridge: 1, id, op: id % 2 ? "health" : "job", job }, "*");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return window.heard;
  }, receiver.url);
  check(heard.length === 0, `${name}: a foreign page that opens the bridge hears nothing from it`, heard);
  check(jobsStarted() === jobsBefore && receiver.uploads.length === uploadsBefore,
    `${name}: ... and starts no job`, { jobs: jobsStarted() - jobsBefore, uploads: receiver.uploads.length - uploadsBefore });
}

// A foreign page, even with Local Network Access granted, reaches nothing
// directly.
async function checkForeignDirect(run, receiver) {
  const { page, name } = run;
  const jobsBefore = jobsStarted();
  const uploadsBefore = receiver.uploads.length;
  await page.goto(`https://${FOREIGN}/`);
  const attempts = await page.evaluate(async (helperUrl, uploadUrl) => {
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
  }, HELPER, receiver.url);
  check(attempts.health === "refused: TypeError", `${name}: a foreign page cannot read /health`, attempts.health);
  // The example client on that page tells the refusal apart from a helper that is not running.
  const told = await page.evaluate(async (client) => {
    await new Promise((resolve, reject) => {
      const script = Object.assign(document.createElement("script"), { src: client, onload: resolve, onerror: reject });
      document.head.append(script);
    });
    return (await checkHelper()).reason;
  }, `https://${SITE}/helper-client.js`);
  check(told === "the helper runs, but does not admit this page's address",
    `${name}: the example client says the helper refused a page's address`, told);
  check(attempts.json === "refused: TypeError", `${name}: a foreign page cannot send a JSON job`, attempts.json);
  check(attempts.text === "read 0: ", `${name}: a foreign text/plain job gets only an opaque answer`, attempts.text);
  // A form posted across sites: the browser navigates to the helper's answer.
  await page.evaluate((helperUrl) => {
    const form = Object.assign(document.createElement("form"),
      { method: "POST", action: `${helperUrl}/api/download-and-upload`, enctype: "text/plain" });
    const field = Object.assign(document.createElement("input"), { name: '{"youtubeUrl":"https://media.example/x","a', value: '"}' });
    form.append(field);
    document.body.append(form);
    form.submit();
  }, HELPER);
  await page.waitForNavigation({ timeout: 10000 }).catch(() => {});
  const formAnswer = await page.evaluate(() => document.body.innerText);
  check(formAnswer.includes("Origin not allowed"), `${name}: a foreign form post is refused at the door`, formAnswer);
  check(jobsStarted() === jobsBefore && receiver.uploads.length === uploadsBefore,
    `${name}: no foreign request started a job`, { jobs: jobsStarted() - jobsBefore, uploads: receiver.uploads.length - uploadsBefore });
}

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
  const receiver = { uploads, url: `http://127.0.0.1:${receiverPort}/upload` };
  const site = await startSite();
  const version = await startHelper();

  for await (const run of runs(site)) {
    console.log(`# ${run.name}: ${run.path}`);
    await checkSitePage(run, version, receiver);
    if (run.coopTest) await checkOpenerPolicy(run);
    await checkForeignBridge(run, receiver);
    if (run.directForeignTest) await checkForeignDirect(run, receiver);
  }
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
