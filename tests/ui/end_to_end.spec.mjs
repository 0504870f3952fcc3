// The page against the real program through its headless host, with its own
// data folders in a temporary directory and the stateful fake backend
// (ambertide-fake-backend) on 127.0.0.1: a click in Chromium runs the real
// command against a real store and that backend. Skipped unless
// AMBERTIDE_HEADLESS names the host's binary; the backend and the suggestion
// seeder are found beside it in the build (or through AMBERTIDE_FAKE_BACKEND
// and AMBERTIDE_SEED_SUGGESTION). A test whose commands the host does not
// answer reports itself skipped with the reason.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect } from "./harness.mjs";
import { HeadlessHost, attachHeadless } from "./headless_bridge.mjs";
import { FakeBackendProcess, accessTokenFor } from "./fake_backend_process.mjs";

const binary = process.env.AMBERTIDE_HEADLESS;
const beside = (name) => (binary ? path.join(path.dirname(binary), "native", "tests", name) : "");
const backendBinary = process.env.AMBERTIDE_FAKE_BACKEND || beside("ambertide-fake-backend");
const seedBinary = process.env.AMBERTIDE_SEED_SUGGESTION || beside("ambertide-seed-suggestion");
const haveBackend = Boolean(binary) && fs.existsSync(backendBinary);
const haveSeeder = Boolean(binary) && fs.existsSync(seedBinary);
const SITE = "http://127.0.0.1:9"; // never contacted: the headless opener only reports

// The account of the fake backend, and a catalog that knows the default
// machine's webcam (USB 046D:085E) by its hardware id.
const EMAIL = "ada@example.com";
const ACCESS = accessTokenFor("u-1");
const REFRESH = "refresh-1";
const WEBCAM = "046D:085E";
const SEED = {
  users: [{ id: "u-1", email: EMAIL, access_token: ACCESS, refresh_token: REFRESH }],
  products: [
    { id: "p-cam", name: "BRIO", model_number: "960-001105", manufacturer_name: "Logitech", category: "webcam", status: "verified" },
  ],
  product_hardware_ids: [{ id_type: "usb_vid_pid", value: WEBCAM, product_id: "p-cam", authority: "authoritative" }],
};

