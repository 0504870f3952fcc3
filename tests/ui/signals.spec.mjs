// The Signals and Settings views, view switching and the tray dialog.
import { test, expect, openApp, calls, emit, release, answer, plain, NOW } from "./harness.mjs";
import { fixture } from "./fake_bridge.mjs";

const status = fixture("observation_status");
const settings = fixture("settings_view");
const openView = (page, id) => page.locator(`.nav-btn[data-view="${id}"]`).click();
const MIDNIGHT = Date.parse("2025-12-14T00:00:00Z");

test("view switching shows one section, marks the button and fires view-changed", async ({ page, server }) => {
  await openApp(page, server);
  await page.evaluate(() => {
    window.__views = [];
    window.addEventListener("view-changed", (e) => window.__views.push(e.detail.id));
  });
  await openView(page, "signalsView");
  await expect(page.locator("#signalsView")).toBeVisible();
  await expect(page.locator("#devicesView")).toBeHidden();
  await expect(page.locator('.nav-btn[data-view="signalsView"]')).toHaveAttribute("aria-current", "page");
  await expect(page.locator('.nav-btn[data-view="devicesView"]')).not.toHaveAttribute("aria-current", "page");
  await page.locator("#signalsView [data-goto=settingsView]").click();
  await expect(page.locator("#settingsView")).toBeVisible();
  await page.locator("#obsPill").click();
  await expect(page.locator("#signalsView")).toBeVisible();
  await emit(page, "open-suggestions");
  await expect(page.locator("#suggestionsView")).toBeVisible();
  await emit(page, "scan-requested");
  await expect(page.locator("#devicesView")).toBeVisible();
  expect(await page.evaluate(() => window.__views)).toEqual(["signalsView", "settingsView", "signalsView", "suggestionsView", "devicesView"]);
  await expect.poll(() => calls(page, "scan_devices")).toHaveLength(2);
});

const timeframes = [
  ["today", { sinceMs: MIDNIGHT }, "signals today"],
  ["24h", { sinceHours: 24 }, "signals in the last 24 hours"],
  ["7d", { sinceHours: 168 }, "signals in the last 7 days"],
  ["all", {}, "signals retained"],
];
for (const [value, query, label] of timeframes) {
  test(`timeframe ${value} sends ${JSON.stringify(query)} to the summary and the list`, async ({ page, server }) => {
    await openApp(page, server);
    await openView(page, "signalsView");
    await expect(page.locator("#timeline .signal-row").first()).toBeVisible();
    if (value !== "today") await page.locator("#timeframe").selectOption(value);
    await expect(page.locator("#sumSignalsLabel")).toHaveText(label);
    await expect.poll(async () => (await calls(page, "list_signals")).at(-1)).toEqual({
      deviceKey: null, kind: null, ...query, limit: 500,
    });
    expect((await calls(page, "observation_summary")).at(-1)).toEqual(query);
  });
}

test("opening Signals loads status, summary, devices, signals and diagnostics in order", async ({ page, server }) => {
  await openApp(page, server);
  await page.evaluate(() => window.__fake.calls.splice(0));
  await openView(page, "signalsView");
  await expect(page.locator("#diagList li")).toHaveCount(2);
  const order = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
  expect(order).toEqual(["observation_status", "observation_summary", "observation_devices", "list_signals", "watcher_log"]);
  expect(await calls(page, "watcher_log")).toEqual([{ limit: 40 }]);
  await expect(page.locator("#sumSignals")).toHaveText("42");
  await expect(page.locator("#sumDisconnects")).toHaveText("9");
  await expect(page.locator("#sumConnects")).toHaveText("8");
  await expect(page.locator("#sumDisplay")).toHaveText("5");
  await expect(page.locator("#sumErrors")).toHaveText("2");
  await expect(page.locator("#sumRestarts")).toHaveText("1");
  await expect(page.locator("#deviceFilter option")).toHaveText(["All devices", "MX Master 3S (12)", "k-nameless (3)"]);
  await expect(page.locator("#kindFilter option")).toHaveCount(16);
  await expect(page.locator("#signalCount")).toHaveText("7 signals shown");
  await expect(page.locator("#timeline .day-heading")).toHaveText(["Today", "Yesterday", "Wed, Dec 10"]);
  const first = page.locator("#timeline .signal-row").first();
  await expect(first.locator(".signal-main")).toHaveText("U2723QE");
  await expect(first.locator(".signal-detail")).toHaveText("Display changed · 60 Hz → 144 Hz");
  await expect(first.locator(".signal-source")).toHaveText("Display");
  expect(plain(await first.locator(".signal-time").getAttribute("title"))).toBe("9:41:00 PM");
  // A row without a device shows its sentence; "start" alone gives no second line.
  const last = page.locator("#timeline .signal-row").last();
  await expect(last.locator(".signal-main")).toHaveText("Observation started");
  await expect(last.locator(".signal-detail")).toHaveCount(0);
  expect(plain(await page.locator("#diagList li").first().textContent())).toBe("8:13:20 AM  devices: watching device interfaces");
});

