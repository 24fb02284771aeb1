// Opens the phone page in headless Chromium through the DevTools protocol, plays the first
// video, and runs axe-core's rules on the page. Prints one JSON line:
//   {"played": {"start": s, "end": s, "error": code|null}, "violations": [...]}
//
//   node browser_check.mjs CHROMIUM NODE_PREFIX PAGE_URL PROFILE_DIR
//
// NODE_PREFIX holds node_modules/axe-core and node_modules/ws (from the npm registry).
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";

const [chromium, prefix, pageUrl, profile] = process.argv.slice(2);
const require = createRequire(path.join(prefix, "node_modules", "noop.js"));
const WebSocket = require("ws");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

function fail(message) {
  console.error(message);
  process.exit(1);
}

const browser = spawn(chromium, [
  "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
  "--no-default-browser-check", "--disable-extensions", "--mute-audio",
  "--autoplay-policy=no-user-gesture-required", `--user-data-dir=${profile}`,
  "--remote-debugging-port=0", "about:blank",
], { stdio: ["ignore", "ignore", "pipe"] });
const timer = setTimeout(() => { browser.kill("SIGKILL"); fail("timed out"); }, 60000);

const endpoint = await new Promise((resolve, reject) => {
  let text = "";
  browser.stderr.on("data", (chunk) => {
    text += chunk;
    const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
    if (m) resolve(m[1]);
  });
  browser.on("exit", () => reject(new Error("chromium exited: " + text)));
}).catch((e) => fail(e.message));

const socket = new WebSocket(endpoint, { perMessageDeflate: false });
await new Promise((resolve) => socket.on("open", resolve));
let nextId = 1;
const pending = new Map();
const listeners = [];
socket.on("message", (data) => {
  const msg = JSON.parse(data.toString());
  if (msg.id && pending.has(msg.id)) {
    const { resolve, reject } = pending.get(msg.id);
    pending.delete(msg.id);
    if (msg.error) reject(new Error(JSON.stringify(msg.error)));
    else resolve(msg.result);
  } else if (msg.method) {
    for (const l of listeners) l(msg);
  }
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  socket.send(JSON.stringify({ id, method, params, sessionId }));
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}
function waitEvent(name, sessionId) {
  return new Promise((resolve) =>
    listeners.push((m) => { if (m.method === name && m.sessionId === sessionId) resolve(m); }));
}
async function evaluate(expression, sessionId) {
  const r = await send("Runtime.evaluate",
                       { expression, awaitPromise: true, returnByValue: true }, sessionId);
  if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

try {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  await send("Page.enable", {}, sessionId);
  // The page allows no script of its own; the checks run from outside it.
  await send("Page.setBypassCSP", { enabled: true }, sessionId);
  const loaded = waitEvent("Page.loadEventFired", sessionId);
  await send("Page.navigate", { url: pageUrl }, sessionId);
  await loaded;
  const played = await evaluate(`(async () => {
    const v = document.querySelector("video");
    if (!v) return { start: -1, end: -1, error: "no video element" };
    v.muted = true;
    try { await v.play(); } catch (e) { return { start: -1, end: -1, error: String(e) }; }
    const start = v.currentTime;
    await new Promise((r) => setTimeout(r, 1500));
    return { start, end: v.currentTime, error: v.error ? v.error.code : null };
  })()`, sessionId);
  await evaluate(axeSource + "; true", sessionId);
  const violations = await evaluate(`(async () => {
    const r = await axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
                                      nodes: v.nodes.map((n) => n.html) }));
  })()`, sessionId);
  console.log(JSON.stringify({ played, violations }));
} catch (e) {
  console.error(String(e));
  process.exitCode = 1;
} finally {
  clearTimeout(timer);
  socket.close();
  browser.kill("SIGTERM");
}
