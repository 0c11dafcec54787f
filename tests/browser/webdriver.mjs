// The little of W3C WebDriver that the browser test needs, over fetch, for
// WebKitGTK's MiniBrowser through WebKitWebDriver: a session, navigation,
// scripts and real clicks (a click is a user's gesture, which a pop-up needs).
import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import net from "node:net";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function command(base, method, path, body) {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await res.json();
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
  return value;
}

// A page handle with the same few methods the test uses on puppeteer's pages,
// for one top-level window of the session: each command goes to its window.
class WebDriverPage {
  constructor(base, handle, session) {
    this.base = base;
    this.handle = handle;
    this.session = session; // {current}: the window the driver's commands go to now
  }

  async here() {
    if (this.session.current === this.handle) return;
    await command(this.base, "POST", "/window", { handle: this.handle });
    this.session.current = this.handle;
  }

  async goto(url) {
    await this.here();
    return command(this.base, "POST", "/url", { url });
  }

  // Runs `fn(...args)` in the page, awaiting what it returns.
  async evaluate(fn, ...args) {
    await this.here();
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    const result = await command(this.base, "POST", "/execute/async", { script, args });
    if (result?.error) throw new Error(`in the page: ${result.error}`);
    return result?.value;
  }

  async click(selector) {
    await this.here();
    const element = await command(this.base, "POST", "/element", { using: "css selector", value: selector });
    await command(this.base, "POST", `/element/${element[ELEMENT]}/click`, {});
  }

  async waitForFunction(fn, { timeout = 30000 } = {}, ...args) {
    const deadline = Date.now() + timeout;
    for (;;) {
      if (await this.evaluate(fn, ...args)) return;
      if (Date.now() > deadline) throw new Error(`waiting failed: ${timeout} ms exceeded`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // How many top-level windows the browser has open.
  async windowCount() {
    return (await this.handles()).length;
  }

  handles() {
    return command(this.base, "GET", "/window/handles");
  }

  // The one window opened since `before` (a list of handles), as a page.
  async opened(before) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const added = (await this.handles()).filter((handle) => !before.includes(handle));
      if (added.length === 1) return new WebDriverPage(this.base, added[0], this.session);
      if (Date.now() > deadline) throw new Error(`no window opened (${added.length} new)`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async close() {
    await this.here();
    await command(this.base, "DELETE", "/window");
    this.session.current = null;
  }
}

// Debian's MiniBrowser, in the folder of whichever architecture this is.
function miniBrowser() {
  for (const arch of readdirSync("/usr/lib")) {
    const binary = `/usr/lib/${arch}/webkit2gtk-4.1/MiniBrowser`;
    if (existsSync(binary)) return binary;
  }
  return "MiniBrowser (from libwebkit2gtk-4.1-0) not found under /usr/lib";
}

// Starts WebKitWebDriver and a MiniBrowser session on `display`. `args` go to
// MiniBrowser. Returns {page, close}.
export async function startWebKit({ display, args }) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverErrors = "";
  driver.stderr.on("data", (chunk) => { driverErrors += chunk; });
  const spawned = new Promise((resolve, reject) => {
    driver.once("spawn", resolve);
    driver.once("error", reject);
  });
  await spawned;
  const root = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      await command(root, "GET", "/status");
      break;
    } catch (error) {
      if (Date.now() > deadline || driver.exitCode !== null) {
        driver.kill();
        throw new Error(`WebKitWebDriver did not start: ${driverErrors || error.message}`, { cause: error });
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const binary = process.env.MINIBROWSER ?? miniBrowser();
  let session;
  try {
    session = await command(root, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          browserName: "MiniBrowser",
          acceptInsecureCerts: true,
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    });
  } catch (error) {
    driver.kill();
    throw new Error(`MiniBrowser (${binary}) did not start: ${error.message} ${driverErrors}`, { cause: error });
  }
  const base = `${root}/session/${session.sessionId}`;
  const first = await command(base, "GET", "/window");
  return {
    version: session.capabilities.browserVersion,
    page: new WebDriverPage(base, first, { current: first }),
    close: async () => {
      await command(root, "DELETE", `/session/${session.sessionId}`).catch(() => {});
      driver.kill();
    },
  };
}
