// The shared test set-up: a loopback server per worker, and a page that fails
// its test on any page error, console error or content security violation.
import { test as base, expect } from "@playwright/test";
import { startServer } from "./server.mjs";
import { installFake } from "./fake_bridge.mjs";

export { expect };

// A fixed clock (UTC, see the config) so times and day labels are stable.
export const NOW = Date.parse("2025-12-14T21:45:00Z");

export const test = base.extend({
  server: [
    async ({}, use) => {
      const server = await startServer();
      await use(server);
      await server.close();
    },
    { scope: "worker" },
  ],
  page: async ({ page }, use) => {
    const problems = [];
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(`console error: ${m.text()}`);
    });
    await page.addInitScript(() => {
      document.addEventListener("securitypolicyviolation", (e) => {
        console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
      });
    });
    await use(page);
    expect(problems, "page errors, console errors or policy violations").toEqual([]);
  },
});

// Opens the page with the fake bridge (answers merged over the defaults) and
// waits until the start-up has settled the account card and the first scan.
export async function openApp(page, server, answers = {}, { clock = true } = {}) {
  if (clock) {
    // Paused, so timers fire only when a test moves the clock on.
    await page.clock.install({ time: NOW - 60_000 });
    await page.clock.pauseAt(NOW);
  }
  await installFake(page, answers);
  await page.goto(server.url);
  await expect(page.locator("#accountCard")).not.toHaveAttribute("data-state", "loading");
}

export const calls = (page, name) => page.evaluate((n) => window.__fake.callsOf(n), name);
export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload ?? null]);
export const answer = (page, name, spec) => page.evaluate(([n, s]) => window.__fake.answer(n, s), [name, spec]);
export const release = (page, name, spec) =>
  page.evaluate(([n, s]) => window.__fake.release(n, s), [name, spec]);

// The browser's time texts use a narrow no-break space before AM/PM.
export const plain = (text) => String(text).replace(/[\u202f\u00a0]/g, " ");
