// What the Signals view costs the page's main thread, measured in Debian's
// headless Chromium with the fake bridge: the first draw, the 5 s refresh with
// the same and with changed data, and the timeframe switch to and from 5 000
// signals, each beside the floor of one frame with nothing to do; then the
// page's memory after forced collections over many changed refreshes (by the
// Refresh button). A benchmark, not a test: run it through scripts/bench-ui.
//
//   node redraw_bench.mjs [--src DIR] [--runs N] [--refreshes N]
import { chromium } from "@playwright/test";
import config from "./playwright.config.mjs";
import { startServer, SRC_DIR } from "./server.mjs";
import { installFake, fixture } from "./fake_bridge.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const srcDir = option("--src", SRC_DIR);
const refreshes = Number(option("--refreshes", 200));
const runs = Number(option("--runs", 5));

const NOW = Date.now();
const base = fixture("signal_view");
// `count` signals, newest first, one every 7 s back from `newest`, each shaped
// like one of the fixture's rows (so details, devices and sources vary).
const signals = (count, firstId, newest = NOW - 60_000) =>
  Array.from({ length: count }, (_, i) => ({
    ...base[i % base.length],
    id: firstId - i,
    observed_at: newest - i * 7_000,
  }));

// Runs inside the page: the time from `start` (a view action, or the 5 s
// refresh asking for the signals) until the frame that shows its result is
// drawn. The fake bridge answers at once, so the page is busy all along. The
// marks bound the same span in the trace, where its main-thread work is read.
function installTimer() {
  const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const settled = () => new Promise((done) => setTimeout(done, 0));
  const begin = () => {
    performance.mark("bench-start");
    return performance.now();
  };
  const end = (started) => {
    performance.mark("bench-end");
    return performance.now() - started;
  };
  window.__bench = {
    async time(action) {
      const started = begin();
      action();
      await settled();
      document.body.offsetHeight; // style and layout now, then the paint of the next frame
      await frame();
      return end(started);
    },
    // The next 5 s refresh, from its request for the signals to the drawn
    // frame after the status it reads last.
    nextRefresh() {
      const invoke = window.ambertide.invoke;
      return new Promise((done) => {
        let started = null;
        window.ambertide.invoke = (name, args) => {
          if (name === "list_signals") started = begin();
          const answer = invoke(name, args);
          if (name === "observation_status" && started !== null) {
            window.ambertide.invoke = invoke;
            answer.then(settled).then(() => {
              document.body.offsetHeight;
              return frame();
            }).then(() => done(end(started)));
          }
          return answer;
        };
      });
    },
  };
}

