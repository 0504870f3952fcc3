// The Devices view: scanning, the rows and their actions, the catalog search.
import { test, expect, openApp, calls, answer, release, plain, emit } from "./harness.mjs";
import { fixture } from "./fake_bridge.mjs";

const scan = fixture("scan_result");
const row = (page, key) => page.locator(`.device-row[data-key="${key}"]`);
const scanWith = (devices, signedOut = false) => ({ ok: { devices, signed_out: signedOut } });

test("the first scan reports no new devices; a later scan with one more key reports it with a toast", async ({ page, server }) => {
  const first = scan.devices.slice(0, 3);
  await openApp(page, server, { scan_devices: { seq: [scanWith(first), scanWith(scan.devices.slice(0, 4))] } });
  await expect(page.locator("#scanSummary")).toHaveText(/^3 devices found · scanned 9:45\sPM$/);
  await expect(page.locator(".toast", { hasText: "Scan complete" })).toHaveCount(0);

  await page.locator("#scanBtn").click();
  await expect(page.locator("#scanSummary")).toHaveText("4 devices found · 1 new device since the last scan");
  await expect(page.locator(".toast-success")).toHaveText("Scan complete — 1 new device found");
});

test("scan summary and list for no devices, a failure and an expired session", async ({ page, server }) => {
  await openApp(page, server, {
    scan_devices: { seq: [scanWith([]), { err: "SESSION_EXPIRED" }] },
  });
  await expect(page.locator("#scanSummary")).toHaveText("No supported devices found on this computer.");
  await expect(page.locator("#deviceList .empty")).toHaveText(/No supported devices found\s*Plug in a device and scan again\./);

  await answer(page, "account_status", { ok: { email: "", connected: false } });
  await page.locator("#scanBtn").click();
  await expect(page.locator("#scanSummary")).toHaveText("The scan could not finish.");
  const error = page.locator("#deviceList .error-line");
  await expect(error).toHaveText("Your session expired. Connect your account again.");
  await expect(error).toHaveAttribute("role", "alert");
  await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
  expect((await calls(page, "account_status")).length).toBe(2);
  await expect(page.locator("#scanBtn")).toBeEnabled();
  await expect(page.locator("#scanIndicator")).toBeHidden();
});

test("while a scan runs the button is busy and a second press does nothing", async ({ page, server }) => {
  await openApp(page, server, { scan_devices: { seq: [{ ok: scan }, { hold: true }] } });
  await page.locator("#scanBtn").click();
  await expect(page.locator("#scanBtn")).toHaveText("Scanning…");
  await expect(page.locator("#scanBtn")).toBeDisabled();
  await expect(page.locator("#scanIndicator")).toBeVisible();
  await expect(page.locator("#scanSummary")).toHaveText("Looking for supported devices…");
  // A programmatic second scan (the tray's scan item) is dropped too.
  await emit(page, "scan-requested");
  expect((await calls(page, "scan_devices")).length).toBe(2);
  await release(page, "scan_devices", { ok: scan });
  await expect(page.locator("#scanBtn")).toHaveText("Scan this computer");
  await expect(page.locator("#scanBtn")).toBeEnabled();
});