test("filters reload the signals with their keys; Errors only keeps the error kinds", async ({ page, server }) => {
  await openApp(page, server);
  await openView(page, "signalsView");
  await expect(page.locator("#timeline .signal-row")).toHaveCount(7);
  await page.locator("#deviceFilter").selectOption("k-mouse");
  await page.locator("#kindFilter").selectOption("device_disconnected");
  await expect.poll(async () => (await calls(page, "list_signals")).at(-1)).toEqual({
    deviceKey: "k-mouse", kind: "device_disconnected", sinceMs: MIDNIGHT, limit: 500,
  });
  await page.locator("#errorsOnly").check({ force: true });
  await expect(page.locator("#timeline .signal-row")).toHaveCount(2);
  await expect(page.locator("#signalCount")).toHaveText("2 signals shown");
});

test("the empty timeline notes", async ({ page, server }) => {
  await openApp(page, server, { list_signals: { ok: [] } });
  await openView(page, "signalsView");
  await expect(page.locator("#timeline .empty")).toHaveText(/No device changes recorded\s*Nothing observed today\./);
  await expect(page.locator("#signalCount")).toHaveText("");
  await page.locator("#timeframe").selectOption("7d");
  await page.locator("#errorsOnly").check({ force: true });
  await expect(page.locator("#timeline .empty")).toHaveText(
    /No device or driver errors recorded\s*Nothing went wrong in the last 7 days as far as Windows reported\./,
  );
  await page.locator("#errorsOnly").uncheck({ force: true });
  await answer(page, "set_observation", { ok: { ...status, enabled: false, active: false } });
  await page.locator("#obsCard .switch").click();
  await expect(page.locator("#timeline .empty")).toHaveText(
    /No device changes recorded\s*Switch observation on to start keeping a local record\./,
  );
});

const statuses = [
  [{ ...status }, "Active", "On", /^Since 8:13\sAM · 42 signals in the last 24 hours · 3\.20 MB on this computer · keeps running when the window is closed\.$/, "Observation active"],
  [{ ...status, since: null, count_24h: 1 }, "Active", "On", /^1 signal in the last 24 hours · 3\.20 MB on this computer · keeps running when the window is closed\.$/, "Observation active"],
  [{ ...status, active: false }, "Starting", "Off", /^Starting the watchers…$/, "Observation paused"],
  [{ ...status, enabled: false, active: false }, "Paused", "Off", /^Paused\. 310 signals kept from before\. Selected device and system changes are stored only on this computer\.$/, "Observation paused"],
  [{ ...status, enabled: false, active: false, count_total: 0 }, "Paused", "Off", /^Paused\. When on, selected device and system changes are stored only on this computer\.$/, "Observation paused"],
];
for (const [s, chip, label, meta, pill] of statuses) {
  test(`observation status ${chip} (${JSON.stringify({ enabled: s.enabled, active: s.active, since: s.since, total: s.count_total })})`, async ({ page, server }) => {
    await openApp(page, server, { observation_status: { ok: s } });
    await openView(page, "signalsView");
    await expect(page.locator("#obsChip")).toHaveText(chip);
    await expect(page.locator("#obsSwitchLabel")).toHaveText(label);
    await expect(page.locator("#obsMeta")).toHaveText(meta);
    await expect(page.locator("#obsPillText")).toHaveText(pill);
    await expect(page.locator("#obsBadge")).toBeVisible({ visible: pill === "Observation active" });
    await expect(page.locator("#obsSwitch")).toBeChecked({ checked: s.enabled });
    await expect(page.locator("#settingsObsSwitch")).toBeChecked({ checked: s.enabled });
  });
}

