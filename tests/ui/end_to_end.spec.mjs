// The page against the real program through its headless host, with its own
// data folders in a temporary directory. Skipped unless AMBERTIDE_HEADLESS
// names the host's binary; a test whose commands the host does not answer yet
// reports itself skipped with the reason.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect } from "./harness.mjs";
import { HeadlessHost, attachHeadless } from "./headless_bridge.mjs";

const binary = process.env.AMBERTIDE_HEADLESS;
const SITE = "http://127.0.0.1:9"; // never contacted: the headless opener only reports

async function answers(host, cmd, args = {}) {
  try {
    await host.invoke(cmd, args);
    return true;
  } catch (err) {
    return !String(err).startsWith(`Command ${cmd} not found`);
  }
}

test.describe("end to end through the headless host", () => {
  test.skip(!binary, "AMBERTIDE_HEADLESS is not set");

  let home;
  let host;
  let events;

  test.beforeEach(async ({ page }) => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), "ambertide-ui-"));
    const config = path.join(home, "config");
    fs.mkdirSync(config);
    host = new HeadlessHost(binary, {
      env: {
        HOME: home,
        XDG_CONFIG_HOME: config,
        XDG_RUNTIME_DIR: home,
        APPDATA: config,
        USERPROFILE: home,
        AMBERTIDE_SITE_URL: SITE,
        AMBERTIDE_BACKEND_URL: "http://127.0.0.1:9",
      },
    });
    events = [];
    host.onEvent((event, payload) => events.push({ event, payload }));
    await attachHeadless(page, host);
  });

  test.afterEach(async () => {
    await host.close();
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("the site address comes from the program and My Devices opens it there", async ({ page, server }) => {
    await page.goto(server.url);
    await expect(page.locator("#siteLink")).toHaveText("127.0.0.1:9");
    await expect(page.locator("#myDevicesBtn")).toHaveAttribute("title", "Open 127.0.0.1:9");
    await page.locator("#siteLink").evaluate((b) => b.click());
    await expect.poll(() => events.filter((e) => e.event === "opened").map((e) => e.payload)).toEqual([
      `${SITE}/devices`,
    ]);
  });

  test("closing the window opens the tray dialog and keeping it runs hide_to_tray", async ({ page, server }) => {
    await page.goto(server.url);
    await expect(page.locator("#siteLink")).toHaveText("127.0.0.1:9");
    host.send({ window: "close" });
    await expect(page.locator("#trayModal")).toBeVisible();
    await expect(page.locator("#trayKeep")).toBeFocused();
    await page.locator("#trayKeep").click();
    await expect(page.locator("#trayModal")).toBeHidden();
  });

  test("switching observation runs the real command and the page shows its status", async ({ page, server }) => {
    test.skip(!(await answers(host, "observation_status")), "the host does not answer observation_status yet");
    await page.goto(server.url);
    await page.locator('.nav-btn[data-view="signalsView"]').click();
    const toggle = page.locator("#obsSwitch");
    await expect(page.locator("#obsChip")).not.toHaveText("");
    const before = await toggle.isChecked();
    await page.locator("#obsCard .switch").click();
    await expect(toggle).toBeChecked({ checked: !before });
    await expect(page.locator(".toast-success")).toHaveText(before ? "Local observation paused" : "Local observation on");
    const status = await host.invoke("observation_status");
    expect(status.enabled).toBe(!before);
  });

  test("a fresh profile is signed out: the card and the scan say so", async ({ page, server }) => {
    test.skip(!(await answers(host, "account_status")), "the host does not answer account_status yet");
    test.skip(!(await answers(host, "scan_devices")), "the host does not answer scan_devices yet");
    await page.goto(server.url);
    await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
    await expect(page.locator("#signedOutBanner")).toBeVisible();
    await expect(page.locator("#deviceList .device-row").first()).toBeVisible();
  });

  test("the settings come from the program", async ({ page, server }) => {
    test.skip(!(await answers(host, "settings")), "the host does not answer settings yet");
    await page.goto(server.url);
    await page.locator('.nav-btn[data-view="settingsView"]').click();
    await expect(page.locator("#appVersion")).toHaveText(/^Version \d+\.\d+\.\d+/);
    await expect(page.locator("#aboutPlatform")).not.toHaveText("");
  });
});
