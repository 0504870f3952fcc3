// The common helpers of ui.js and the formatting helpers the views share,
// called inside the real page.
import { test, expect, openApp, plain } from "./harness.mjs";

const inPage = (page, fn, arg) => page.evaluate(fn, arg);

test.describe("ui.js", () => {
  test.beforeEach(async ({ page, server }) => {
    await openApp(page, server);
  });

  test("friendly turns error values into sentences", async ({ page }) => {
    const cases = [
      ["SIGNED_OUT", "Connect your Ambertide account first."],
      ["  SIGNED_OUT \n", "Connect your Ambertide account first."],
      ["SESSION_EXPIRED", "Your session expired. Connect your account again."],
      ["CONNECT_PENDING", "A connection is already waiting for approval in your browser."],
      ["CONNECT_CANCELLED", "Connection cancelled."],
      ["CONNECT_TIMEOUT", "The browser sign-in timed out after five minutes. Choose Connect account to try again."],
      [
        "CONNECT_STATE_MISMATCH",
        "The browser answered a different request than the one this app started. Try connecting again.",
      ],
      ["CONNECT_BAD_SESSION", "The sign-in came back unreadable. Try connecting again."],
      ["BROWSER_OPEN_FAILED", "Ambertide couldn't open your browser. Copy the link and open it yourself."],
      ["DEVICE_NOT_ADDED", "Add this device to your Ambertide account first."],
      ["SUGGESTION_RESOLVED", "This suggestion has already been answered."],
      ["SUGGESTION_OVERLAPS", "You were already timing this device then, so this one is not counted."],
      ["SUGGESTION_NOT_FOUND", "That suggestion is no longer here."],
      ["ADJUST_MINUTES_TOO_SMALL", "Count at least one minute."],
      ["ADJUST_MINUTES_TOO_LARGE", "A suggestion can count at most 24 hours."],
      ["ADJUST_OUTCOME_INVALID", "Choose one of the listed outcomes."],
      ["ADJUST_CATEGORY_INVALID", "Choose one of the listed categories."],
      [
        "CONNECT_LISTENER_FAILED: address in use",
        "Ambertide couldn't listen for your browser on this computer. Try connecting again.",
      ],
      [
        "could not reach Ambertide while scanning devices: Couldn't connect to server",
        "Ambertide couldn't reach the server. Check your connection and try again.",
      ],
      ["DNS lookup failed", "Ambertide couldn't reach the server. Check your connection and try again."],
      ["Operation Timed Out", "Ambertide couldn't reach the server. Check your connection and try again."],
      [
        "Ambertide rejected the session refresh (400): invalid grant",
        "Ambertide didn't accept the stored session. Connect your account again.",
      ],
      [
        "could not save the ignored devices: disk full",
        "Could not save the ignored devices: disk full.",
      ],
      ["Already fine!", "Already fine!"],
      ["is it?", "Is it?"],
      ["", "Something went wrong. Please try again."],
      [null, "Something went wrong. Please try again."],
      ["SIGNED_OUT_LATER", "SIGNED_OUT_LATER."],
    ];
    const got = await inPage(
      page,
      async (list) => {
        const { friendly } = await import("/ui.js");
        return list.map(([input]) => friendly(input));
      },
      cases,
    );
    expect(got).toEqual(cases.map(([, sentence]) => sentence));
  });

  test("plural, formatBytes and categoryIcon", async ({ page }) => {
    const got = await inPage(page, async () => {
      const { plural, formatBytes, categoryIcon } = await import("/ui.js");
      return {
        plural: [plural(1, "device"), plural(0, "device"), plural(2, "new device"), plural(3, "child", "children")],
        bytes: [0, 1023, 1024, 12800, 1048576, 3355443].map(formatBytes),
        icons: ["External_Storage", "EXTERNAL_STORAGE", "dock_hub", "network_adapter", "mouse", "headphones",
          "graphics_card", "usb_audio", "unknown_thing", null, ""].map(categoryIcon),
      };
    });
    expect(got.plural).toEqual(["1 device", "0 devices", "2 new devices", "3 children"]);
    expect(got.bytes).toEqual(["0 B", "1023 B", "1.0 KB", "12.5 KB", "1.00 MB", "3.20 MB"]);
    expect(got.icons).toEqual(["drive", "drive", "hub", "network", "mouse", "headset", "chip", "speaker",
      "device", "device", "device"]);
  });

  test("formatTime and formatTimeWithSeconds use the hour and two-digit minutes", async ({ page }) => {
    const got = await inPage(page, async () => {
      const { formatTime, formatTimeWithSeconds } = await import("/ui.js");
      const t = Date.parse("2025-12-14T21:41:07Z");
      return [formatTime(t), formatTimeWithSeconds(t), formatTime(Date.parse("2025-12-14T09:05:00Z"))];
    });
    expect(got.map(plain)).toEqual(["9:41 PM", "9:41:07 PM", "9:05 AM"]);
  });

  test("setBusy remembers the content once and restores it; clearing an idle button only enables it", async ({ page }) => {
    const got = await inPage(page, async () => {
      const { setBusy } = await import("/ui.js");
      const b = document.createElement("button");
      b.innerHTML = "<span>Go</span>";
      document.body.appendChild(b);
      setBusy(b, true, "Working…");
      const busy = { text: b.textContent, disabled: b.disabled, aria: b.getAttribute("aria-busy"), spinner: !!b.querySelector(".spinner") };
      setBusy(b, true, "Still working…");
      const relabelled = b.textContent;
      setBusy(b, false);
      const done = { html: b.innerHTML, disabled: b.disabled, aria: b.getAttribute("aria-busy") };
      const idle = document.createElement("button");
      idle.textContent = "Idle";
      idle.disabled = true;
      setBusy(idle, false);
      b.remove();
      return { busy, relabelled, done, idle: { text: idle.textContent, disabled: idle.disabled } };
    });
    expect(got.busy).toEqual({ text: "Working…", disabled: true, aria: "true", spinner: true });
    expect(got.relabelled).toBe("Still working…");
    expect(got.done).toEqual({ html: "<span>Go</span>", disabled: false, aria: null });
    expect(got.idle).toEqual({ text: "Idle", disabled: false });
  });

  test("setPlatform keeps the current words for an unknown or empty name", async ({ page }) => {
    const got = await inPage(page, async () => {
      const { setPlatform, words } = await import("/ui.js");
      setPlatform("beos");
      const a = words().name;
      setPlatform("");
      const b = words().name;
      setPlatform("windows");
      return [a, b, words().grouped, words().reported];
    });
    expect(got).toEqual(["Windows", "Windows", "Windows entries grouped into one device", "as far as Windows reported"]);
  });
});