test("an observation-changed event renders the status and the retention", async ({ page, server }) => {
  await openApp(page, server);
  await emit(page, "observation-changed", { ...status, enabled: false, active: false, retention_days: 7 });
  await expect(page.locator("#obsPillText")).toHaveText("Observation paused");
  await expect(page.locator("#obsBadge")).toBeHidden();
  await expect(page.locator("#retentionDays")).toHaveText("7");
});

test("a status failure on opening Signals is written into the meta line", async ({ page, server }) => {
  await openApp(page, server, { observation_status: { err: "could not open the observation store: locked" } });
  await openView(page, "signalsView");
  await expect(page.locator("#obsMeta")).toHaveText("Could not open the observation store: locked.");
});

test("switching observation: success toasts and reloads; a failure puts the switch back", async ({ page, server }) => {
  await openApp(page, server, { set_observation: { seq: [{ ok: { ...status, enabled: false, active: false } }, { err: "could not save the setting: disk" }] } });
  await openView(page, "signalsView");
  await expect(page.locator("#diagList li")).toHaveCount(2);
  await page.evaluate(() => window.__fake.calls.splice(0));
  await page.locator("#obsCard .switch").click();
  await expect(page.locator(".toast-success")).toHaveText("Local observation paused");
  expect(await calls(page, "set_observation")).toEqual([{ enabled: false }]);
  await expect.poll(async () => (await calls(page, "watcher_log")).length).toBe(1);
  expect((await calls(page, "list_signals")).length).toBe(1);

  await page.locator("#obsCard .switch").click();
  await expect(page.locator(".toast-error")).toHaveText("Could not save the setting: disk.");
  await expect(page.locator("#obsSwitch")).not.toBeChecked();
  await expect(page.locator("#obsSwitch")).toBeEnabled();
});

test("the 5 s refresh runs only while Signals is shown and observation is active", async ({ page, server }) => {
  await openApp(page, server);
  const count = async () => (await calls(page, "list_signals")).length;
  await page.clock.runFor(5000);
  expect(await count()).toBe(0); // Devices is shown

  await openView(page, "signalsView");
  await expect(page.locator("#timeline .signal-row").first()).toBeVisible();
  const before = await count();
  await page.clock.runFor(5000);
  await expect.poll(count).toBe(before + 1);
  expect((await calls(page, "observation_status")).length).toBeGreaterThan(1);

  await emit(page, "observation-changed", { ...status, enabled: false, active: false });
  const paused = await count();
  await page.clock.runFor(10000);
  expect(await count()).toBe(paused);
});

test("Refresh is busy while the view reloads", async ({ page, server }) => {
  await openApp(page, server);
  await openView(page, "signalsView");
  await expect(page.locator("#diagList li")).toHaveCount(2);
  await answer(page, "watcher_log", { hold: true });
  await page.locator("#refreshSignals").click();
  await expect(page.locator("#refreshSignals")).toHaveText("Refreshing…");
  await release(page, "watcher_log", { ok: [] });
  await expect(page.locator("#refreshSignals")).toHaveText("Refresh");
  await expect(page.locator("#diagList")).toHaveText("No observer messages.");
});

