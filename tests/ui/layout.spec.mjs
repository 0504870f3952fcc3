// The window at the sizes it supports (720×520 up to its default 1040×720)
// and the narrow top-bar layout: what the user needs lies within reach and
// under nothing else.
import { test, expect, openApp, emit, calls } from "./harness.mjs";
import { fixture } from "./fake_bridge.mjs";

const SIZES = [
  [720, 520],
  [1040, 720],
];
const rect = (locator) => locator.evaluate((n) => n.getBoundingClientRect().toJSON());
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function openAt(page, server, [width, height], answers = {}) {
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ reducedMotion: "reduce" });
  await openApp(page, server, answers);
}

const LINK =
  "https://ambertide.example/connect?port=51234&state=k3Jq9vT2xW8mP4nR7sL1yB6cF0hD5gZaE2uQ&t=1765748000000";

for (const size of SIZES) {
  const at = size.join("×");

  test(`${at}: a sign-in link the clipboard refused can be scrolled to in the sidebar`, async ({ page, server }) => {
    await openAt(page, server, size, {
      account_status: { ok: { email: "", connected: false } },
      connect_account: { hold: true },
    });
    await page.locator("#connectBtn").click();
    await emit(page, "connect-progress", { phase: "browser_open_failed", url: LINK, started_at_ms: 1 });
    await page.evaluate(() => {
      Object.defineProperty(navigator, "clipboard", {
        configurable: true,
        value: { writeText: () => Promise.reject(new Error("denied")) },
      });
    });
    await page.locator("#copyLinkBtn").click();
    const link = page.locator("#connectUrl");
    await expect(link).toHaveText(LINK);
    await expect(link).toBeInViewport({ ratio: 1 });
    // The user can scroll the sidebar to the top and back down to the link.
    const sidebar = await rect(page.locator(".sidebar"));
    await page.mouse.move(sidebar.left + sidebar.width / 2, sidebar.top + sidebar.height / 2);
    await page.mouse.wheel(0, -2000);
    await expect(page.locator(".brand")).toBeInViewport({ ratio: 1 });
    await page.mouse.wheel(0, 2000);
    await expect(link).toBeInViewport({ ratio: 1 });
  });

  test(`${at}: a long catalog name is cut inside its button, with the whole label as tooltip`, async ({ page, server }) => {
    const name = "ThinkPad Universal USB-C Dock Gen 2 with 135 W Power Adapter";
    const [mouse] = fixture("scan_result").devices;
    const device = { ...mouse, suggestion: { ...mouse.suggestion, name } };
    await openAt(page, server, size, { scan_devices: { ok: { devices: [device], signed_out: false } } });
    const row = page.locator('.device-row[data-key="k-mouse"]');
    const button = row.getByRole("button", { name: `Add as ${name}` });
    await expect(button).toHaveAttribute("title", `Add as ${name}`);
    const body = await rect(row.locator(".device-body"));
    const b = await rect(button);
    expect(b.left).toBeGreaterThanOrEqual(body.left);
    expect(b.right).toBeLessThanOrEqual(body.right + 0.5);
    expect(await row.evaluate((n) => n.scrollWidth <= n.clientWidth)).toBe(true);
  });

  test(`${at}: the export toast leaves Open report folder clickable`, async ({ page, server }) => {
    await openAt(page, server, size);
    await page.locator('.nav-btn[data-view="settingsView"]').click();
    await page.locator("#main").evaluate((m) => (m.scrollTop = m.scrollHeight));
    await page.locator("#exportCsv").click();
    const toast = page.locator(".toast-success", { hasText: "Signal report exported" });
    await expect(toast).toBeVisible();
    expect(overlap(await rect(toast), await rect(page.locator("#openReportFolder")))).toBe(false);
    // The first click reaches the button; the toast is still there.
    await page.locator("#openReportFolder").click({ timeout: 2000 });
    expect(await calls(page, "reveal_report")).toHaveLength(1);
    await expect(toast).toBeVisible();
  });

  // Two exports in a row, the second succeeding or failing: the toasts they
  // leave cover none of Open report folder, and its first click reaches it.
  for (const [second, answer] of [
    ["succeeds", { ok: fixture("export_result") }],
    ["fails", { err: "could not write the report: disk full" }],
  ]) {
    test(`${at}: after two exports, the second of which ${second}, Open report folder takes the first click`, async ({
      page,
      server,
    }) => {
      await openAt(page, server, size, {
        export_signal_report: { seq: [{ ok: fixture("export_result") }, answer] },
      });
      await page.locator('.nav-btn[data-view="settingsView"]').click();
      await page.locator("#main").evaluate((m) => (m.scrollTop = m.scrollHeight));
      await page.locator("#exportJson").click();
      await expect(page.locator(".toast", { hasText: "Signal report exported" })).toBeVisible();
      await page.locator("#exportCsv").click();
      await expect.poll(async () => (await calls(page, "export_signal_report")).length).toBe(2);
      await expect(page.locator("#exportCsv")).toBeEnabled();
      const toasts = page.locator("#toasts .toast");
      await expect(toasts.last()).toBeVisible();
      // In a short window the exports scrolled into view; back to the bottom.
      await page.locator("#main").evaluate((m) => (m.scrollTop = m.scrollHeight));
      const button = page.locator("#openReportFolder");
      const b = await rect(button);
      const shown = await toasts.count();
      for (let i = 0; i < shown; i++) expect(overlap(await rect(toasts.nth(i)), b), `toast ${i}`).toBe(false);
      // A real click at the button's middle: it must reach the button, not a toast.
      await page.mouse.click(b.left + b.width / 2, b.top + b.height / 2);
      expect(await calls(page, "reveal_report")).toHaveLength(1);
      await expect(toasts).toHaveCount(shown);
    });
  }
}

