// The account card and the browser sign-in from the click to the connected
// state, also when the sign-in was started before the page loaded.
import { test, expect, openApp, calls, emit, release, answer } from "./harness.mjs";
import { fixture } from "./fake_bridge.mjs";

const signedOut = { account_status: { ok: { email: "", connected: false } } };
const card = (page) => page.locator("#accountCard");
const progress = fixture("connect_progress");
const URL = progress.url;

test("the card starts loading and settles on the account's state", async ({ page, server }) => {
  await openApp(page, server, signedOut);
  await expect(card(page)).toHaveAttribute("data-state", "disconnected");
  await expect(card(page).locator('[data-for="disconnected"]')).toBeVisible();
  await expect(card(page).locator('[data-for="connected"]')).toBeHidden();
  await expect(card(page).locator('[data-for="disconnected"]')).toContainText("Not connected");
  await expect(card(page).locator('[data-for="disconnected"]')).toContainText(
    "Connect to add devices to your Ambertide account.",
  );
});

test("connected: e-mail with tooltip, My Devices opens the site, and the start order", async ({ page, server }) => {
  await openApp(page, server);
  await expect(card(page)).toHaveAttribute("data-state", "connected");
  await expect(page.locator("#accountEmail")).toHaveText("sam@example.org");
  await expect(page.locator("#accountEmail")).toHaveAttribute("title", "sam@example.org");
  await expect(page.locator("#myDevicesBtn")).toHaveAttribute("title", "Open ambertide.example");
  await page.locator("#myDevicesBtn").click();
  expect(await calls(page, "open_site")).toEqual([{ path: "/devices" }]);
  const order = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
  const main = order.filter((n) => ["site_url", "pending_connection", "account_status", "scan_devices"].includes(n));
  expect(main).toEqual(["site_url", "pending_connection", "account_status", "scan_devices"]);
});

test("connect: pending while the call runs, then connected with a toast and a scan", async ({ page, server }) => {
  await openApp(page, server, { ...signedOut, connect_account: { hold: true } });
  await page.locator("#connectBtn").click();
  await expect(card(page)).toHaveAttribute("data-state", "pending");
  await expect(page.locator("#pendingHint")).toHaveText("Opening your browser…");
  await expect(page.locator("#copyLinkBtn")).toBeHidden();

  await emit(page, "connect-progress", progress);
  await expect(page.locator("#pendingHint")).toHaveText(
    "Approve the connection in the browser tab that opened. If no tab opened, copy the link and open it yourself.",
  );
  await expect(page.locator("#copyLinkBtn")).toBeVisible();
  await expect(page.locator("#connectUrl")).toHaveText(URL);

  // The page's own call reports the outcome; the progress event is not a second report.
  await emit(page, "connect-progress", { phase: "connected", email: "new@example.org" });
  await expect(page.locator(".toast")).toHaveCount(0);

  await release(page, "connect_account", { ok: { email: "new@example.org", connected: true } });
  await expect(card(page)).toHaveAttribute("data-state", "connected");
  await expect(page.locator("#accountEmail")).toHaveText("new@example.org");
  await expect(page.locator(".toast-success")).toHaveText("Account connected as new@example.org");
  expect((await calls(page, "scan_devices")).length).toBe(2);
  await expect(page.locator("#connectUrl")).toHaveText("");
});

const failures = [
  ["CONNECT_CANCELLED", "info", "Connection cancelled"],
  ["CONNECT_TIMEOUT", "error", "The browser sign-in timed out after five minutes. Choose Connect account to try again."],
  ["CONNECT_STATE_MISMATCH", "error", "The browser answered a different request than the one this app started. Try connecting again."],
  ["could not reach Ambertide while signing in: refused", "error", "Ambertide couldn't reach the server. Check your connection and try again."],
];
for (const [error, kind, text] of failures) {
  test(`a connect call failing with ${error} refreshes the account and toasts`, async ({ page, server }) => {
    await openApp(page, server, { ...signedOut, connect_account: { err: error } });
    await page.locator("#connectBtn").click();
    await expect(page.locator(`.toast-${kind}`)).toHaveText(text);
    await expect(card(page)).toHaveAttribute("data-state", "disconnected");
    expect((await calls(page, "account_status")).length).toBe(2);
  });
}

test("connect while a sign-in is pending only says so", async ({ page, server }) => {
  await openApp(page, server, { ...signedOut, connect_account: { hold: true } });
  await page.locator("#connectBtn").click();
  await page.locator("#settingsConnect").evaluate((b) => b.click());
  await expect(page.locator(".toast-info")).toHaveText("A connection is already waiting for approval in your browser.");
  expect((await calls(page, "connect_account")).length).toBe(1);
});

test("a browser that could not be opened: hint with the typographic apostrophe, copy link and a long toast", async ({ page, server }) => {
  await openApp(page, server, { ...signedOut, connect_account: { hold: true } });
  await page.locator("#connectBtn").click();
  await emit(page, "connect-progress", { phase: "browser_open_failed", url: URL, started_at_ms: 1 });
  await expect(page.locator("#pendingHint")).toHaveText(
    "Ambertide couldn’t open your browser. Copy the link and open it in any browser to finish connecting.",
  );
  await expect(page.locator("#copyLinkBtn")).toBeVisible();
  const t = page.locator(".toast-error");
  await expect(t).toHaveText("Ambertide couldn't open your browser. Copy the link and open it yourself.");
  await page.clock.runFor(3600 + 200);
  await expect(t).toHaveCount(1);
  await page.clock.runFor(8000 - 3600);
  await expect(t).toHaveCount(0);
});