test.describe("Settings", () => {
  test("renders the settings, the platform words and the account row", async ({ page, server }) => {
    await openApp(page, server);
    await openView(page, "settingsView");
    await expect(page.locator("#appVersion")).toHaveText("Version 0.5.0");
    await expect(page.locator("#aboutVersion")).toHaveText("v0.5.0");
    await expect(page.locator("#reportFolder")).toHaveText("C:\\Users\\sam\\Documents\\Ambertide");
    await expect(page.locator("#platformGroupTitle")).toHaveText("Windows");
    await expect(page.locator("#startupTitle")).toHaveText("Start with Windows");
    await expect(page.locator("#keepHint strong")).toHaveText(["Quit Ambertide"]);
    await expect(page.locator("#hideBtn")).toHaveText("Hide to tray");
    await expect(page.locator("#acctRowTitle")).toHaveText("Connected as sam@example.org");
    await expect(page.locator("#settingsDisconnect")).toBeVisible();
    await expect(page.locator("#settingsConnect")).toBeHidden();
    await expect(page.locator("#privacyLink")).toHaveText("ambertide.example/privacy");
    await page.locator("#privacyLink").click();
    expect(await calls(page, "open_site")).toEqual([{ path: "/privacy" }]);
  });

  test("without settings the version is left out, not shown as a gap; a later answer fills it in", async ({ page, server }) => {
    await openApp(page, server, { settings: { err: "could not open the store: locked" } });
    await expect(page.locator("#appVersion")).toBeHidden();
    await openView(page, "settingsView");
    await expect(page.locator(".toast-error")).toHaveText("Could not open the store: locked.");
    const about = page.locator("#aboutText");
    // Exact text: toHaveText would fold a double blank into one.
    expect(await about.textContent()).toBe("Ambertide Ruveriduz · Windows · public beta.");
    await answer(page, "settings", { ok: settings });
    await openView(page, "devicesView");
    await openView(page, "settingsView");
    await expect(page.locator("#appVersion")).toHaveText("Version 0.5.0");
    await expect(page.locator("#appVersion")).toBeVisible();
    await expect.poll(() => about.textContent()).toBe("Ambertide Ruveriduz v0.5.0 · Windows · public beta.");
  });

  test("without a documents folder the hint names the default", async ({ page, server }) => {
    await openApp(page, server, { settings: { ok: { ...settings, documents_dir: null } } });
    await openView(page, "settingsView");
    await expect(page.locator("#reportFolder")).toHaveText("Documents\\Ambertide");
    await page.locator("#openReportFolder").click();
    await expect(page.locator(".toast-error")).toHaveText("Error: No report folder yet.");
    expect(await calls(page, "reveal_report")).toEqual([]);
  });

  test("account row follows the card: signed out and pending", async ({ page, server }) => {
    await openApp(page, server, { account_status: { ok: { email: "", connected: false } }, connect_account: { hold: true } });
    await openView(page, "settingsView");
    await expect(page.locator("#acctRowTitle")).toHaveText("Not connected");
    await expect(page.locator("#acctRowHint")).toHaveText("Connect to add the devices you approve to your Ambertide account.");
    await page.locator("#settingsConnect").click();
    await expect(page.locator("#acctRowTitle")).toHaveText("Waiting for approval in your browser");
    await expect(page.locator("#acctRowHint")).toHaveText("Finish the sign-in in the browser tab that opened, or cancel from the sidebar.");
    await expect(page.locator("#settingsConnect")).toBeHidden();
    await expect(page.locator("#settingsDisconnect")).toBeHidden();
  });

  test("start with Windows: toasts the platform words; a failure puts the switch back", async ({ page, server }) => {
    await openApp(page, server, {
      set_start_with_windows: { seq: [{ ok: { ...settings, start_with_windows: true } }, { err: "could not write the startup entry: denied" }] },
    });
    await openView(page, "settingsView");
    const row = page.locator("#startupSwitch").locator("xpath=..");
    await row.click();
    await expect(page.locator(".toast-success")).toHaveText("Ambertide will start with Windows, in the tray");
    await expect(page.locator("#startupSwitch")).toBeChecked();
    await row.click();
    await expect(page.locator(".toast-error")).toHaveText("Could not write the startup entry: denied.");
    await expect(page.locator("#startupSwitch")).toBeChecked();
    expect(await calls(page, "set_start_with_windows")).toEqual([{ enabled: true }, { enabled: false }]);
  });

  test("clear history needs a second click within 4 s", async ({ page, server }) => {
    await openApp(page, server);
    await openView(page, "settingsView");
    const button = page.locator("#clearHistory");
    await button.click();
    await expect(button).toHaveText("Click again to clear");
    await page.clock.runFor(4001);
    await expect(button).toHaveText("Clear history");
    await button.click(); // arms again only
    expect(await calls(page, "clear_observations")).toEqual([]);
    await expect(button).toHaveText("Click again to clear");
    await button.click();
    await expect(page.locator(".toast-success")).toHaveText("Local observation history cleared");
    await expect(button).toHaveText("Clear history");
    expect(await calls(page, "clear_observations")).toEqual([{}]);
  });

  test("export: busy, the result line and the report path used by Open report folder", async ({ page, server }) => {
    await openApp(page, server, { export_signal_report: { hold: true } });
    await openView(page, "settingsView");
    await page.locator("#exportCsv").click();
    await expect(page.locator("#exportCsv")).toHaveText("Exporting…");
    await expect(page.locator("#exportResult")).toHaveText("Writing report…");
    await release(page, "export_signal_report", { ok: fixture("export_result") });
    await expect(page.locator("#exportResult")).toHaveText(
      "310 signals written to C:\\Users\\sam\\Documents\\Ambertide\\signals-2026-12-14.json",
    );
    await expect(page.locator(".toast-success")).toHaveText("Signal report exported");
    expect(await calls(page, "export_signal_report")).toEqual([{ format: "csv", sinceHours: null }]);
    await page.locator("#openReportFolder").click();
    expect(await calls(page, "reveal_report")).toEqual([{ path: "C:\\Users\\sam\\Documents\\Ambertide\\signals-2026-12-14.json" }]);

    await page.locator("#exportJson").click();
    await release(page, "export_signal_report", { err: "could not write the report: full" });
    await expect(page.locator("#exportResult")).toHaveText("Could not write the report: full.");
    await expect(page.locator("#exportResult")).toHaveClass(/error/);
    await expect(page.locator(".toast-error")).toHaveText("Export failed");
  });

  test("Open report folder falls back to the documents folder; Hide to tray calls the core", async ({ page, server }) => {
    await openApp(page, server, { hide_to_tray: { err: "no window" } });
    await openView(page, "settingsView");
    await page.locator("#openReportFolder").click();
    expect(await calls(page, "reveal_report")).toEqual([{ path: "C:\\Users\\sam\\Documents\\Ambertide" }]);
    await page.locator("#hideBtn").click();
    await expect(page.locator(".toast-error")).toHaveText("No window.");
  });
});