for (const width of [720, 760]) {
  test(`${width} px: the observation pill reads in full`, async ({ page, server }) => {
    await openAt(page, server, [width, 520]);
    const text = page.locator("#obsPillText");
    await expect(text).toHaveText("Observation active");
    expect(await text.evaluate((n) => n.scrollWidth <= n.clientWidth)).toBe(true);
  });
}

// The Suggestions count reads whole in the narrow sidebar; the label gives
// way to it.
for (const width of [720, 760]) {
  for (const count of [42, 120, 1234]) {
    test(`${width} px: a Suggestions count of ${count} shows whole in its navigation button`, async ({ page, server }) => {
      await openAt(page, server, [width, 520], { suggestions_count: { ok: count } });
      const badge = page.locator("#sugBadge");
      await expect(badge).toHaveText(String(count));
      expect(await badge.evaluate((n) => n.scrollWidth <= n.clientWidth)).toBe(true);
      const b = await rect(badge);
      const button = await rect(page.locator('.nav-btn[data-view="suggestionsView"]'));
      const sidebar = await rect(page.locator(".sidebar"));
      for (const box of [button, sidebar]) {
        expect(b.left).toBeGreaterThanOrEqual(box.left);
        expect(b.right).toBeLessThanOrEqual(box.right);
      }
      const label = await rect(page.locator('.nav-btn[data-view="suggestionsView"] .nav-label'));
      expect(label.right).toBeLessThanOrEqual(b.left);
    });
  }
}

for (const width of [600, 420]) {
  test(`${width} px: the suggestion badge sits beside the navigation icons, not on them`, async ({ page, server }) => {
    await openAt(page, server, [width, 520], { suggestions_count: { ok: 12 } });
    const badge = page.locator("#sugBadge");
    await expect(badge).toHaveText("12");
    const b = await rect(badge);
    for (const icon of await page.locator(".nav-btn .icon").all()) {
      expect(overlap(b, await rect(icon))).toBe(false);
    }
  });
}
