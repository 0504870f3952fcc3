import { test, expect, openApp } from "./harness.mjs";

test("the page starts signed in and shows the scanned devices", async ({ page, server }) => {
  await openApp(page, server);
  await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "connected");
  await expect(page.locator("#deviceList .device-row")).toHaveCount(6);
});