test.describe("tray dialog", () => {
  test("close-requested opens it with focus on keep; Tab wraps; Escape keeps running", async ({ page, server }) => {
    await openApp(page, server, { hide_to_tray: { err: "ignored" } });
    await expect(page.locator("#trayModal")).toBeHidden();
    await emit(page, "close-requested");
    await expect(page.locator("#trayModal")).toBeVisible();
    await expect(page.locator("#trayTitle")).toHaveText("Ambertide keeps running in the tray");
    await expect(page.locator("#trayKeep")).toBeFocused();
    await page.keyboard.press("Tab");
    await expect(page.locator("#trayQuit")).toBeFocused();
    await page.keyboard.press("Tab");
    await expect(page.locator("#trayKeep")).toBeFocused();
    await page.keyboard.press("Shift+Tab");
    await expect(page.locator("#trayQuit")).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(page.locator("#trayModal")).toBeHidden();
    expect(await calls(page, "hide_to_tray")).toEqual([{}]);
    await expect(page.locator(".toast-error")).toHaveCount(0);
  });

  test("closing it returns the focus to the control that had it, else to the current view's button", async ({ page, server }) => {
    await openApp(page, server);
    await page.locator("#scanBtn").focus();
    await emit(page, "close-requested");
    await expect(page.locator("#trayKeep")).toBeFocused();
    await emit(page, "close-requested"); // a second request keeps the first return point
    await page.keyboard.press("Escape");
    await expect(page.locator("#scanBtn")).toBeFocused();

    await page.locator("#scanBtn").evaluate((b) => b.blur());
    await emit(page, "close-requested");
    await page.locator("#trayKeep").press("Enter");
    await expect(page.locator("#trayModal")).toBeHidden();
    await expect(page.locator('.nav-btn[data-view="devicesView"]')).toBeFocused();
  });

  test("Keep running hides to the tray; Quit quits", async ({ page, server }) => {
    await openApp(page, server);
    await emit(page, "close-requested");
    await page.locator("#trayKeep").click();
    await expect(page.locator("#trayModal")).toBeHidden();
    await emit(page, "close-requested");
    await page.locator("#trayQuit").click();
    expect(await calls(page, "hide_to_tray")).toEqual([{}]);
    expect(await calls(page, "quit_app")).toEqual([{}]);
  });
});