test("rows show chips, facts, notes and the actions of their state", async ({ page, server }) => {
  await openApp(page, server);
  await expect(page.locator(".device-row")).toHaveCount(6); // the ignored keyboard is hidden
  const mouse = row(page, "k-mouse");
  await expect(mouse.locator(".chip")).toHaveText("Ready to add");
  await expect(mouse.locator(".chip")).toHaveClass(/accent/);
  await expect(mouse.locator(".device-meta")).toHaveText("Logi · Mouse · Wireless receiver");
  await expect(mouse.locator(".device-facts")).toHaveText(
    "3 Windows entries grouped into one device · no unit serial, so it is recognised by model only",
  );
  await expect(mouse.locator(".device-note")).toHaveText("Identified as Logi MX Master 3S.");
  await expect(mouse.locator(".device-actions button")).toHaveText(["Add as MX Master 3S", "Add unmatched", "Choose another", "Ignore"]);

  const monitor = row(page, "k-monitor");
  await expect(monitor.locator(".chip")).toHaveText("Added to Ambertide");
  await expect(monitor.locator(".device-meta")).toHaveText("Dell · Monitor · DisplayPort");
  await expect(monitor.locator(".device-note")).toHaveText("In your account as “Desk monitor”.");
  await expect(monitor.locator("button")).toHaveCount(0);

  const headset = row(page, "k-headset");
  await expect(headset.locator(".chip")).toHaveText("Possibly added already");
  await expect(headset.locator(".device-note")).toHaveText(
    "Looks like the same model as “Old headset”, but we cannot prove it is the same unit.",
  );
  await expect(headset.locator(".device-actions button")).toHaveText(["Same one — link it", "A different unit — add it", "Ignore"]);

  const unknown = row(page, "k-unknown");
  await expect(unknown.locator(".device-name")).toHaveText("Unidentified device");
  await expect(unknown.locator(".device-meta")).toHaveText("Other device · USB");
  await expect(unknown.locator(".device-actions button")).toHaveText(["Add to Ambertide", "Add and match a product", "Ignore"]);

  await expect(row(page, "k-webcam").locator(".chip")).toHaveText("Added · needs product match");
  await expect(row(page, "k-webcam").locator(".device-actions button")).toHaveText(["Match a product"]);
  await expect(row(page, "k-drive").locator(".device-note")).toHaveText("Looks like SanDisk Ultra Fit 128GB. Confirm to match it.");

  await page.locator("#showIgnored").check({ force: true });
  await expect(row(page, "k-keyboard").locator(".chip")).toHaveText("Ignored");
  await expect(row(page, "k-keyboard").locator(".device-actions button")).toHaveText(["Stop ignoring"]);
});

const addCases = [
  ["k-mouse", "Add as MX Master 3S", { key: "k-mouse", canonicalProductId: "p-mx3s", matchedVia: "auto_authoritative", linkToDeviceId: null }],
  ["k-drive", "Add as Ultra Fit 128GB", { key: "k-drive", canonicalProductId: "p-ultrafit", matchedVia: "user_confirmed_suggestion", linkToDeviceId: null }],
  ["k-mouse", "Add unmatched", { key: "k-mouse", canonicalProductId: null, matchedVia: null, linkToDeviceId: null }],
  ["k-headset", "Same one — link it", { key: "k-headset", canonicalProductId: null, matchedVia: null, linkToDeviceId: "dev-2" }],
  ["k-headset", "A different unit — add it", { key: "k-headset", canonicalProductId: null, matchedVia: null, linkToDeviceId: null }],
  ["k-unknown", "Add to Ambertide", { key: "k-unknown", canonicalProductId: null, matchedVia: null, linkToDeviceId: null }],
];
for (const [key, label, args] of addCases) {
  test(`"${label}" on ${key} sends add_device with its arguments, then rescans`, async ({ page, server }) => {
    await openApp(page, server, { add_device: { hold: true } });
    await row(page, key).getByRole("button", { name: label }).click();
    const r = row(page, key);
    await expect(r).toHaveAttribute("aria-busy", "true");
    await expect(r.locator(".device-actions .btn.primary")).toHaveText("Adding to Ambertide…");
    for (const b of await r.locator("button").all()) await expect(b).toBeDisabled();
    expect(await calls(page, "add_device")).toEqual([args]);
    await release(page, "add_device", { ok: "dev-9" });
    const name = key === "k-unknown" ? "Unidentified device" : scan.devices.find((d) => d.key === key).product_name;
    await expect(page.locator(".toast-success").first()).toHaveText(`${name} added to My Devices`);
    expect((await calls(page, "scan_devices")).length).toBe(2);
  });
}

test("a failed add restores the row and shows the error", async ({ page, server }) => {
  await openApp(page, server, { add_device: { err: "could not save the device: conflict" } });
  await row(page, "k-unknown").getByRole("button", { name: "Add to Ambertide" }).click();
  await expect(page.locator(".toast-error")).toHaveText("Could not save the device: conflict.");
  await expect(row(page, "k-unknown").getByRole("button", { name: "Add to Ambertide" })).toBeEnabled();
  await expect(row(page, "k-unknown")).not.toHaveAttribute("aria-busy", "true");
  expect((await calls(page, "scan_devices")).length).toBe(1);
});

test("adding while not connected sends nothing and focuses Connect account", async ({ page, server }) => {
  await openApp(page, server, { account_status: { ok: { email: "", connected: false } } });
  await row(page, "k-unknown").getByRole("button", { name: "Add to Ambertide" }).click();
  await expect(page.locator(".toast-error")).toHaveText("Connect your Ambertide account first.");
  await expect(page.locator("#connectBtn")).toBeFocused();
  expect(await calls(page, "add_device")).toEqual([]);
});

