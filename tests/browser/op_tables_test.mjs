// The bridge window and the example client each map an operation to the
// helper's route: the bridge in the helper's page, the client in the site's
// page, which copies the file as it is. This checks that both tables name the
// same operations and make the same call for each.
//   node op_tables_test.mjs BRIDGE_JS HELPER_CLIENT_JS
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [bridgeFile, clientFile] = process.argv.slice(2);

// Each script as its page runs it, with just enough of a page around it.
function load(file) {
  const element = { addEventListener() {}, dataset: {}, style: {} };
  const context = vm.createContext({
    window: { addEventListener() {}, opener: null },
    document: { documentElement: { dataset: { origins: "[]" } }, getElementById: () => element },
    setInterval: () => 0,
    clearInterval() {},
    AbortSignal,
    crypto,
  });
  vm.runInContext(readFileSync(file, "utf8"), context, { filename: file });
  return context;
}

const bridgeCall = load(bridgeFile).callFor;
const clientCall = load(clientFile).directCall;
const operations = (fn) => [...fn.toString().matchAll(/case "([a-z]+)":/g)].map((match) => match[1]).sort();

let failed = 0;
function check(ok, what, detail) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what}${ok ? "" : ` (${detail})`}`);
  if (!ok) failed++;
}

const bridgeOps = operations(bridgeCall);
const clientOps = operations(clientCall);
check(JSON.stringify(bridgeOps) === JSON.stringify(clientOps), "both tables name the same operations",
  `bridge ${bridgeOps}, client ${clientOps}`);

const samples = {
  health: {},
  job: { job: { youtubeUrl: "https://www.youtube.com/watch?v=x", uploadUrl: "https://up.example/u", uploadToken: "t", jobId: "j" } },
  progress: { jobId: "a b/ä?#&" },
};
for (const op of clientOps) {
  const args = samples[op];
  check(args !== undefined, `a sample for ${op}`, "add one above");
  if (args === undefined) continue;
  const direct = JSON.stringify(clientCall(op, args));
  const bridged = JSON.stringify(bridgeCall({ op, ...args }));
  check(direct === bridged, `${op} makes the same call on both paths`, `client ${direct}, bridge ${bridged}`);
}
process.exit(failed ? 1 : 0);
