// The Suggestions view: cards, counting as proposed or adjusted, No and Later,
// the reload gating, the saved banner, the reasons and the recheck.
import { test, expect, openApp, calls, emit, release, answer } from "./harness.mjs";
import { fixture } from "./fake_bridge.mjs";

const list = fixture("suggestion_view");
const [reconnects, display, confirmed] = list;
const card = (page, id) => page.locator(`.sug-card[data-id="${id}"]`);
const openView = (page) => page.locator('.nav-btn[data-view="suggestionsView"]').click();
const signedOut = { account_status: { ok: { email: "", connected: false } } };

test("the badge shows the open count with its accessible name and hides at 0", async ({ page, server }) => {
  await openApp(page, server, { suggestions_count: { ok: 2 } });
  const badge = page.locator("#sugBadge");
  await expect(badge).toHaveText("2");
  await expect(badge).toHaveAttribute("aria-label", "2 suggestions");
  await emit(page, "suggestions-changed", { open: 1 });
  await expect(badge).toHaveAttribute("aria-label", "1 suggestion");
  await emit(page, "suggestions-changed", { open: 0 });
  await expect(badge).toBeHidden();
  await answer(page, "suggestions_count", { ok: -3 });
  await emit(page, "suggestions-changed", {});
  await expect(badge).toBeHidden();
  await answer(page, "suggestions_count", { ok: 5 });
  await emit(page, "suggestions-changed", null);
  await expect(badge).toHaveText("5");
  // A failed count changes nothing; a closed view does not load the list.
  await answer(page, "suggestions_count", { err: "x" });
  await emit(page, "suggestions-changed", null);
  await expect(badge).toHaveText("5");
  expect(await calls(page, "list_suggestions")).toEqual([]);
});

test("cards show the suggestion as the core sent it", async ({ page, server }) => {
  await openApp(page, server);
  await openView(page);
  await expect(page.locator(".sug-card")).toHaveCount(2); // the confirmed one is not open
  const c = card(page, 11);
  await expect(c.locator(".sug-title")).toHaveText("Possible connection troubleshooting");
  await expect(c.locator(".sug-title")).toHaveAttribute("title", "Possible connection troubleshooting");
  await expect(c.locator(".sug-head .chip")).toHaveText("Strong");
  await expect(c.locator(".sug-device")).toHaveText(/^MX Master 3S · 9:34–9:41\sPM · today$/);
  await expect(c.locator(".sug-sentence")).toHaveText("Ambertide noticed 4 disconnects and 4 reconnects over 7 minutes.");
  await expect(c.locator(".sug-meta")).toHaveText("Suggested: Connectivity45 min");
  await expect(c.locator(".sug-actions button")).toHaveText(["Count 45 min", "Adjust", "No", "Later"]);
  await expect(card(page, 12).locator(".sug-head .chip")).toHaveCount(0);
  await expect(card(page, 12).locator(".sug-actions button").first()).toHaveText("Add device to Ambertide");
  await expect(card(page, 12).locator(".sug-meta")).toHaveText("Suggested: Setup / configuration1 h 30 min");
});

test("a device that is not in the account offers Connect your account while signed out", async ({ page, server }) => {
  await openApp(page, server, { ...signedOut, connect_account: { hold: true } });
  await openView(page);
  const primary = card(page, 12).locator(".sug-actions button").first();
  await expect(primary).toHaveText("Connect your account");
  await primary.click();
  await expect(page.locator("#accountCard")).toHaveAttribute("data-state", "pending");
  expect(await calls(page, "confirm_suggestion")).toEqual([]);
});

test("counting as proposed: busy, confirmed outcome, toast, badge, then the card leaves", async ({ page, server }) => {
  await openApp(page, server, { confirm_suggestion: { hold: true } });
  await openView(page);
  const c = card(page, 11);
  await c.getByRole("button", { name: "Count 45 min" }).click();
  await expect(c.locator(".sug-actions .btn.primary")).toHaveText("Counting…");
  for (const b of await c.locator("button").all()) await expect(b).toBeDisabled();
  expect(await calls(page, "confirm_suggestion")).toEqual([{ id: 11, adjustment: {} }]);
  await release(page, "confirm_suggestion", { ok: { ...reconnects, status: "confirmed", saved_locally: false } });
  await expect(c.locator(".sug-status")).toHaveText("Added to Ambertide · 45 min · Connectivity");
  await expect(c).toHaveClass(/done/);
  await expect(c.locator(".sug-actions, .sug-sentence, details")).toHaveCount(0);
  await expect(c.locator(".sug-device")).toBeVisible();
  await expect(page.locator(".toast-success")).toHaveText("Added to Ambertide");
  await page.clock.runFor(4000 + 380);
  await expect(c).toHaveCount(0);
});