test("ignore and stop ignoring change the row locally; stop ignoring shows Ready to add", async ({ page, server }) => {
  await openApp(page, server);
  await row(page, "k-unknown").getByRole("button", { name: "Ignore" }).click();
  await expect(page.locator(".toast-info")).toHaveText("Ignoring Unidentified device");
  await expect(row(page, "k-unknown")).toHaveCount(0);
  await page.locator("#showIgnored").check({ force: true });
  // The webcam was added to the account, yet stop ignoring shows it ready to add until the next scan.
  await row(page, "k-keyboard").getByRole("button", { name: "Stop ignoring" }).click();
  await expect(row(page, "k-keyboard").locator(".chip")).toHaveText("Ready to add");
  await expect(page.locator(".toast-info").last()).toHaveText("No longer ignoring Keychron K2");
  expect(await calls(page, "set_ignored")).toEqual([
    { key: "k-unknown", ignored: true },
    { key: "k-keyboard", ignored: false },
  ]);
  expect((await calls(page, "scan_devices")).length).toBe(1);
});

test("a failed ignore enables the buttons again", async ({ page, server }) => {
  await openApp(page, server, { set_ignored: { err: "could not save the ignored devices: read-only" } });
  await row(page, "k-unknown").getByRole("button", { name: "Ignore" }).click();
  await expect(page.locator(".toast-error")).toHaveText("Could not save the ignored devices: read-only.");
  await expect(row(page, "k-unknown").getByRole("button", { name: "Ignore" })).toBeEnabled();
});

test("with every device ignored the list says so, not that there are none", async ({ page, server }) => {
  const all = scan.devices.map((d) => ({ ...d, state: "ignored" }));
  await openApp(page, server, { scan_devices: scanWith(all) });
  await expect(page.locator("#deviceList .empty")).toHaveText(
    /Every device on this computer is ignored\s*Turn on “Show ignored” to see them and stop ignoring one\./,
  );
});

test("signed out: the banner shows the site's host and its link opens /devices", async ({ page, server }) => {
  await openApp(page, server, {
    account_status: { ok: { email: "", connected: false } },
    scan_devices: scanWith(scan.devices, true),
    site_url: { ok: "https://my.ambertide.example" },
  });
  const banner = page.locator("#signedOutBanner");
  await expect(banner).toBeVisible();
  await expect(banner).toHaveText(
    "Nothing leaves this computer while you are signed out. Connect your Ambertide account to add devices to my.ambertide.example.",
  );
  await page.locator("#siteLink").click();
  expect(await calls(page, "open_site")).toEqual([{ path: "/devices" }]);
});

test("a device named like markup stays text everywhere", async ({ page, server }) => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';
  const device = { ...scan.devices[3], product_name: evil, vendor_name: "<i>Vendor</i>", detail: "<script>x</script>" };
  await openApp(page, server, { scan_devices: scanWith([device]), set_ignored: { ok: null } });
  const r = row(page, "k-unknown");
  await expect(r.locator(".device-name")).toHaveText(evil);
  await expect(r.locator(".device-meta")).toHaveText("<i>Vendor</i> · Other device · <script>x</script>");
  await expect(r.locator("img, b, i, script")).toHaveCount(0);
  await r.getByRole("button", { name: "Ignore" }).click();
  await expect(page.locator(".toast-info")).toHaveText(`Ignoring ${evil}`);
  await expect(page.locator("#toasts img")).toHaveCount(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
});

