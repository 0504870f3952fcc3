// The page's bridge forwarded to the real program through its headless host:
// JSON lines on the host's standard input and output. Requests are
// {"id":N,"cmd":name,"args":{...}}, answers {"id":N,"ok":V} or {"id":N,"err":V},
// events {"event":name,"payload":V}. The page sees the same window.ambertide
// as under a real shell.
import { spawn } from "node:child_process";
import readline from "node:readline";

export class HeadlessHost {
  constructor(binary, { env = {}, args = [] } = {}) {
    this.next = 1;
    this.pending = new Map();
    this.eventSinks = new Set();
    this.stderr = "";
    this.child = spawn(binary, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
    this.child.stderr.on("data", (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-8000);
    });
    this.exited = new Promise((resolve) => this.child.once("exit", (code, signal) => resolve({ code, signal })));
    this.exited.then(() => {
      for (const { reject } of this.pending.values()) reject("the headless host exited");
      this.pending.clear();
    });
    readline.createInterface({ input: this.child.stdout }).on("line", (line) => this.onLine(line));
  }

  onLine(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return; // not a protocol line
    }
    if (message && typeof message.event === "string") {
      for (const sink of this.eventSinks) sink(message.event, message.payload ?? null);
      return;
    }
    const waiter = message && this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    if (Object.prototype.hasOwnProperty.call(message, "err")) waiter.reject(message.err);
    else waiter.resolve(message.ok ?? null);
  }

  invoke(cmd, args = {}) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  // A raw protocol line other than a command (e.g. {"window":"close"}).
  send(message) {
    this.child.stdin.write(`${JSON.stringify(message)}\n`);
  }

  onEvent(sink) {
    this.eventSinks.add(sink);
    return () => this.eventSinks.delete(sink);
  }

  // Ends the host through the end of its input; resolves to how it exited.
  async close() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.stdin.end();
      const timer = setTimeout(() => this.child.kill("SIGTERM"), 10_000);
      await this.exited;
      clearTimeout(timer);
    }
    return this.exited;
  }
}

// Runs inside the page before its scripts: window.ambertide over the
// functions that Playwright exposes.
function installHeadlessBridge() {
  const listeners = new Map();
  window.__ambertideDeliver = (event, payload) => {
    for (const handler of listeners.get(event) || []) handler({ event, payload });
  };
  window.ambertide = {
    async invoke(name, args) {
      const answer = await window.__ambertideInvoke(name, args ?? {});
      if (answer && Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
      return answer ? answer.ok : null;
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve(() => {
        const list = listeners.get(event) || [];
        const at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      });
    },
  };
}

// Connects a page to a running host: commands go to the host, events come
// back to the page's listeners.
export async function attachHeadless(page, host) {
  await page.exposeFunction("__ambertideInvoke", async (name, args) => {
    try {
      return { ok: await host.invoke(name, args) };
    } catch (err) {
      return { err: typeof err === "string" ? err : String(err) };
    }
  });
  await page.addInitScript(installHeadlessBridge);
  host.onEvent((event, payload) => {
    page
      .evaluate(([e, p]) => window.__ambertideDeliver && window.__ambertideDeliver(e, p), [event, payload])
      .catch(() => {}); // the page may be closing
  });
}