test("a confirmation saved locally says so, and the saved banner counts it after the card leaves", async ({ page, server }) => {
  await openApp(page, server, { ...signedOut, confirm_suggestion: { ok: { ...reconnects, status: "confirmed", saved_locally: true } } });
  await openView(page);
  await expect(page.locator("#savedText")).toHaveText("1 confirmed suggestion saved on this computer. Connect your account to add it to Ambertide.");
  await card(page, 11).getByRole("button", { name: "Count 45 min" }).click();
  await expect(card(page, 11).locator(".sug-status")).toHaveText("Saved on this computer — connect your account to add it to Ambertide");
  await expect(page.locator(".toast-success")).toHaveText("Saved locally");
  await page.clock.runFor(4380);
  await expect(card(page, 11)).toHaveCount(0);
  await expect(page.locator("#savedText")).toHaveText("2 confirmed suggestions saved on this computer. Connect your account to add them to Ambertide.");
  await expect(page.locator("#savedAction")).toHaveText("Connect account");
});

test("a reload asked for while a card shows its outcome runs only after the card has left", async ({ page, server }) => {
  await openApp(page, server);
  await openView(page);
  await expect(page.locator(".sug-card")).toHaveCount(2);
  await card(page, 11).getByRole("button", { name: "Count 45 min" }).click();
  await expect(card(page, 11).locator(".sug-status")).toBeVisible();
  const loads = async () => (await calls(page, "list_suggestions")).length;
  expect(await loads()).toBe(1);
  await emit(page, "suggestions-changed", { open: 1 });
  await page.clock.runFor(4000);
  expect(await loads()).toBe(1);
  await page.clock.runFor(379);
  expect(await loads()).toBe(1);
  await page.clock.runFor(1);
  await expect.poll(loads).toBe(2);
});

test("needing a device: adds it first, starts a scan, then confirms", async ({ page, server }) => {
  await openApp(page, server, { add_device: { hold: true } });
  await openView(page);
  const c = card(page, 12);
  await c.getByRole("button", { name: "Add device to Ambertide" }).click();
  await expect(c.locator(".sug-actions .btn.primary")).toHaveText("Adding device…");
  expect(await calls(page, "add_device")).toEqual([{ key: "k-monitor", canonicalProductId: null, matchedVia: null, linkToDeviceId: null }]);
  await release(page, "add_device", { ok: "dev-1" });
  await expect.poll(() => calls(page, "confirm_suggestion")).toEqual([{ id: 12, adjustment: {} }]);
  expect((await calls(page, "scan_devices")).length).toBe(2);
  // The proposal of this card, not the fields of the answer, names what was counted.
  await expect(c.locator(".sug-status")).toHaveText("Added to Ambertide · 1 h 30 min · Setup / configuration");
});

test("an unplugged device fails on add_device; the card keeps its buttons", async ({ page, server }) => {
  await openApp(page, server, { add_device: { err: "DEVICE_NOT_FOUND: the device is no longer connected" } });
  await openView(page);
  const c = card(page, 12);
  await c.getByRole("button", { name: "Add device to Ambertide" }).click();
  await expect(page.locator(".toast-error")).toHaveText("DEVICE_NOT_FOUND: the device is no longer connected.");
  await expect(c.getByRole("button", { name: "Add device to Ambertide" })).toBeEnabled();
  await expect(c.getByRole("button", { name: "Adjust" })).toBeEnabled();
  expect(await calls(page, "confirm_suggestion")).toEqual([]);
});

test("an overlapping suggestion shows why it is not counted and leaves after 6 s", async ({ page, server }) => {
  await openApp(page, server, { confirm_suggestion: { err: "SUGGESTION_OVERLAPS" } });
  await openView(page);
  const c = card(page, 11);
  await c.getByRole("button", { name: "Count 45 min" }).click();
  await expect(c.locator(".sug-status")).toHaveText("You were already timing this device then, so this one is not counted.");
  await expect(c).toHaveClass(/resolved/);
  await page.clock.runFor(6000 + 379);
  await expect(c).toHaveCount(1);
  await page.clock.runFor(1);
  await expect(c).toHaveCount(0);
});