test.describe("catalog search", () => {
  test("opens prefilled, searches at once, debounces input and ignores short text", async ({ page, server }) => {
    await openApp(page, server);
    const r = row(page, "k-mouse");
    await r.getByRole("button", { name: "Choose another" }).click();
    const field = r.getByRole("searchbox", { name: "Search the Ambertide catalog" });
    await expect(field).toHaveValue("Logi MX Master 3S");
    await expect(field).toBeFocused();
    await expect(field).toHaveAttribute("placeholder", "Search the Ambertide catalog…");
    await expect(r.locator(".search-result")).toHaveText(["Logi MX Master 3S910-006557", "Logi MX Anywhere 3"]);
    await expect(r.locator(".search-note")).toHaveText("Matching is optional. A device with no catalog product still tracks its own time.");
    expect(await calls(page, "suggest_products")).toEqual([{ query: "Logi MX Master 3S", category: "mouse" }]);

    await field.fill("m");
    await page.clock.runFor(300);
    await expect(r.locator(".search-results")).toBeEmpty();
    expect((await calls(page, "suggest_products")).length).toBe(1);

    await field.fill("mx ");
    await field.fill("mx a");
    await page.clock.runFor(249);
    expect((await calls(page, "suggest_products")).length).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => calls(page, "suggest_products")).toHaveLength(2);
    expect((await calls(page, "suggest_products"))[1]).toEqual({ query: "mx a", category: "mouse" });

    // Opening it again only focuses the field.
    await page.locator("#scanBtn").focus();
    await r.getByRole("button", { name: "Choose another" }).click();
    await expect(r.locator(".search-panel")).toHaveCount(1);
    await expect(field).toBeFocused();
    await field.press("Escape");
    await expect(r.locator(".search-panel")).toHaveCount(0);
  });

  test("a slow answer that arrives after a newer search started is dropped", async ({ page, server }) => {
    await openApp(page, server, { suggest_products: { hold: true } });
    const r = row(page, "k-unknown");
    await r.getByRole("button", { name: "Add and match a product" }).click();
    const field = r.getByRole("searchbox");
    await expect(field).toHaveValue("");
    expect(await calls(page, "suggest_products")).toEqual([]);
    await field.fill("alpha");
    await page.clock.runFor(250);
    await expect(r.locator(".search-results")).toHaveText("Searching…");
    await field.fill("beta");
    await page.clock.runFor(250);
    await expect.poll(() => calls(page, "suggest_products")).toHaveLength(2);
    await release(page, "suggest_products", { ok: [{ id: "old", name: "Old", model_number: null, manufacturer_name: "Slow", status: "active" }] });
    await expect(r.locator(".search-results")).toHaveText("Searching…");
    await release(page, "suggest_products", { ok: [] });
    await expect(r.locator(".search-results")).toHaveText("Nothing in the catalog matches yet. You can still add this device unmatched.");
  });

  // Closing by keyboard or by the Close button puts the focus back on the
  // button that opened the panel, never on the page body.
  const openers = [
    ["k-mouse", "Choose another", "Escape"],
    ["k-unknown", "Add and match a product", "Close"],
    ["k-webcam", "Match a product", "Escape"],
  ];
  for (const [key, opener, how] of openers) {
    test(`"${opener}": closing the panel with ${how} returns the focus to it`, async ({ page, server }) => {
      await openApp(page, server);
      const r = row(page, key);
      await r.getByRole("button", { name: opener }).press("Enter");
      const field = r.getByRole("searchbox");
      await expect(field).toBeFocused();
      if (how === "Escape") await field.press("Escape");
      else await r.getByRole("button", { name: "Close" }).press("Enter");
      await expect(r.locator(".search-panel")).toHaveCount(0);
      await expect(r.getByRole("button", { name: opener })).toBeFocused();
    });
  }

  test("a failed search shows the sentence in red", async ({ page, server }) => {
    await openApp(page, server, { suggest_products: { err: "SIGNED_OUT" } });
    const r = row(page, "k-mouse");
    await r.getByRole("button", { name: "Choose another" }).click();
    await expect(r.locator(".search-results .error-note")).toHaveText("Connect your Ambertide account first.");
  });

  test("choosing a result adds with user_selected, linking when matching an account device", async ({ page, server }) => {
    await openApp(page, server);
    await row(page, "k-webcam").getByRole("button", { name: "Match a product" }).click();
    await row(page, "k-webcam").locator(".search-result").first().click();
    await row(page, "k-mouse").getByRole("button", { name: "Choose another" }).click();
    await row(page, "k-mouse").locator(".search-result").nth(1).click();
    expect(await calls(page, "add_device")).toEqual([
      { key: "k-webcam", canonicalProductId: "p-1", matchedVia: "user_selected", linkToDeviceId: "dev-3" },
      { key: "k-mouse", canonicalProductId: "p-2", matchedVia: "user_selected", linkToDeviceId: null },
    ]);
  });
});

test("the scan time in the summary follows the locale's hour and minute", async ({ page, server }) => {
  await openApp(page, server);
  expect(plain(await page.locator("#scanSummary").textContent())).toBe("7 devices found · scanned 9:45 PM");
});
