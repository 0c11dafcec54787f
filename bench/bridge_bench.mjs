// One /health call from the site's page, directly and through the helper's
// bridge window, side by side in one Chromium run: what the bridge adds.
// The page is the example page's client, served over https as the site's
// origin; the helper must be running. Prints a Markdown table.
//
// usage: node bridge_bench.mjs EXAMPLE_PAGE_DIR [CALLS]
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import https from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeCertificate } from "../tests/browser/certificate.mjs";

const require = createRequire(new URL("../tests/browser/package.json", import.meta.url));
const puppeteer = require("puppeteer-core");

const [pageDir, calls = "200"] = process.argv.slice(2);
const SITE = "quenlow.example";
const work = mkdtempSync(join(tmpdir(), "kaldri-bridge-bench-"));

const { key, cert, spki } = makeCertificate(work, [SITE]);

const page_html = `<!doctype html><meta charset="utf-8"><button id="connect">connect</button>
<script src="helper-client.js"></script>`;
const server = https.createServer({ key, cert }, (req, res) => {
  if (req.url === "/helper-client.js") {
    return res.writeHead(200, { "Content-Type": "text/javascript" }).end(readFileSync(join(pageDir, "helper-client.js")));
  }
  res.writeHead(200, { "Content-Type": "text/html", "Cross-Origin-Opener-Policy": "same-origin-allow-popups" }).end(page_html);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const port = server.address().port;

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [`--host-resolver-rules=MAP ${SITE} 127.0.0.1:${port}`, `--ignore-certificate-errors-spki-list=${spki}`,
    // A public site, as for a user, whose calls to this device are allowed.
    `--ip-address-space-overrides=127.0.0.1:${port}=public`,
    "--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  const devtools = await browser.target().createCDPSession();
  await devtools.send("Browser.setPermission",
    { origin: `https://${SITE}`, permission: { name: "loopback-network" }, setting: "granted" });
  const [page] = await browser.pages();
  await page.goto(`https://${SITE}/`);
  /* global callHelper, connectHelper, helperConnection */  // the example client's, in the page
  await page.evaluate(() => {
    document.getElementById("connect").onclick = () => { window.connected = connectHelper(); };
  });

  await page.click("#connect");
  const state = await page.evaluate(() => window.connected);
  if (!state.running || await page.evaluate(() => helperConnection()) !== "bridge") {
    throw new Error(`the bridge did not connect: ${JSON.stringify(state)}`);
  }

  // Each call's time in ms, measured in the page, the two paths taking turns
  // (and turns at going first) so that both meet the same load; 20 of each
  // to warm up. The direct call is the one the client makes on that path.
  const { direct, bridged } = await page.evaluate(async (n) => {
    const viaDirect = async () => {
      const res = await fetch("http://127.0.0.1:58734/health", { credentials: "include" });
      return { status: res.status, body: await res.json() };
    };
    const viaBridge = () => callHelper("health", {});
    const times = { direct: [], bridged: [] };
    const time = async (call, into) => {
      const start = performance.now();
      const { status } = await call();
      if (status !== 200) throw new Error(`health answered ${status}`);
      into?.push(performance.now() - start);
    };
    for (let i = 0; i < 20; i += 1) {
      await time(viaDirect);
      await time(viaBridge);
    }
    for (let i = 0; i < n; i += 1) {
      if (i % 2) {
        await time(viaDirect, times.direct);
        await time(viaBridge, times.bridged);
      } else {
        await time(viaBridge, times.bridged);
        await time(viaDirect, times.direct);
      }
    }
    return times;
  }, Number(calls));

  const quantile = (times, q) => [...times].sort((a, b) => a - b)[Math.min(times.length - 1, Math.floor(q * times.length))];
  const ms = (value) => `${value.toFixed(2)} ms`;
  console.log(`| ${calls} calls of /health from the page, ${await browser.version()} | median | p99 |`);
  console.log("|---|---|---|");
  console.log(`| direct fetch | ${ms(quantile(direct, 0.5))} | ${ms(quantile(direct, 0.99))} |`);
  console.log(`| through the bridge window | ${ms(quantile(bridged, 0.5))} | ${ms(quantile(bridged, 0.99))} |`);
  console.log(`| the bridge adds | ${ms(quantile(bridged, 0.5) - quantile(direct, 0.5))} | ${ms(quantile(bridged, 0.99) - quantile(direct, 0.99))} |`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