const confirmFailures = [
  ["SUGGESTION_RESOLVED", "info", "This suggestion has already been answered.", true],
  ["SUGGESTION_NOT_FOUND", "info", "That suggestion is no longer here.", true],
  ["could not reach Ambertide while confirming: reset", "error", "Ambertide couldn't reach the server. Check your connection and try again.", false],
];
for (const [error, kind, text, reloads] of confirmFailures) {
  test(`a confirmation failing with ${error.split(":")[0]}`, async ({ page, server }) => {
    await openApp(page, server, { confirm_suggestion: { err: error } });
    await openView(page);
    await card(page, 11).getByRole("button", { name: "Count 45 min" }).click();
    await expect(page.locator(`.toast-${kind}`)).toHaveText(text);
    await expect.poll(async () => (await calls(page, "list_suggestions")).length).toBe(reloads ? 2 : 1);
    if (!reloads) await expect(card(page, 11).getByRole("button", { name: "Count 45 min" })).toBeEnabled();
  });
}

test("DEVICE_NOT_ADDED turns the card into one that adds the device", async ({ page, server }) => {
  await openApp(page, server, { confirm_suggestion: { err: "DEVICE_NOT_ADDED" } });
  await openView(page);
  await card(page, 11).getByRole("button", { name: "Count 45 min" }).click();
  await expect(page.locator(".toast-error")).toHaveText("Add this device to your Ambertide account first.");
  await expect(card(page, 11).locator(".sug-actions button").first()).toHaveText("Add device to Ambertide");
});

test("SESSION_EXPIRED refreshes the account and rebuilds the actions", async ({ page, server }) => {
  await openApp(page, server, { confirm_suggestion: { err: "SESSION_EXPIRED" } });
  await openView(page);
  await answer(page, "account_status", { ok: { email: "", connected: false } });
  await card(page, 12).getByRole("button", { name: "Add device to Ambertide" }).click();
  await expect(page.locator(".toast-error")).toHaveText("Your session expired. Connect your account again.");
  await expect(card(page, 12).locator(".sug-actions button").first()).toHaveText("Connect your account");
});

const answers = [
  ["No", "reject_suggestion", "Okay — not counted"],
  ["Later", "dismiss_suggestion", "Put aside"],
];
for (const [label, command, text] of answers) {
  test(`"${label}" calls ${command}, toasts and the card leaves at once`, async ({ page, server }) => {
    await openApp(page, server, { [command]: { hold: true } });
    await openView(page);
    const c = card(page, 11);
    await c.getByRole("button", { name: label, exact: true }).click();
    await expect(c.locator("button[aria-busy=true]")).toHaveText("");
    await release(page, command, { ok: { ...reconnects, status: "rejected" } });
    await expect(page.locator(".toast-info")).toHaveText(text);
    expect(await calls(page, command)).toEqual([{ id: 11 }]);
    await page.clock.runFor(380);
    await expect(c).toHaveCount(0);
    // Focus moves to the next card's first button.
    await expect(card(page, 12).locator("button").first()).toBeFocused();
  });
}

test("No failing because the suggestion was answered elsewhere reloads quietly", async ({ page, server }) => {
  await openApp(page, server, { reject_suggestion: { err: "SUGGESTION_RESOLVED" } });
  await openView(page);
  await card(page, 11).getByRole("button", { name: "No", exact: true }).click();
  await expect.poll(async () => (await calls(page, "list_suggestions")).length).toBe(2);
  await expect(page.locator(".toast")).toHaveCount(0);
});

