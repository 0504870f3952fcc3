// The bridge adapter of the end-to-end tests, against a stand-in host that
// speaks the same JSON lines as the real one.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test, expect } from "./harness.mjs";
import { HeadlessHost, attachHeadless } from "./headless_bridge.mjs";

const STAND_IN = path.join(path.dirname(fileURLToPath(import.meta.url)), "stand_in_host.mjs");

test("commands, answers, errors and events travel through the adapter", async ({ page, server }) => {
  const host = new HeadlessHost(process.execPath, { args: [STAND_IN] });
  try {
    await attachHeadless(page, host);
    await page.goto(server.url);
    await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
    await expect(page.locator("#signedOutBanner")).toContainText("stand-in.example.");
    await expect(page.locator("#appVersion")).toHaveText("Version 9.9.9");

    // An error answer reaches the page as its text.
    const error = await page.evaluate(() => window.ambertide.invoke("no_such_command", {}).catch((e) => e));
    expect(error).toBe("Command no_such_command not found");

    // A command that emits an event: both the answer and the event arrive.
    await page.locator('.nav-btn[data-view="signalsView"]').click();
    await expect(page.locator("#obsPillText")).toHaveText("Observation active");
    await page.locator("#obsCard .switch").click();
    await expect(page.locator(".toast-success")).toHaveText("Local observation paused");
    await expect(page.locator("#obsPillText")).toHaveText("Observation paused");
    await host.invoke("set_observation", { enabled: true }); // from outside the page: only the event tells it
    await expect(page.locator("#obsPillText")).toHaveText("Observation active");
  } finally {
    await host.close();
  }
});
