// Screenshots of the four views at the window's default and minimum sizes,
// kept under build/ for a person to look at.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test, expect, openApp } from "./harness.mjs";

const OUT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build/ui-screenshots");

for (const [width, height] of [
  [1040, 720],
  [720, 520],
]) {
  test(`each view at ${width}×${height}`, async ({ page, server }) => {
    const shot = (name) => page.screenshot({ path: path.join(OUT, `${name}-${width}x${height}.png`) });
    await page.setViewportSize({ width, height });
    // Entry animations would catch the views half-faded.
    await page.emulateMedia({ reducedMotion: "reduce" });
    await openApp(page, server);
    await expect(page.locator("#deviceList .device-row").first()).toBeVisible();
    await shot("devices");

    await page.locator('.nav-btn[data-view="suggestionsView"]').click();
    await expect(page.locator("#sugList .sug-card").first()).toBeVisible();
    await shot("suggestions");

    await page.locator('.nav-btn[data-view="signalsView"]').click();
    await expect(page.locator("#timeline .signal-row").first()).toBeVisible();
    await shot("signals");

    await page.locator('.nav-btn[data-view="settingsView"]').click();
    await expect(page.locator("#appVersion")).toHaveText("Version 0.5.0");
    await shot("settings");
  });
}