test.describe("adjust form", () => {
  test("an unchanged form sends an empty adjustment", async ({ page, server }) => {
    await openApp(page, server);
    await openView(page);
    const c = card(page, 11);
    await c.getByRole("button", { name: "Adjust" }).click();
    const form = c.getByRole("form", { name: "Adjust this suggestion" });
    await expect(form).toBeVisible();
    await expect(c.locator(".sug-actions")).toBeHidden();
    const minutes = form.getByLabel("Minutes");
    await expect(minutes).toHaveValue("45");
    await expect(minutes).toBeFocused();
    await expect(form.getByLabel("Category")).toHaveValue("connectivity");
    await expect(form.getByLabel("Outcome")).toHaveValue("unknown");
    await expect(form.getByLabel("Category").locator("option")).toHaveText([
      "Setup / configuration", "Connectivity", "Drivers / software", "Updates / firmware",
      "Malfunction / failure", "Performance", "Maintenance", "Other",
    ]);
    await expect(form.getByLabel("Outcome").locator("option")).toHaveText(["Fixed", "Not fixed", "Not sure"]);
    await form.getByRole("button", { name: "Count 45 min" }).click();
    expect(await calls(page, "confirm_suggestion")).toEqual([{ id: 11, adjustment: {} }]);
  });

  test("only the changed fields are sent; the outcome shows the adjusted values", async ({ page, server }) => {
    await openApp(page, server);
    await openView(page);
    const c = card(page, 11);
    await c.getByRole("button", { name: "Adjust" }).click();
    const form = c.getByRole("form");
    await form.getByLabel("Minutes").fill("90.4");
    await expect(form.locator("button[type=submit]")).toHaveText("Count 1 h 30 min");
    await form.getByLabel("Category").selectOption("drivers_software");
    await form.getByLabel("Outcome").selectOption("fixed");
    await form.locator("button[type=submit]").click();
    expect(await calls(page, "confirm_suggestion")).toEqual([
      { id: 11, adjustment: { minutes: 90, category: "drivers_software", outcome: "fixed" } },
    ]);
    await expect(c.locator(".sug-status")).toHaveText("Added to Ambertide · 1 h 30 min · Drivers / software");
  });

  test("a missing proposed category counts as other", async ({ page, server }) => {
    const noCategory = { ...reconnects, suggested_category: null };
    await openApp(page, server, { list_suggestions: { ok: [noCategory] } });
    await openView(page);
    await card(page, 11).getByRole("button", { name: "Adjust" }).click();
    const form = card(page, 11).getByRole("form");
    await expect(form.getByLabel("Category")).toHaveValue("other");
    await form.locator("button[type=submit]").click();
    expect(await calls(page, "confirm_suggestion")).toEqual([{ id: 11, adjustment: {} }]);
  });

  const invalid = [
    ["0", "Count 0 min", "Count at least one minute."],
    ["-4", "Count 0 min", "Count at least one minute."],
    ["1441", "Count 24 h 1 min", "A suggestion can count at most 24 hours."],
    ["", "Count 0 min", "Count at least one minute."],
    // Refused fractions name an amount outside the range, as the check sees them.
    ["0.5", "Count 0 min", "Count at least one minute."],
    ["0.99", "Count 0 min", "Count at least one minute."],
    ["1440.4", "Count 24 h 1 min", "A suggestion can count at most 24 hours."],
  ];
  for (const [value, label, sentence] of invalid) {
    test(`minutes "${value}" disables the submit button and Enter explains why`, async ({ page, server }) => {
      await openApp(page, server);
      await openView(page);
      const form = await (async () => {
        await card(page, 11).getByRole("button", { name: "Adjust" }).click();
        return card(page, 11).getByRole("form");
      })();
      const minutes = form.getByLabel("Minutes");
      await minutes.fill(value);
      const submit = form.locator("button[type=submit]");
      await expect(submit).toHaveText(label);
      await expect(submit).toBeDisabled();
      await minutes.press("Enter");
      await expect(page.locator(".toast-error")).toHaveText(sentence);
      await expect(minutes).toBeFocused();
      expect(await calls(page, "confirm_suggestion")).toEqual([]);
    });
  }

  const accepted = [
    ["1", "Count 1 min", 1],
    ["1.4", "Count 1 min", 1],
    ["1439.6", "Count 24 h", 1440],
    ["1440", "Count 24 h", 1440],
  ];
  for (const [value, label, sent] of accepted) {
    test(`minutes "${value}" is accepted as ${sent}`, async ({ page, server }) => {
      await openApp(page, server);
      await openView(page);
      await card(page, 11).getByRole("button", { name: "Adjust" }).click();
      const form = card(page, 11).getByRole("form");
      await form.getByLabel("Minutes").fill(value);
      const submit = form.locator("button[type=submit]");
      await expect(submit).toHaveText(label);
      await expect(submit).toBeEnabled();
      await submit.click();
      expect(await calls(page, "confirm_suggestion")).toEqual([{ id: 11, adjustment: { minutes: sent } }]);
    });
  }

  test("Cancel and Escape close the form and focus Adjust; opening again focuses the minutes", async ({ page, server }) => {
    await openApp(page, server);
    await openView(page);
    const c = card(page, 11);
    await c.getByRole("button", { name: "Adjust" }).click();
    await c.getByRole("form").getByRole("button", { name: "Cancel" }).click();
    await expect(c.getByRole("form")).toHaveCount(0);
    await expect(c.getByRole("button", { name: "Adjust" })).toBeFocused();
    await c.getByRole("button", { name: "Adjust" }).click();
    await c.getByRole("form").getByLabel("Category").focus();
    await page.keyboard.press("Escape");
    await expect(c.getByRole("form")).toHaveCount(0);
    await expect(c.locator(".sug-actions")).toBeVisible();
  });
});