test("a page reloaded during a sign-in shows the pending card and completes on the connected event", async ({ page, server }) => {
  await openApp(page, server, {
    ...signedOut,
    pending_connection: { ok: { url: URL, started_at_ms: 1765748000000 } },
  });
  await expect(card(page)).toHaveAttribute("data-state", "pending");
  await expect(page.locator("#connectUrl")).toHaveText(URL);
  await expect(page.locator("#copyLinkBtn")).toBeVisible();

  await answer(page, "account_status", { ok: { email: "sam@example.org", connected: true } });
  await emit(page, "connect-progress", { phase: "connected", email: "sam@example.org" });
  await expect(card(page)).toHaveAttribute("data-state", "connected");
  await expect(page.locator(".toast-success")).toHaveText("Account connected as sam@example.org");
  expect((await calls(page, "scan_devices")).length).toBe(2);
});

const endings = [
  [{ phase: "cancelled" }, "info", "Connection cancelled"],
  [{ phase: "timed_out" }, "error", "The browser sign-in timed out after five minutes. Choose Connect account to try again."],
  [{ phase: "failed", message: "CONNECT_BAD_SESSION" }, "error", "The sign-in came back unreadable. Try connecting again."],
];
for (const [payload, kind, text] of endings) {
  test(`a sign-in started elsewhere ending as ${payload.phase} is reported by the event`, async ({ page, server }) => {
    await openApp(page, server, { ...signedOut, pending_connection: { ok: { url: URL, started_at_ms: 1 } } });
    await emit(page, "connect-progress", payload);
    await expect(page.locator(`.toast-${kind}`)).toHaveText(text);
    await expect(card(page)).toHaveAttribute("data-state", "disconnected");
    await expect(page.locator("#connectUrl")).toHaveText("");
  });
}

test("cancel is busy while it runs and an error is shown", async ({ page, server }) => {
  await openApp(page, server, { ...signedOut, connect_account: { hold: true }, cancel_connection: { hold: true } });
  await page.locator("#connectBtn").click();
  await page.locator("#cancelConnectBtn").click();
  await expect(page.locator("#cancelConnectBtn")).toHaveText("Cancelling…");
  await release(page, "cancel_connection", { err: "internal state was poisoned" });
  await expect(page.locator(".toast-error")).toHaveText("Internal state was poisoned.");
  await expect(page.locator("#cancelConnectBtn")).toHaveText("Cancel");
});

test("copy link writes the clipboard, or shows the link to select when refused", async ({ page, server, context }) => {
  await openApp(page, server, { ...signedOut, pending_connection: { ok: { url: URL, started_at_ms: 1 } } });
  await page.evaluate(() => {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: (t) => ((window.__copied = t), Promise.resolve()) },
    });
  });
  await page.locator("#copyLinkBtn").click();
  await expect(page.locator(".toast-success")).toHaveText("Connection link copied");
  expect(await page.evaluate(() => window.__copied)).toBe(URL);

  await page.evaluate(() => {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: () => Promise.reject(new Error("denied")) },
    });
  });
  await page.locator("#copyLinkBtn").click();
  await expect(page.locator(".toast-info")).toHaveText("Select the link below to copy it");
  await expect(page.locator("#connectUrl")).toBeVisible();
  await expect(page.locator("#connectUrl")).toHaveText(URL);
});

test("disconnect: busy, then signed out with a toast and a scan", async ({ page, server }) => {
  await openApp(page, server, { disconnect_account: { hold: true } });
  await page.locator("#disconnectBtn").click();
  await expect(page.locator("#disconnectBtn")).toHaveText("Disconnecting…");
  await release(page, "disconnect_account", { ok: null });
  await expect(card(page)).toHaveAttribute("data-state", "disconnected");
  await expect(page.locator(".toast-info")).toHaveText("Disconnected from this computer");
  expect((await calls(page, "scan_devices")).length).toBe(2);
});

test("an account_status failure leaves the card disconnected with the sentence", async ({ page, server }) => {
  await openApp(page, server, { account_status: { err: "could not reach Ambertide while checking the account: timeout" } });
  await expect(card(page)).toHaveAttribute("data-state", "disconnected");
  await expect(page.locator(".toast-error")).toHaveText(
    "Ambertide couldn't reach the server. Check your connection and try again.",
  );
});

test("an e-mail shaped like markup stays text", async ({ page, server }) => {
  const email = '<img src=x onerror="window.__pwned=1">@example.org';
  await openApp(page, server, { account_status: { ok: { email, connected: true } } });
  await expect(page.locator("#accountEmail")).toHaveText(email);
  await page.locator('.nav-btn[data-view="settingsView"]').click();
  await expect(page.locator("#acctRowTitle")).toHaveText(`Connected as ${email}`);
  await expect(page.locator("img")).toHaveCount(0);
});
