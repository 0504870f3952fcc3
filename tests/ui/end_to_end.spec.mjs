// The page against the real program through its headless host, with its own
// data folders in a temporary directory. Skipped unless AMBERTIDE_HEADLESS
// names the host's binary.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect } from "./harness.mjs";
import { HeadlessHost, attachHeadless } from "./headless_bridge.mjs";

const binary = process.env.AMBERTIDE_HEADLESS;

test.describe("end to end through the headless host", () => {
  test.skip(!binary, "AMBERTIDE_HEADLESS is not set");

  let home;
  let host;

  test.beforeEach(async ({ page }) => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), "ambertide-ui-"));
    const config = path.join(home, "config");
    fs.mkdirSync(config);
    host = new HeadlessHost(binary, {
      env: { HOME: home, XDG_CONFIG_HOME: config, APPDATA: config, USERPROFILE: home },
    });
    await attachHeadless(page, host);
  });

  test.afterEach(async () => {
    await host.close();
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("the real program answers the page's start-up and the settings", async ({ page, server }) => {
    await page.goto(server.url);
    // Signed out on a fresh profile: the card settles and the scan says so.
    await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
    await expect(page.locator("#signedOutBanner")).toBeVisible();
    await expect(page.locator("#appVersion")).toHaveText(/^Version \S+/);

    await page.locator('.nav-btn[data-view="settingsView"]').click();
    await expect(page.locator("#aboutPlatform")).not.toHaveText("");
  });

  test("switching observation runs the real command and the page shows its status", async ({ page, server }) => {
    await page.goto(server.url);
    await page.locator('.nav-btn[data-view="signalsView"]').click();
    const toggle = page.locator("#obsSwitch");
    const before = await toggle.isChecked();
    await page.locator("#obsCard .switch").click();
    await expect(toggle).toBeChecked({ checked: !before });
    await expect(page.locator(".toast-success")).toHaveText(
      before ? "Local observation paused" : "Local observation on",
    );
    // The stored setting agrees when read back from the program.
    const status = await host.invoke("observation_status");
    expect(status.enabled).toBe(!before);
  });
});