test("the why disclosure loads once and shows the evidence and diagnostics", async ({ page, server }) => {
  await openApp(page, server, { suggestion_detail: { seq: [{ err: "could not read the suggestion: busy" }, { ok: fixture("suggestion_detail") }] } });
  await openView(page);
  const why = card(page, 11).locator("details.why");
  await why.locator("summary").first().click();
  await expect(why.locator(".error-note")).toHaveText("Could not read the suggestion: busy.");
  await why.locator("summary").first().click();
  await why.locator("summary").first().click();
  await expect(why.locator(".evidence-line")).toHaveCount(2);
  await expect(why.locator(".evidence-line").first()).toHaveText(/^9:34\sPMDisconnected · ×3 notifications$/);
  await expect(why.locator(".evidence-line").nth(1)).toHaveText(/^9:35\sPMConnected$/);
  await why.locator("details.nested summary").click();
  await expect(why.locator("details.nested li")).toHaveText([
    "detector: reconnect_cycles",
    "ruleset: v3",
    "status: ready",
    /^window: 9:34:00\sPM → 9:41:00\sPM$/,
    "suggested: 2700 s",
    "reasons: cycles:4, within:7m, tier:strong",
    "counts: disconnects=4 connects=4 cycles=4",
  ]);
  await why.locator("summary").first().click();
  await why.locator("summary").first().click();
  expect(await calls(page, "suggestion_detail")).toEqual([{ id: 11 }, { id: 11 }]);
});

test("with no evidence left the reasons say so", async ({ page, server }) => {
  await openApp(page, server, { suggestion_detail: { ok: { ...fixture("suggestion_detail"), evidence: [], reasons: [], resolution: "expired", status: "expired" } } });
  await openView(page);
  const why = card(page, 11).locator("details.why");
  await why.locator("summary").first().click();
  await expect(why.locator(".why-empty")).toHaveText("The signal rows behind this suggestion are no longer retained.");
  await why.locator("details.nested summary").click();
  await expect(why.locator("details.nested li").nth(2)).toHaveText("status: expired (expired)");
  await expect(why.locator("details.nested li").nth(5)).toHaveText("reasons: none");
});

const rechecks = [
  [{ checked: 120, created: 2, merged: 1 }, "success", "Checked 120 signals · 2 new suggestions", "Checked 120 signals · 2 new suggestions"],
  [{ checked: 1, created: 0, merged: 1 }, "info", "Nothing new · 1 existing suggestion extended", "Checked 1 signal · nothing new"],
  [{ checked: 0, created: 0, merged: 0 }, "info", "Nothing new", "Checked 0 signals · nothing new"],
  [{}, "info", "Nothing new", "Checked 0 signals · nothing new"],
];
for (const [result, kind, message, line] of rechecks) {
  test(`recheck ${JSON.stringify(result)}`, async ({ page, server }) => {
    await openApp(page, server, { recheck_suggestions: { ok: result } });
    await page.locator('.nav-btn[data-view="settingsView"]').click();
    await page.locator("#settingsRecheck").click();
    await expect(page.locator(`.toast-${kind}`)).toHaveText(message);
    await expect(page.locator("#recheckResult")).toHaveText(line);
    await openView(page);
    await page.locator("#recheckBtn").click();
    await expect(page.locator(`.toast-${kind}`).last()).toHaveText(message);
    await expect.poll(async () => (await calls(page, "list_suggestions")).length).toBe(2);
  });
}

test("a failed recheck from Settings shows the sentence in red", async ({ page, server }) => {
  await openApp(page, server, { recheck_suggestions: { hold: true } });
  await page.locator('.nav-btn[data-view="settingsView"]').click();
  await page.locator("#settingsRecheck").click();
  await expect(page.locator("#settingsRecheck")).toHaveText("Checking…");
  await release(page, "recheck_suggestions", { err: "could not read the signals: locked" });
  await expect(page.locator("#recheckResult")).toHaveText("Could not read the signals: locked.");
  await expect(page.locator("#recheckResult")).toHaveClass(/error/);
  await expect(page.locator("#settingsRecheck")).toHaveText("Check for suggestions");
});