// The program and the backend on a loaded machine: slow, never stuck.
const eventually = expect.configure({ timeout: 30_000 });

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

  test.slow(); // a real program and a real backend per test

  let home;
  let config;
  let backend;
  let host;
  let events;

  test.beforeEach(async ({ page }) => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), "ambertide-ui-"));
    config = path.join(home, "config");
    fs.mkdirSync(config);
    backend = haveBackend ? await FakeBackendProcess.start(backendBinary, home, SEED) : null;
    host = new HeadlessHost(binary, {
      env: {
        HOME: home,
        XDG_CONFIG_HOME: config,
        XDG_RUNTIME_DIR: home,
        APPDATA: config,
        USERPROFILE: home,
        AMBERTIDE_SITE_URL: SITE,
        AMBERTIDE_BACKEND_URL: backend ? backend.url : "http://127.0.0.1:9",
      },
    });
    events = [];
    host.onEvent((event, payload) => events.push({ event, payload }));
    await attachHeadless(page, host);
  });

  test.afterEach(async () => {
    const exit = await host.close();
    if (backend) await backend.close();
    fs.rmSync(home, { recursive: true, force: true });
    // A clean end: no crash, no sanitizer report, no kill.
    expect(exit, host.stderr).toEqual({ code: 0, signal: null });
  });

  const opened = () => events.filter((e) => e.event === "opened").map((e) => e.payload);
  const connectLinks = () => opened().filter((u) => u.startsWith(`${SITE}/connect?`));

  // Connect account, then the browser's part played in a second tab: the
  // opened link names the listener's port and state; the site would send the
  // browser to the listener's page with the tokens in the fragment, and the
  // page's own script delivers them.
  async function connectThroughBrowser(page) {
    await eventually(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
    const before = connectLinks().length;
    await page.locator("#connectBtn").click();
    await eventually.poll(() => connectLinks().length).toBe(before + 1);
    const link = new URL(connectLinks().at(-1));
    const port = link.searchParams.get("port");
    const state = link.searchParams.get("state");
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "pending");

    const tab = await page.context().newPage();
    const fragment = new URLSearchParams({ access_token: ACCESS, refresh_token: REFRESH, email: EMAIL, state });
    await tab.goto(`http://127.0.0.1:${port}/connect#${fragment}`);
    await eventually(tab.locator("h1")).toHaveText("Connected");
    expect(new URL(tab.url()).hash).toBe(""); // the tokens left the address bar
    await tab.close();

    await eventually(page.locator("#accountCard")).toHaveAttribute("data-state", "connected");
    await expect(page.locator("#accountEmail")).toHaveText(EMAIL);
  }

  const requestsTo = async (method, target) =>
    (await backend.requests()).filter((r) => r.method === method && r.target.split("?")[0] === target);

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

  test("connecting through the browser, then scanning and adding a device with its product", async ({ page, server }) => {
    test.skip(!haveBackend, `no fake backend at ${backendBinary}`);
    await page.goto(server.url);
    await connectThroughBrowser(page);

    const webcam = page.locator(`.device-row[data-key="${WEBCAM}"]`);
    await eventually(webcam.locator(".chip")).toHaveText("Ready to add");
    await expect(webcam.locator(".device-note")).toHaveText("Identified as Logitech BRIO.");
    await webcam.getByRole("button", { name: "Add as BRIO" }).click();
    await eventually(page.locator(".toast-success", { hasText: "added to My Devices" })).toBeVisible();
    await eventually(webcam.locator(".chip")).toHaveText("Added to Ambertide");

    const inserts = await requestsTo("POST", "/rest/v1/user_devices");
    expect(inserts).toHaveLength(1);
    expect(JSON.parse(inserts[0].body)).toMatchObject({ canonical_product_id: "p-cam", matched_via: "auto_authoritative", user_id: "u-1" });
    for (const request of await backend.requests()) {
      expect(request.headers).toContainEqual(["Authorization", `Bearer ${ACCESS}`]);
    }
  });

  test("a suggestion of a device not yet in the account is added and counted", async ({ page, server }) => {
    test.skip(!haveBackend, `no fake backend at ${backendBinary}`);
    test.skip(!haveSeeder, `no suggestion seeder at ${seedBinary}`);
    const id = execFileSync(seedBinary, [WEBCAM, "HD Webcam"], { env: { ...process.env, APPDATA: config } })
      .toString()
      .trim();
    await page.goto(server.url);
    await connectThroughBrowser(page);

    await page.locator('.nav-btn[data-view="suggestionsView"]').click();
    const card = page.locator(`.sug-card[data-id="${id}"]`);
    await eventually(card.locator(".sug-device strong")).toHaveText("HD Webcam");
    await card.getByRole("button", { name: "Add device to Ambertide" }).click();
    await eventually(page.locator(".toast-success", { hasText: /^Added to Ambertide$/ })).toBeVisible();
    await expect(card).toContainText(/Added to Ambertide · 12 min/);

    const devices = await requestsTo("POST", "/rest/v1/user_devices");
    expect(devices).toHaveLength(1);
    const uploads = await requestsTo("POST", "/rest/v1/ambertide_events");
    expect(uploads).toHaveLength(1);
    const [event] = JSON.parse(uploads[0].body);
    expect(event).toMatchObject({ user_id: "u-1", user_device_id: expect.stringMatching(/^device-\d+$/) });
    const waiting = await host.invoke("sync_confirmed_suggestions");
    expect(waiting).toEqual({ uploaded: 0, pending: 0, suppressed: 0 });
  });

  test("Signals shows what the real observer recorded once observation is on", async ({ page, server }) => {
    await page.goto(server.url);
    await page.locator('.nav-btn[data-view="signalsView"]').click();
    await expect(page.locator("#obsChip")).toHaveText("Paused");
    await page.locator("#obsCard .switch").click();
    await eventually(page.locator("#obsSwitch")).toBeChecked();
    // The observer writes its start on its own thread, soon after.
    await eventually.poll(async () => (await host.invoke("observation_summary", {})).signals).toBe(1);
    await page.locator("#refreshSignals").click();
    await eventually(page.locator("#timeline .signal-row").first()).toContainText("Observation started");
    await expect(page.locator("#sumSignals")).toHaveText("1");
    await page.locator("#diagDetails summary").click();
    await eventually(page.locator("#diagList li", { hasText: "started" }).first()).toBeVisible();
  });

  test("Settings shows the program's values and a switch changes them", async ({ page, server }) => {
    test.skip(!(await answers(host, "set_start_with_windows", { enabled: false })), "no set_start_with_windows");
    await page.goto(server.url);
    await page.locator('.nav-btn[data-view="settingsView"]').click();
    const before = await host.invoke("settings");
    await expect(page.locator("#startupSwitch")).toBeChecked({ checked: before.start_with_windows });
    await page.locator("#startupSwitch").evaluate((input) => input.closest(".switch").click());
    await eventually.poll(async () => (await host.invoke("settings")).start_with_windows).toBe(!before.start_with_windows);
    await expect(page.locator("#startupSwitch")).toBeChecked({ checked: !before.start_with_windows });
  });

  test("a waiting sign-in is cancelled; connected, a device is ignored; disconnecting signs out", async ({ page, server }) => {
    test.skip(!haveBackend, `no fake backend at ${backendBinary}`);
    await page.goto(server.url);
    await page.locator("#connectBtn").click();
    await eventually(page.locator("#accountCard")).toHaveAttribute("data-state", "pending");
    await page.locator("#cancelConnectBtn").click();
    await eventually(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
    expect(await host.invoke("pending_connection")).toBeNull();

    await connectThroughBrowser(page);
    const webcam = page.locator(`.device-row[data-key="${WEBCAM}"]`);
    await eventually(webcam.locator(".chip")).toHaveText("Ready to add");
    await webcam.getByRole("button", { name: "Ignore" }).click();
    await expect(webcam).toHaveCount(0);
    await page.locator("#scanBtn").click();
    await eventually(page.locator("#scanSummary")).toHaveText(/devices found/);
    await expect(webcam).toHaveCount(0);
    const scanned = await host.invoke("scan_devices");
    expect(scanned.devices.find((d) => d.key === WEBCAM).state).toBe("ignored");

    await page.locator("#disconnectBtn").click();
    await eventually(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");
    await expect(page.locator("#signedOutBanner")).toBeVisible();
    expect(await host.invoke("account_status")).toEqual({ email: "", connected: false });
    expect(fs.existsSync(path.join(config, "Ambertide", "session.bin"))).toBe(false);
  });

  test("a suggestion counted while signed out is saved, then uploaded after connecting", async ({ page, server }) => {
    test.skip(!haveBackend, `no fake backend at ${backendBinary}`);
    test.skip(!haveSeeder, `no suggestion seeder at ${seedBinary}`);
    // The webcam is in the account already, added from this computer.
    await page.goto(server.url);
    await connectThroughBrowser(page);
    const webcam = page.locator(`.device-row[data-key="${WEBCAM}"]`);
    await webcam.getByRole("button", { name: "Add as BRIO" }).click();
    await eventually(webcam.locator(".chip")).toHaveText("Added to Ambertide");
    await page.locator("#disconnectBtn").click();
    await eventually(page.locator("#accountCard")).toHaveAttribute("data-state", "disconnected");

    const id = execFileSync(seedBinary, [WEBCAM, "HD Webcam"], { env: { ...process.env, APPDATA: config } })
      .toString()
      .trim();
    await page.locator('.nav-btn[data-view="suggestionsView"]').click();
    const card = page.locator(`.sug-card[data-id="${id}"]`);
    await eventually(card.getByRole("button", { name: "Count 12 min" })).toBeVisible();
    await card.getByRole("button", { name: "Count 12 min" }).click();
    await eventually(card).toContainText("Saved on this computer — connect your account to add it to Ambertide");
    expect(await requestsTo("POST", "/rest/v1/ambertide_events")).toHaveLength(0);

    await connectThroughBrowser(page);
    await eventually.poll(async () => (await requestsTo("POST", "/rest/v1/ambertide_events")).length).toBe(1);
    const [event] = JSON.parse((await requestsTo("POST", "/rest/v1/ambertide_events"))[0].body);
    expect(event).toMatchObject({ user_id: "u-1", user_device_id: expect.stringMatching(/^device-\d+$/) });
    await eventually.poll(() => host.invoke("sync_confirmed_suggestions")).toEqual({ uploaded: 0, pending: 0, suppressed: 0 });
  });

  test("Settings exports the real record to the profile's folder and clears it", async ({ page, server }) => {
    await page.goto(server.url);
    await host.invoke("set_observation", { enabled: true });
    // The observer writes its start on its own thread, soon after.
    await eventually.poll(async () => (await host.invoke("observation_summary", {})).signals).toBeGreaterThan(0);
    await page.locator('.nav-btn[data-view="settingsView"]').click();
    await page.locator("#exportJson").click();
    const result = page.locator("#exportResult");
    await eventually(result).toHaveText(/^\d+ signals? written to /);
    const written = (await result.textContent()).replace(/^.* written to /, "");
    expect(written.startsWith(path.join(home, "Documents", "Ambertide"))).toBe(true);
    const report = JSON.parse(fs.readFileSync(written, "utf8"));
    expect(JSON.stringify(report)).toContain("ruveriduz_started");

    await page.locator("#clearHistory").click();
    await page.locator("#clearHistory").click();
    await eventually(page.locator(".toast-success", { hasText: "Local observation history cleared" })).toBeVisible();
    await eventually.poll(async () => (await host.invoke("observation_summary", {})).signals).toBe(0);
  });
});