test.describe("timeline redraws", () => {
  const base = fixture("signal_view");
  // `count` signals, newest first, 7 minutes apart from just before NOW, each
  // shaped like one of the fixture's rows.
  const signals = (count, firstId = 100_000) =>
    Array.from({ length: count }, (_, i) => ({
      ...base[i % base.length],
      id: firstId - i,
      observed_at: NOW - 60_000 - i * 7 * 60_000,
    }));

  // Records every change under the Signals view from here on.
  const watchMutations = (page) =>
    page.evaluate(() => {
      window.__mutations = [];
      // The pulsing dot's steps are not redraws of the view.
      const counted = (m) => !(m.type === "attributes" && m.attributeName === "data-pulse");
      new MutationObserver((list) => window.__mutations.push(...list.filter(counted))).observe($signals(), {
        subtree: true, childList: true, attributes: true, characterData: true,
      });
      function $signals() {
        return document.getElementById("signalsView");
      }
    });
  const refreshed = async (page) => {
    const before = (await calls(page, "observation_status")).length;
    await page.clock.runFor(5000);
    await expect.poll(async () => (await calls(page, "observation_status")).length).toBe(before + 1);
    await page.evaluate(() => 0); // lets the answers settle
  };

  test("an unchanged refresh touches nothing; a changed one builds only the new rows", async ({ page, server }) => {
    const rows = signals(500);
    await openApp(page, server, { list_signals: { ok: rows } });
    await openView(page, "signalsView");
    await expect(page.locator("#timeline .signal-row")).toHaveCount(500);
    await page.evaluate(() => document.querySelectorAll("#timeline .signal-row").forEach((n) => (n.__old = true)));
    await watchMutations(page);
    await refreshed(page);
    expect(await page.evaluate(() => window.__mutations.length)).toBe(0);

    // Two new signals arrive; the limit drops the two oldest.
    const next = [...signals(2, 100_002).map((r) => ({ ...r, observed_at: NOW })), ...rows.slice(0, 498)];
    await answer(page, "list_signals", { ok: next });
    await refreshed(page);
    const shownRows = page.locator("#timeline .signal-row");
    await expect(shownRows).toHaveCount(500);
    expect(await page.evaluate(() => [...document.querySelectorAll("#timeline .signal-row")].map((n) => Boolean(n.__old)))).toEqual([
      false, false, ...Array(498).fill(true),
    ]);
    const added = await page.evaluate(() =>
      window.__mutations.flatMap((m) => [...m.addedNodes]).map((n) => n.className),
    );
    expect(added).toEqual(["signal-row", "signal-row"]);
    await expect(page.locator("#signalCount")).toHaveText("500 signals shown");
  });

  test("one formatter per format, however many rows and refreshes", async ({ page, server }) => {
    await page.addInitScript(() => {
      const Original = Intl.DateTimeFormat;
      window.__formats = [];
      window.__zoneLookups = 0;
      Intl.DateTimeFormat = function DateTimeFormat(locales, options) {
        // One without options only tells the computer's time zone.
        if (locales === undefined && options === undefined) window.__zoneLookups += 1;
        else window.__formats.push(JSON.stringify(options ?? null));
        return new Original(locales, options);
      };
      Intl.DateTimeFormat.prototype = Original.prototype;
      Intl.DateTimeFormat.supportedLocalesOf = Original.supportedLocalesOf;
    });
    await openApp(page, server, { list_signals: { seq: [{ ok: signals(500) }, { ok: signals(500, 100_500) }] } });
    await openView(page, "signalsView");
    await expect(page.locator("#timeline .day-heading")).toHaveCount(3);
    await refreshed(page);
    await expect(page.locator("#timeline .signal-row").first()).toHaveAttribute("data-kind", base[0].kind);
    await openView(page, "suggestionsView");
    await expect(page.locator(".sug-card").first()).toBeVisible();
    const made = await page.evaluate(() => window.__formats);
    expect(made.length).toBeGreaterThan(0);
    expect(made).toEqual([...new Set(made)]);
    // The zone is looked up once per draw, not once per row (1000 were drawn).
    expect(await page.evaluate(() => window.__zoneLookups)).toBeLessThan(20);
  });

  test("times kept between rows and refreshes stay each row's own, to the second", async ({ page, server }) => {
    const minute = Math.floor((NOW - 3_600_000) / 60_000) * 60_000;
    // Newest first: across a minute's end, within one minute, and its first second.
    const at = [minute + 60_000, minute + 59_999, minute + 59_000, minute + 1_000, minute, minute - 1];
    const rows = at.map((observed_at, i) => ({ ...base[0], id: 500 - i, observed_at }));
    await openApp(page, server, { list_signals: { ok: rows } });
    await openView(page, "signalsView");
    await refreshed(page);
    const expected = await page.evaluate((times) =>
      times.map((ms) => [
        new Date(ms).toLocaleTimeString([], { hour: "numeric", minute: "2-digit" }),
        new Date(ms).toLocaleTimeString([], { hour: "numeric", minute: "2-digit", second: "2-digit" }),
      ]), at);
    const shownTimes = await page.locator("#timeline .signal-time").evaluateAll((nodes) =>
      nodes.map((n) => [n.textContent, n.title]),
    );
    expect(shownTimes).toEqual(expected);
  });

  test("switching to and from the empty note and back keeps the rows right", async ({ page, server }) => {
    await openApp(page, server, { list_signals: { seq: [{ ok: base }, { ok: [] }, { ok: base }] } });
    await openView(page, "signalsView");
    await expect(page.locator("#timeline .signal-row")).toHaveCount(7);
    await page.locator("#kindFilter").selectOption("device_error");
    await expect(page.locator("#timeline > *")).toHaveCount(1);
    await expect(page.locator("#timeline .empty")).toHaveText(/Nothing observed today\./);
    await page.locator("#kindFilter").selectOption("");
    await expect(page.locator("#timeline .day-heading")).toHaveText(["Today", "Yesterday", "Wed, Dec 10"]);
    await expect(page.locator("#timeline .signal-row")).toHaveCount(7);
    await expect(page.locator("#timeline .day-group").first().locator(".signal-main").first()).toHaveText("U2723QE");
  });

  test("rows keep the data's order, in small blocks, through any run of refreshes", async ({ page, server }) => {
    const named = (rows) => rows.map((r) => ({ ...r, device_name: `Row ${r.id}` }));
    const first = named(signals(120, 1_000));
    const grown = [...named(signals(60, 1_060)).map((r, i) => ({ ...r, observed_at: NOW - 30_000 - i })), ...first.slice(0, 100)];
    const thinned = grown.filter((_, i) => i % 3 !== 1);
    // A late signal lands between kept rows, and two neighbours trade places.
    const late = { ...thinned[40], id: 5_000, device_name: "Row late", observed_at: thinned[40].observed_at - 1 };
    const shuffled = [...thinned.slice(0, 20), thinned[21], thinned[20], ...thinned.slice(22, 41), late, ...thinned.slice(41)];
    const states = [first, grown, thinned, shuffled, named(signals(30, 9_000)), [], named(signals(10, 20_000))];
    await openApp(page, server, { list_signals: { ok: states[0] } });
    await openView(page, "signalsView");
    for (const [i, rows] of states.entries()) {
      if (i > 0) {
        await answer(page, "list_signals", { ok: rows });
        await refreshed(page);
      }
      await expect(page.locator("#timeline .signal-main")).toHaveText(rows.map((r) => r.device_name));
      const sizes = await page.locator("#timeline .signal-block").evaluateAll((blocks) => blocks.map((b) => b.childElementCount));
      expect(sizes.every((n) => n >= 1 && n <= 50), `block sizes ${sizes} after state ${i}`).toBe(true);
    }
  });

  test("an older answer arriving after a newer one is not drawn", async ({ page, server }) => {
    await openApp(page, server);
    await openView(page, "signalsView");
    await expect(page.locator("#timeline .signal-row")).toHaveCount(7);
    await answer(page, "list_signals", { hold: true });
    await page.clock.runFor(5000); // the refresh asks first
    await page.locator("#kindFilter").selectOption("device_disconnected");
    await expect.poll(async () => (await calls(page, "list_signals")).length).toBe(3);
    await release(page, "list_signals", { ok: [base[1]], latest: true });
    await expect(page.locator("#timeline .signal-row")).toHaveCount(1);
    await release(page, "list_signals", { ok: base });
    await page.evaluate(() => 0); // lets the answers settle
    await expect(page.locator("#timeline .signal-row")).toHaveCount(1);
    await expect(page.locator("#signalCount")).toHaveText("1 signal shown");
  });
});

