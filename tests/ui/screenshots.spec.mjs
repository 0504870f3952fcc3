// Screenshots of the four views at the window's size, kept under build/ for a
// person to look at.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test, expect, openApp } from "./harness.mjs";

const OUT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build/ui-screenshots");

test("each view at 1040×720", async ({ page, server }) => {
  await page.setViewportSize({ width: 1040, height: 720 });
  // Entry animations would catch the views half-faded.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await openApp(page, server);
  await expect(page.locator("#deviceList .device-row").first()).toBeVisible();
  await page.screenshot({ path: path.join(OUT, "devices.png") });

  await page.locator('.nav-btn[data-view="suggestionsView"]').click();
  await expect(page.locator("#sugList .sug-card").first()).toBeVisible();
  await page.screenshot({ path: path.join(OUT, "suggestions.png") });

  await page.locator('.nav-btn[data-view="signalsView"]').click();
  await expect(page.locator("#timeline .signal-row").first()).toBeVisible();
  await page.screenshot({ path: path.join(OUT, "signals.png") });

  await page.locator('.nav-btn[data-view="settingsView"]').click();
  await expect(page.locator("#appVersion")).toHaveText("Version 0.5.0");
  await page.screenshot({ path: path.join(OUT, "settings.png") });
});