async function main() {
  const server = await startServer(srcDir);
  const browser = await chromium.launch(config.use.launchOptions);
  const context = await browser.newContext({ viewport: config.use.viewport, locale: config.use.locale });
  const page = await context.newPage();
  page.setDefaultTimeout(180_000); // a slow page is measured, not failed
  const cdp = await context.newCDPSession(page);

  let rows500 = signals(500, 1_000_000);
  await installFake(page, { list_signals: { ok: rows500 } });
  await page.addInitScript(installTimer);
  await page.goto(server.url);
  await page.locator("#accountCard:not([data-state=loading])").waitFor();
  const answer = (name, spec) => page.evaluate(([n, s]) => window.__fake.answer(n, s), [name, spec]);
  // The main thread's work between the page's two marks, from a trace of its
  // top-level tasks: what the action costs, whatever the frame rate makes the
  // page wait for.
  const traced = async (action, arg) => {
    const events = [];
    const collect = (e) => events.push(...e.value);
    cdp.on("Tracing.dataCollected", collect);
    const complete = new Promise((done) => cdp.once("Tracing.tracingComplete", done));
    await cdp.send("Tracing.start", { categories: "toplevel,blink.user_timing", transferMode: "ReportEvents" });
    const wall = await page.evaluate(action, arg);
    await cdp.send("Tracing.end");
    await complete;
    cdp.off("Tracing.dataCollected", collect);
    const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain");
    const mark = (name) => events.find((e) => e.name === name && e.cat.includes("blink.user_timing"))?.ts;
    const [from, to] = [mark("bench-start"), mark("bench-end")];
    let busy = 0;
    let until = -Infinity; // tasks nest; each microsecond counts once
    const tasks = events
      .filter((e) => e.ph === "X" && main && e.pid === main.pid && e.tid === main.tid)
      .sort((a, b) => a.ts - b.ts);
    for (const task of tasks) {
      const start = Math.max(task.ts, from, until);
      const stop = Math.min(task.ts + task.dur, to);
      if (stop > start) busy += stop - start;
      until = Math.max(until, task.ts + task.dur);
    }
    return { wall, main: from !== undefined && to !== undefined ? busy / 1000 : NaN };
  };
  // Actions run inside the page, so they take their one argument explicitly.
  const results = new Map();
  const record = async (name, action, arg = null) => {
    const measured = await traced(action, arg);
    // The floor: one frame of the same page with nothing to do.
    const floor = await traced(() => window.__bench.time(() => {}));
    if (!results.has(name)) results.set(name, { wall: [], main: [], floorWall: [], floorMain: [] });
    const r = results.get(name);
    r.wall.push(measured.wall);
    r.main.push(measured.main);
    r.floorWall.push(floor.wall);
    r.floorMain.push(floor.main);
  };
  const click = (selector) => window.__bench.time(() => document.querySelector(selector).click());
  const timeframe = (value) =>
    window.__bench.time(() => {
      const select = document.getElementById("timeframe");
      select.value = value;
      select.dispatchEvent(new Event("change"));
    });
  const refresh = () => window.__bench.nextRefresh();

  await record("open Signals, 500 signals", click, '.nav-btn[data-view="signalsView"]');
  for (let i = 0; i < runs; i++) await record("5 s refresh, 500 signals, unchanged", refresh);
  let nextId = 2_000_000;
  const changed = async () => {
    // The five dropped rows come back as the newest, so the page should hold
    // exactly as many nodes after each refresh as before.
    const now = Date.now();
    const fresh = rows500.slice(495).map((row, i) => ({ ...row, id: (nextId += 1), observed_at: now - i * 1000 }));
    rows500 = [...fresh, ...rows500.slice(0, 495)];
    await answer("list_signals", { ok: rows500 });
  };
  for (let i = 0; i < runs; i++) {
    await changed();
    await record("5 s refresh, 500 signals, 5 new", refresh);
  }
  for (let i = 0; i < runs; i++) {
    await answer("list_signals", { ok: signals(5000, 3_000_000 + i) });
    await record("timeframe switch to 5 000 signals", timeframe, "all");
    await answer("list_signals", { ok: rows500 });
    await record("timeframe switch back to 500 signals", timeframe, "today");
  }

  const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
  const cell = (v) => v.toFixed(1).padStart(8);
  console.log("Signals view in headless Chromium, in ms: the main thread's work for the action (median, max),");
  console.log("and the time from the action to its drawn frame (median), each beside its floor");
  console.log(
    "  what".padEnd(42) + "runs".padStart(5) + "main".padStart(8) + "max".padStart(8) + "floor".padStart(8) +
      "frame".padStart(8) + "floor".padStart(8),
  );
  for (const [name, r] of results) {
    console.log(
      `  ${name}`.padEnd(42) + String(r.main.length).padStart(5) + cell(median(r.main)) + cell(Math.max(...r.main)) +
        cell(median(r.floorMain)) + cell(median(r.wall)) + cell(median(r.floorWall)),
    );
  }
  console.log("  (floor: the same page drawing one frame with nothing to do; frame times move in steps of the");
  console.log("   frame interval, so the main thread's work is the measure)");

  // Memory: many changed refreshes; after forced collections the heap and the
  // node count must come back to where they were.
  await cdp.send("HeapProfiler.enable");
  const memory = async () => {
    // The fake bridge's record of every call is the bench's, not the page's.
    await page.evaluate(() => {
      window.__fake.calls.length = 0;
    });
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    const heap = await cdp.send("Runtime.getHeapUsage");
    const dom = await cdp.send("Memory.getDOMCounters");
    return { heap: heap.usedSize / 1048576, nodes: dom.nodes, listeners: dom.jsEventListeners };
  };
  console.log(`memory over ${refreshes} changed refreshes of 500 signals (after forced collection)`);
  console.log("  refreshes".padEnd(14) + "heap MiB".padStart(10) + "nodes".padStart(9) + "listeners".padStart(11));
  const show = (n, m) =>
    console.log(`  ${n}`.padEnd(14) + m.heap.toFixed(2).padStart(10) + String(m.nodes).padStart(9) + String(m.listeners).padStart(11));
  show(0, await memory());
  for (let i = 1; i <= refreshes; i++) {
    await changed();
    await page.locator("#refreshSignals").click();
    await page.locator("#refreshSignals:not([aria-busy])").waitFor();
    if (i % Math.max(1, Math.floor(refreshes / 4)) === 0) show(i, await memory());
  }

  await browser.close();
  await server.close();
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