// Two zones that share today's offset can differ on other days: Berlin and
// Lagos are both an hour ahead of UTC on 30 October, but on 24 October Berlin
// was still on summer time.
test.describe("a change of time zone", () => {
  // No zone from the config, so the test can set its own and change it.
  test.use({ timezoneId: "" });

  test("redraws the kept rows with the new zone's day and time", async ({ page, server, context }) => {
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "Europe/Berlin" });
    const today = Date.parse("2025-10-30T12:00:00Z");
    await page.clock.install({ time: today - 60_000 });
    await page.clock.pauseAt(today);
    const row = { ...fixture("signal_view")[1], id: 77, observed_at: Date.parse("2025-10-24T22:30:00Z") };
    await openApp(page, server, { list_signals: { ok: [row] } }, { clock: false });
    await openView(page, "signalsView");
    const shownRow = async () => {
      const time = page.locator("#timeline .signal-time");
      const heading = await page.locator("#timeline .day-heading").textContent();
      return [heading, await time.textContent(), await time.getAttribute("title")].map(plain);
    };
    await expect(page.locator("#timeline .signal-row")).toHaveCount(1);
    expect(await shownRow()).toEqual(["Sat, Oct 25", "12:30 AM", "12:30:00 AM"]);

    await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "Africa/Lagos" });
    const before = (await calls(page, "list_signals")).length;
    await page.locator("#refreshSignals").click();
    await expect.poll(async () => (await calls(page, "list_signals")).length).toBe(before + 1);
    await expect(page.locator("#refreshSignals")).toBeEnabled();
    await expect(page.locator("#timeline .signal-row")).toHaveCount(1);
    expect(await shownRow()).toEqual(["Fri, Oct 24", "11:30 PM", "11:30:00 PM"]);
  });
});