test("the saved banner while connected: Try again syncs and reloads", async ({ page, server }) => {
  await openApp(page, server, { sync_confirmed_suggestions: { seq: [{ ok: { uploaded: 1, pending: 0, suppressed: 0 } }, { ok: { uploaded: 0, pending: 1, suppressed: 0 } }] } });
  await openView(page);
  await expect(page.locator("#savedText")).toHaveText("1 confirmed suggestion still waiting to reach Ambertide.");
  await page.locator("#savedAction").click();
  await expect(page.locator(".toast-success")).toHaveText("1 saved suggestion added to Ambertide");
  await expect.poll(async () => (await calls(page, "list_suggestions")).length).toBe(2);
  await page.locator("#savedAction").click();
  await expect(page.locator(".toast-info")).toHaveText("Still waiting — Ambertide could not be reached.");
});

// "Try again" reloads through the same queue as every other reload: a card
// that shows its outcome or still waits for its answer stays until it has left.
for (const held of [false, true]) {
  test(`Try again while a card ${held ? "waits for its answer" : "shows its outcome"} reloads only after it has left`, async ({ page, server }) => {
    await openApp(page, server, held ? { confirm_suggestion: { hold: true } } : {});
    await openView(page);
    const c = card(page, 11);
    await c.getByRole("button", { name: "Count 45 min" }).click();
    if (!held) await expect(c.locator(".sug-status")).toHaveText("Added to Ambertide · 45 min · Connectivity");
    await page.locator("#savedAction").click();
    await expect(page.locator(".toast", { hasText: "saved suggestion" })).toHaveText("1 saved suggestion added to Ambertide");
    const loads = async () => (await calls(page, "list_suggestions")).length;
    await page.clock.runFor(200);
    expect(await loads()).toBe(1);
    await expect(c).toHaveCount(1);
    if (held) {
      await expect(c.locator(".sug-actions .btn.primary")).toHaveText("Counting…");
      await page.clock.runFor(2000);
      expect(await loads()).toBe(1);
      await release(page, "confirm_suggestion", { ok: { ...reconnects, status: "confirmed", saved_locally: false } });
      await expect(c.locator(".sug-status")).toHaveText("Added to Ambertide · 45 min · Connectivity");
    }
    // The card's 4000 ms and its fade count from its outcome.
    await page.clock.runFor(4000 + 379 - (held ? 0 : 200));
    expect(await loads()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(loads).toBe(2);
  });
}

test("with observation off and nothing open the empty note links to Settings", async ({ page, server }) => {
  await openApp(page, server, {
    list_suggestions: { ok: [confirmed] },
    observation_status: { ok: { ...fixture("observation_status"), enabled: false, active: false } },
  });
  await openView(page);
  await expect(page.locator("#sugEmpty")).toBeVisible();
  await expect(page.locator("#sugObsOff")).toBeVisible();
  await expect(page.locator("#sugObsOff")).toHaveText("Local observation is off, so nothing is being noticed. Turn it on in Settings");
  await emit(page, "observation-changed", { ...fixture("observation_status") });
  await expect(page.locator("#sugObsOff")).toBeHidden();
  await expect(page.locator("#sugEmpty")).toBeVisible();
  await emit(page, "observation-changed", { ...fixture("observation_status"), enabled: false, active: false });
  await page.locator("#sugObsOff button").click();
  await expect(page.locator("#settingsView")).toBeVisible();
});

test("a failed list shows one alert line and hides the empty note and banner", async ({ page, server }) => {
  await openApp(page, server, { list_suggestions: { err: "SIGNED_OUT" } });
  await openView(page);
  const line = page.locator("#sugList .error-line");
  await expect(line).toHaveText("Connect your Ambertide account first.");
  await expect(line).toHaveAttribute("role", "alert");
  await expect(page.locator("#sugEmpty")).toBeHidden();
  await expect(page.locator("#savedBanner")).toBeHidden();
  await expect(page.locator("#sugLoading")).toBeHidden();
});

test("titles and names shaped like markup stay text", async ({ page, server }) => {
  const evil = { ...reconnects, title: "<img src=x>", device_name: "<b>Mouse</b>", sentence: "<script>1</script>" };
  await openApp(page, server, { list_suggestions: { ok: [evil] } });
  await openView(page);
  await expect(card(page, 11).locator(".sug-title")).toHaveText("<img src=x>");
  await expect(card(page, 11).locator(".sug-device strong")).toHaveText("<b>Mouse</b>");
  await expect(card(page, 11).locator("img, b, script")).toHaveCount(0);
});