test.describe("toasts", () => {
  test("a fourth toast removes the oldest at once; the rest leave after their time or a click", async ({ page, server }) => {
    await openApp(page, server);
    await page.evaluate(async () => {
      const { toast } = await import("/ui.js");
      document.getElementById("toasts").replaceChildren();
      toast("one", "success");
      toast("two", "error", { duration: 6000 });
      toast("three");
      toast("four", "info", { duration: 8000 });
    });
    const toasts = page.locator("#toasts .toast");
    await expect(toasts).toHaveText(["two", "three", "four"]);
    await expect(toasts.nth(0)).toHaveAttribute("role", "alert");
    await expect(toasts.nth(1)).toHaveAttribute("role", "status");

    await page.clock.runFor(3600 + 180);
    await expect(toasts).toHaveText(["two", "four"]);
    await toasts.nth(1).click();
    await page.clock.runFor(180);
    await expect(toasts).toHaveText(["two"]);
    await page.clock.runFor(6000);
    await expect(toasts).toHaveCount(0);
  });
});

test.describe("shared formatting of the views", () => {
  test.beforeEach(async ({ page, server }) => {
    await openApp(page, server);
  });

  test("minutes labels", async ({ page }) => {
    const cases = [[90, "1 h 30 min"], [120, "2 h"], [45, "45 min"], [0, "0 min"], [-5, "0 min"],
      ["x", "0 min"], [59.6, "1 h"], [1440, "24 h"], [61, "1 h 1 min"]];
    const got = await page.evaluate(async (list) => {
      const { minutesLabel } = await import("/suggestions.js");
      return list.map(([v]) => minutesLabel(v));
    }, cases);
    expect(got).toEqual(cases.map(([, label]) => label));
  });

  test("window labels drop the start's marker only when both share it", async ({ page }) => {
    const got = await page.evaluate(async () => {
      const { windowLabel } = await import("/suggestions.js");
      const at = (s) => Date.parse(s);
      return [
        windowLabel(at("2025-12-14T21:34:00Z"), at("2025-12-14T21:41:00Z")),
        windowLabel(at("2025-12-14T11:50:00Z"), at("2025-12-14T12:20:00Z")),
        windowLabel(at("2025-12-13T22:00:00Z"), at("2025-12-13T22:30:00Z")),
        windowLabel(at("2025-12-10T08:00:00Z"), at("2025-12-10T08:05:00Z")),
      ];
    });
    expect(got.map(plain)).toEqual([
      "9:34–9:41 PM · today",
      "11:50 AM–12:20 PM · today",
      "10:00–10:30 PM · yesterday",
      "8:00–8:05 AM · Wed, Dec 10",
    ]);
  });

  test("day labels and kind labels", async ({ page }) => {
    const got = await page.evaluate(async () => {
      const { dayLabel, kindLabel } = await import("/signals.js");
      const at = (s) => Date.parse(s);
      return {
        days: [dayLabel(at("2025-12-14T00:00:00Z")), dayLabel(at("2025-12-13T23:59:59Z")), dayLabel(at("2025-12-01T12:00:00Z"))],
        kinds: [
          kindLabel({ kind: "device_error", kind_label: "Problem reported" }),
          kindLabel({ kind: "device_error" }),
          kindLabel({ kind: "brand_new_kind" }),
        ],
      };
    });
    expect(got.days).toEqual(["Today", "Yesterday", "Mon, Dec 1"]);
    expect(got.kinds).toEqual(["Problem reported", "Device problem", "brand_new_kind"]);
  });

  test("describeDetail", async ({ page }) => {
    const cases = [
      [{ kind: "display_configuration_changed", device_name: "U2723QE", kind_label: "Display changed",
        detail: { width: 2560, height: 1440, refresh_hz: 144, previous_width: 2560, previous_height: 1440, previous_refresh_hz: 60, reason: "mode" } },
        true, "Display changed · 60 Hz → 144 Hz"],
      [{ kind: "display_configuration_changed", detail: { width: 2560, height: 1440, refresh_hz: 144, previous_width: 1920, previous_height: 1080, previous_refresh_hz: 60 } },
        true, "1920×1080 @ 60 Hz → 2560×1440 @ 144 Hz"],
      [{ kind: "display_configuration_changed", detail: { width: 2560, height: 1440, previous_width: 2560, previous_height: 1440, refresh_hz: 60 } },
        false, "2560×1440 → 2560×1440 @ 60 Hz"],
      [{ kind: "display_connected", detail: { width: 1920, height: 1080, connector: "HDMI" } }, false, "1920×1080 · HDMI"],
      [{ kind: "display_configuration_changed", detail: { reason: "layout" } }, false, "position changed"],
      [{ kind: "network_adapter_state_changed", detail: { adapter: "Intel AX211", adapter_type: "wifi", up: false } }, false, "Intel AX211 (Wi-Fi) down"],
      [{ kind: "network_adapter_state_changed", detail: { adapter: "Realtek", adapter_type: "ethernet", up: true } }, false, "Realtek (ethernet) up"],
      [{ kind: "bluetooth_state_changed", detail: { available: false } }, false, "adapter unavailable"],
      [{ kind: "bluetooth_state_changed", detail: { available: true } }, false, "adapter available"],
      [{ kind: "device_error", device_name: "Cam", detail: { problem: "CM_PROB_FAILED_START", problem_code: 10 } }, false, "CM_PROB_FAILED_START (code 10)"],
      [{ kind: "system_unexpected_restart", detail: { event_id: 41 } }, true, "event 41"],
      [{ kind: "system_suspended", detail: { reason: "lid" } }, false, "lid"],
      [{ kind: "device_disconnected", detail: { count: 3, candidates: 2, after_resume: true } }, false, "×3 notifications · 2 possible devices · just after wake"],
      [{ kind: "device_disconnected", detail: { count: 1, candidates: 1, after_resume: false } }, false, ""],
      [{ kind: "ruveriduz_started", detail: { reason: "start" } }, true, ""],
      [{ kind: "display_configuration_changed", detail: { reason: "mode" } }, false, ""],
      [{ kind: "device_connected", device_name: "Mouse", detail: {} }, false, ""],
      [{ kind: "device_connected", device_name: "Mouse", detail: {} }, true, "Connected"],
    ];
    const got = await page.evaluate(async (list) => {
      const { describeDetail } = await import("/signals.js");
      return list.map(([signal, withKind]) => {
        const target = document.createElement("div");
        const found = describeDetail(signal, target, withKind);
        return { found, text: target.textContent, arrows: target.querySelectorAll(".arrow").length };
      });
    }, cases);
    expect(got.map((g) => g.text)).toEqual(cases.map(([, , text]) => text));
    expect(got.map((g) => g.found)).toEqual(cases.map(([, , text]) => text !== ""));
    expect(got[0].arrows).toBe(1);
  });
});