test("the observation dots pulse in one phase, and hold still while hidden, paused or asked for less motion", async ({ page, server }) => {
  await openApp(page, server);
  await openView(page, "signalsView");
  await expect(page.locator("#obsDot")).toHaveClass(/pulsing/);
  // The nav dot, the pill's dot and the card's big dot: every step sets all
  // three, and nothing else on the page animates them.
  const steps = () =>
    page.evaluate(() => {
      const dots = [...document.querySelectorAll("#obsBadge, #obsPill .dot, #obsDot")];
      return {
        steps: dots.map((d) => d.dataset.pulse ?? "still"),
        opacity: getComputedStyle(document.getElementById("obsDot")).opacity,
        animations: document.getAnimations().filter((a) => dots.includes(a.effect.target)).length,
      };
    });
  const after = async (ms) => {
    await page.clock.runFor(ms);
    return steps();
  };
  const opacity = ["1", "0.72", "0.45", "0.72"];
  const first = Number((await steps()).steps[0]) || 0; // the pulse began with the page
  for (let k = 1; k <= 4; k++) {
    const step = (first + k) % 4;
    expect(await after(600)).toEqual({ steps: Array(3).fill(String(step)), opacity: opacity[step], animations: 0 });
  }

  const still = { steps: ["still", "still", "still"], opacity: "1", animations: 0 };
  const setHidden = (hidden) =>
    page.evaluate((h) => {
      Object.defineProperty(document, "hidden", { value: h, configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
  await after(600);
  await setHidden(true);
  expect(await after(3000)).toEqual(still);
  await setHidden(false);
  expect(await after(600)).toEqual({ steps: ["1", "1", "1"], opacity: "0.72", animations: 0 });

  await emit(page, "observation-changed", { ...status, active: false, enabled: false });
  expect(await after(3000)).toEqual(still);
  await emit(page, "observation-changed", status);
  expect((await after(600)).steps).toEqual(["1", "1", "1"]);

  // The preference's change arrives with the page's next frame.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await expect.poll(steps).toEqual(still);
  expect(await after(3000)).toEqual(still);
  await page.emulateMedia({ reducedMotion: "no-preference" });
  await expect.poll(async () => (await after(600)).steps).not.toEqual(still.steps);
  expect(new Set((await steps()).steps).size).toBe(1);
});
