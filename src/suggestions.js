// The Suggestions view and the count badge on its navigation button: open
// suggestions as cards that the user counts (as proposed or adjusted),
// rejects or puts aside, the reasons behind each, confirmed ones still waiting
// to reach the account, and the recheck of the local signal record.
import {
  $,
  el,
  iconEl,
  listen,
  toast,
  friendly,
  errorCode,
  categoryIcon,
  formatTime,
  formatTimeWithSeconds,
  formatTimeParts,
  plural,
  setBusy,
} from "./ui.js";
import { invoke, connect, accountState, refreshAccount, scan } from "./main.js";
import { showView, describeDetail, kindLabel, dayLabel } from "./signals.js";

const CATEGORIES = [
  ["setup", "Setup / configuration"],
  ["connectivity", "Connectivity"],
  ["drivers_software", "Drivers / software"],
  ["updates_firmware", "Updates / firmware"],
  ["malfunction", "Malfunction / failure"],
  ["performance", "Performance"],
  ["maintenance", "Maintenance"],
  ["other", "Other"],
];
const CATEGORY_LABELS = new Map(CATEGORIES);
const OUTCOMES = [
  ["fixed", "Fixed"],
  ["not_fixed", "Not fixed"],
  ["unknown", "Not sure"],
];
const MIN_MINUTES = 1;
const MAX_MINUTES = 24 * 60;
const CONFIRMED_LEAVE_MS = 4000;
const OVERLAP_LEAVE_MS = 6000;
const FADE_MS = 380;
const COUNTER_KEYS = [
  "disconnects",
  "connects",
  "cycles",
  "device_errors",
  "driver_errors",
  "display_disconnects",
  "display_connects",
  "display_changes",
  "display_returns",
  "display_cycles",
];

const page = {
  viewOpen: false,
  loaded: false,
  inFlight: 0,
  settling: 0,
  reloadQueued: false,
  items: [],
  observationOn: true,
};

// ---------------------------------------------------------------- formatting

export function minutesLabel(value) {
  let m = Math.round(Number(value));
  if (!Number.isFinite(m) || m < 0) m = 0;
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r ? `${h} h ${r} min` : `${h} h`;
}

// The amount the adjust form's button names. An out-of-range value is rounded
// away from the range, so a refused 0.5 never reads as "1 min" nor 1440.4 as
// "24 h": the label always agrees with the check.
function shownMinutes(v) {
  if (Number.isNaN(v) || v < MIN_MINUTES) return Math.max(0, Math.floor(v) || 0);
  if (v > MAX_MINUTES) return Number.isFinite(v) ? Math.ceil(v) : MAX_MINUTES + 1;
  return Math.round(v);
}

function timeParts(ms) {
  const parts = formatTimeParts(ms);
  const period = parts.find((p) => p.type === "dayPeriod");
  return { parts, period: period ? period.value : null };
}

function withoutPeriod(parts) {
  return parts
    .filter((p) => p.type !== "dayPeriod")
    .map((p) => p.value)
    .join("")
    .replace(/^[\s\u00a0\u202f]+|[\s\u00a0\u202f]+$/g, "");
}

function dayWord(ms) {
  const label = dayLabel(ms);
  if (label === "Today") return "today";
  if (label === "Yesterday") return "yesterday";
  return label;
}

export function windowLabel(startMs, endMs) {
  const start = timeParts(startMs);
  const end = timeParts(endMs);
  const startText =
    start.period && end.period && start.period === end.period ? withoutPeriod(start.parts) : formatTime(startMs);
  return `${startText}–${formatTime(endMs)} · ${dayWord(endMs)}`;
}

function categoryLabel(key) {
  return CATEGORY_LABELS.get(key || "other") || "Other";
}

function isOpen(item) {
  return item.status === "ready" || item.status === "presented";
}

function isConfirmed(item) {
  return item.status === "confirmed" || item.status === "confirmed_edited";
}

function isConnected() {
  return accountState().state === "connected";
}

// ---------------------------------------------------------------- badge

function setBadge(value) {
  let n = Number(value);
  if (!Number.isFinite(n) || n < 0) n = 0;
  const badge = $("sugBadge");
  badge.textContent = String(n);
  badge.setAttribute("aria-label", plural(n, "suggestion"));
  badge.title = plural(n, "suggestion");
  badge.hidden = n === 0;
}

async function refreshBadge() {
  try {
    setBadge(await invoke("suggestions_count"));
  } catch {
    // keep the badge as it is
  }
}

// ---------------------------------------------------------------- loading

async function load() {
  const indicator = $("sugLoading");
  if (!page.loaded) indicator.hidden = false;
  const [list, status] = await Promise.allSettled([invoke("list_suggestions"), invoke("observation_status")]);
  if (status.status === "fulfilled" && status.value && typeof status.value === "object") {
    page.observationOn = Boolean(status.value.enabled);
  }
  if (list.status === "fulfilled") {
    page.items = Array.isArray(list.value) ? list.value : [];
    page.loaded = true;
    render();
  } else {
    const line = el("div", "error-line", friendly(list.reason));
    line.setAttribute("role", "alert");
    $("sugList").replaceChildren(line);
    $("sugEmpty").hidden = true;
    $("savedBanner").hidden = true;
  }
  indicator.hidden = true;
}

function requestReload() {
  if (!page.viewOpen) return;
  if (page.inFlight > 0 || page.settling > 0) {
    page.reloadQueued = true;
    return;
  }
  load();
}

function runQueuedReload() {
  if (page.reloadQueued && page.inFlight === 0 && page.settling === 0) {
    page.reloadQueued = false;
    load();
  }
}

// ---------------------------------------------------------------- render

function liveCards() {
  return [...$("sugList").querySelectorAll(".sug-card:not(.leaving)")];
}

function updateEmpty() {
  const none = liveCards().length === 0 && !$("sugList").querySelector(".error-line");
  $("sugEmpty").hidden = !none;
  $("sugObsOff").hidden = !(none && !page.observationOn);
}

function updateSavedBanner() {
  const banner = $("savedBanner");
  const saved = page.items.filter((i) => isConfirmed(i) && i.saved_locally === true);
  if (saved.length === 0) {
    banner.hidden = true;
    return;
  }
  const n = plural(saved.length, "confirmed suggestion");
  const action = $("savedAction");
  setBusy(action, false);
  if (isConnected()) {
    $("savedText").textContent = `${n} still waiting to reach Ambertide.`;
    action.textContent = "Try again";
    action.dataset.action = "sync";
  } else {
    const it = saved.length > 1 ? "them" : "it";
    $("savedText").textContent = `${n} saved on this computer. Connect your account to add ${it} to Ambertide.`;
    action.textContent = "Connect account";
    action.dataset.action = "connect";
  }
  banner.hidden = false;
}

function render() {
  const list = $("sugList");
  list.replaceChildren(...page.items.filter(isOpen).map(card));
  updateEmpty();
  updateSavedBanner();
}

function actionButton(text, style, icon) {
  const b = el("button", `btn ${style} small`);
  b.type = "button";
  if (icon) b.appendChild(iconEl(icon));
  b.appendChild(el("span", null, text));
  return b;
}

function card(item) {
  const node = el("article", "sug-card card");
  node.dataset.id = String(item.id);
  const icon = node.appendChild(el("div", "row-icon sug-icon"));
  icon.appendChild(iconEl(categoryIcon(item.device_category)));
  const body = node.appendChild(el("div", "sug-body"));

  const head = body.appendChild(el("div", "sug-head"));
  const title = head.appendChild(el("span", "sug-title", item.title));
  title.title = item.title ?? "";
  if (item.tier === "strong") head.appendChild(el("span", "chip accent", "Strong"));

  const device = body.appendChild(el("div", "sug-device"));
  device.appendChild(el("strong", null, item.device_name));
  device.appendChild(document.createTextNode(" · "));
  device.appendChild(el("span", "sug-window", windowLabel(item.window_start, item.window_end)));

  body.appendChild(el("p", "sug-sentence", item.sentence));
  const meta = body.appendChild(el("div", "sug-meta"));
  meta.appendChild(el("span", "chip neutral", `Suggested: ${categoryLabel(item.suggested_category)}`));
  meta.appendChild(el("span", "sug-minutes", minutesLabel(item.suggested_minutes)));

  const actions = body.appendChild(el("div", "sug-actions"));
  buildActions(item, node, actions);

  body.appendChild(whyDisclosure(item));
  return node;
}

function buildActions(item, node, actions) {
  actions.replaceChildren();
  let primary;
  if (item.needs_device && !isConnected()) {
    primary = actionButton("Connect your account", "primary", "link");
    primary.addEventListener("click", () => connect());
  } else if (item.needs_device) {
    primary = actionButton("Add device to Ambertide", "primary", "plus");
    primary.addEventListener("click", () => count(item, node, primary, {}));
  } else {
    primary = actionButton(`Count ${minutesLabel(item.suggested_minutes)}`, "primary", "check");
    primary.addEventListener("click", () => count(item, node, primary, {}));
  }
  const adjust = actionButton("Adjust", "secondary");
  adjust.classList.add("adjust-btn");
  adjust.addEventListener("click", () => openAdjust(item, node));
  const no = actionButton("No", "ghost");
  no.addEventListener("click", () => answer(item, node, no, "reject_suggestion"));
  const later = actionButton("Later", "ghost");
  later.addEventListener("click", () => answer(item, node, later, "dismiss_suggestion"));
  actions.append(primary, adjust, no, later);
}

// ---------------------------------------------------------------- answering

function cardButtons(node) {
  return [...node.querySelectorAll("button")];
}

function startBusy(node, button, label) {
  page.inFlight += 1;
  // Disabling the pressed button drops its focus; remember where it was so
  // the focus can move on when the card leaves.
  if (node.contains(document.activeElement)) node.dataset.hadFocus = "1";
  node.classList.add("busy");
  node.setAttribute("aria-busy", "true");
  for (const b of cardButtons(node)) b.disabled = true;
  setBusy(button, true, label);
}

function stopBusy(node, button) {
  node.classList.remove("busy");
  node.removeAttribute("aria-busy");
  setBusy(button, false);
  for (const b of cardButtons(node)) b.disabled = false;
}

function endBusy(node, button) {
  page.inFlight = Math.max(0, page.inFlight - 1);
  stopBusy(node, button);
  runQueuedReload();
}

async function count(item, node, button, adjustment) {
  if (item.needs_device && !isConnected()) {
    connect();
    return;
  }
  startBusy(node, button, item.needs_device ? "Adding device…" : "Counting…");
  if (item.needs_device) {
    try {
      await invoke("add_device", {
        key: item.device_key,
        canonicalProductId: null,
        matchedVia: null,
        linkToDeviceId: null,
      });
    } catch (err) {
      endBusy(node, button);
      toast(friendly(err), "error", { duration: 6000 });
      return;
    }
    item.needs_device = false;
    scan().catch(() => {});
    setBusy(button, true, "Counting…");
  }
  try {
    const view = await invoke("confirm_suggestion", { id: item.id, adjustment });
    page.inFlight = Math.max(0, page.inFlight - 1);
    stopBusy(node, button);
    showConfirmed(item, node, view, adjustment);
  } catch (err) {
    const code = errorCode(err);
    if (code === "SUGGESTION_OVERLAPS") {
      page.inFlight = Math.max(0, page.inFlight - 1);
      stopBusy(node, button);
      showOverlap(item, node);
      return;
    }
    endBusy(node, button);
    if (code === "SUGGESTION_RESOLVED" || code === "SUGGESTION_NOT_FOUND") {
      toast(friendly(err), "info");
      requestReload();
      refreshBadge();
      return;
    }
    if (code === "DEVICE_NOT_ADDED") {
      item.needs_device = true;
      rebuildActions(item, node);
    } else if (code === "SESSION_EXPIRED" || code === "SIGNED_OUT") {
      await refreshAccount();
      rebuildActions(item, node);
    }
    toast(friendly(err), "error", { duration: 6000 });
  }
}

function rebuildActions(item, node) {
  const actions = node.querySelector(".sug-actions");
  if (actions) buildActions(item, node, actions);
}

// Leaves only the title and device line, with a status line under them.
function reduceCard(node, iconName, statusText) {
  node.querySelector(".sug-icon").replaceChildren(iconEl(iconName));
  const body = node.querySelector(".sug-body");
  for (const child of [...body.children]) {
    if (!child.classList.contains("sug-head") && !child.classList.contains("sug-device")) child.remove();
  }
  const status = body.appendChild(el("div", "sug-status", statusText));
  status.setAttribute("role", "status");
}

function showConfirmed(item, node, view, adjustment) {
  const saved = Boolean(view && view.saved_locally);
  node.classList.add("done");
  let text;
  if (saved) {
    text = isConnected()
      ? "Saved on this computer — it will be added when Ambertide can be reached"
      : "Saved on this computer — connect your account to add it to Ambertide";
  } else {
    const minutes = adjustment.minutes ?? item.suggested_minutes;
    const category = adjustment.category ?? item.suggested_category;
    text = `Added to Ambertide · ${minutesLabel(minutes)} · ${categoryLabel(category)}`;
  }
  reduceCard(node, "check", text);
  toast(saved ? "Saved locally" : "Added to Ambertide", "success");
  if (view && typeof view === "object") Object.assign(item, view);
  if (!isConfirmed(item)) item.status = "confirmed";
  item.saved_locally = saved;
  refreshBadge();
  leave(node, CONFIRMED_LEAVE_MS);
}

function showOverlap(item, node) {
  node.classList.add("resolved");
  reduceCard(node, "info", "You were already timing this device then, so this one is not counted.");
  page.items = page.items.filter((i) => i !== item);
  refreshBadge();
  leave(node, OVERLAP_LEAVE_MS);
}

async function answer(item, node, button, command) {
  startBusy(node, button);
  try {
    await invoke(command, { id: item.id });
    page.inFlight = Math.max(0, page.inFlight - 1);
    page.items = page.items.filter((i) => i !== item);
    toast(command === "reject_suggestion" ? "Okay — not counted" : "Put aside", "info");
    refreshBadge();
    leave(node, 0);
  } catch (err) {
    endBusy(node, button);
    const code = errorCode(err);
    if (code === "SUGGESTION_RESOLVED" || code === "SUGGESTION_NOT_FOUND") {
      requestReload();
      refreshBadge();
      return;
    }
    toast(friendly(err), "error");
  }
}

function leave(node, wait) {
  page.settling += 1;
  setTimeout(() => {
    const finish = () => {
      page.settling = Math.max(0, page.settling - 1);
      if (page.settling === 0) runQueuedReload();
    };
    if (!node.isConnected) {
      finish();
      return;
    }
    node.classList.add("leaving");
    setTimeout(() => {
      const cards = [...$("sugList").querySelectorAll(".sug-card")];
      const at = cards.indexOf(node);
      const active = document.activeElement;
      const hadFocus =
        node.contains(active) || (node.dataset.hadFocus === "1" && (!active || active === document.body));
      node.remove();
      updateEmpty();
      updateSavedBanner();
      if (hadFocus) {
        const rest = cards.filter((c) => c !== node && c.isConnected && !c.classList.contains("leaving"));
        const next = rest.find((c) => cards.indexOf(c) > at) || rest.reverse().find((c) => cards.indexOf(c) < at);
        const target = next && next.querySelector("button:not([disabled])");
        (target || $("recheckBtn")).focus();
      }
      finish();
    }, FADE_MS);
  }, wait);
}

// ---------------------------------------------------------------- adjust form

function field(labelText, control) {
  const wrap = el("label", "field");
  wrap.appendChild(el("span", "field-label", labelText));
  wrap.appendChild(control);
  return wrap;
}

function openAdjust(item, node) {
  const existing = node.querySelector(".adjust-form");
  if (existing) {
    existing.querySelector("input").focus();
    return;
  }
  const actions = node.querySelector(".sug-actions");
  actions.hidden = true;

  const form = el("form", "adjust-form");
  form.noValidate = true;
  form.setAttribute("aria-label", "Adjust this suggestion");
  const fields = form.appendChild(el("div", "adjust-fields"));

  const minutes = el("input", "adjust-minutes");
  minutes.type = "number";
  minutes.min = String(MIN_MINUTES);
  minutes.max = String(MAX_MINUTES);
  minutes.step = "1";
  minutes.inputMode = "numeric";
  minutes.value = String(item.suggested_minutes ?? "");
  fields.appendChild(field("Minutes", minutes));

  const category = el("select", "adjust-category");
  for (const [key, label] of CATEGORIES) category.appendChild(new Option(label, key));
  const proposed = item.suggested_category || "other";
  category.value = CATEGORY_LABELS.has(proposed) ? proposed : "other";
  fields.appendChild(field("Category", category));

  const outcome = el("select", "adjust-outcome");
  for (const [key, label] of OUTCOMES) outcome.appendChild(new Option(label, key));
  outcome.value = "unknown";
  fields.appendChild(field("Outcome", outcome));

  const buttons = form.appendChild(el("div", "adjust-actions"));
  const submit = el("button", "btn primary small");
  submit.type = "submit";
  const submitLabel = el("span");
  submit.append(iconEl("check"), submitLabel);
  const cancel = el("button", "btn ghost small", "Cancel");
  cancel.type = "button";
  buttons.append(submit, cancel);

  const raw = () => (minutes.value.trim() === "" ? NaN : Number(minutes.value));
  const valid = () => {
    const v = raw();
    return Number.isFinite(v) && v >= MIN_MINUTES && v <= MAX_MINUTES;
  };
  const update = () => {
    submitLabel.textContent = `Count ${minutesLabel(shownMinutes(raw()))}`;
    submit.disabled = !valid();
  };
  const close = () => {
    form.remove();
    actions.hidden = false;
    const adjust = actions.querySelector(".adjust-btn");
    if (adjust) adjust.focus();
  };
  const send = () => {
    if (!valid()) {
      const small = !(raw() >= MIN_MINUTES);
      toast(friendly(small ? "ADJUST_MINUTES_TOO_SMALL" : "ADJUST_MINUTES_TOO_LARGE"), "error");
      minutes.focus();
      return;
    }
    const r = Math.round(raw());
    const adjustment = {};
    if (r !== item.suggested_minutes) adjustment.minutes = r;
    if (category.value !== (item.suggested_category || "other")) adjustment.category = category.value;
    if (outcome.value !== "unknown") adjustment.outcome = outcome.value;
    count(item, node, submit, adjustment);
  };

  minutes.addEventListener("input", update);
  // Enter in the field submits even while the button is disabled, so the
  // reason the value is refused is shown.
  minutes.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      send();
    }
  });
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    send();
  });
  form.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  });
  cancel.addEventListener("click", close);

  update();
  actions.after(form);
  minutes.focus();
  minutes.select();
}

// ---------------------------------------------------------------- why disclosure

function whyDisclosure(item) {
  const details = el("details", "disclosure why");
  details.appendChild(el("summary", null, "Why Ambertide noticed this"));
  const content = details.appendChild(el("div", "why-body"));
  let state = "idle";
  details.addEventListener("toggle", async () => {
    if (!details.open || state !== "idle") return;
    state = "loading";
    const busy = el("div", "indicator");
    busy.append(el("span", "spinner small"), el("span", null, "Loading…"));
    content.replaceChildren(busy);
    try {
      const detail = await invoke("suggestion_detail", { id: item.id });
      content.replaceChildren(...renderDetail(detail));
      state = "done";
    } catch (err) {
      content.replaceChildren(el("p", "error-note", friendly(err)));
      state = "idle";
    }
  });
  return details;
}

function renderDetail(detail) {
  const nodes = [];
  const evidence = Array.isArray(detail && detail.evidence) ? detail.evidence : [];
  if (evidence.length === 0) {
    nodes.push(el("p", "why-empty", "The signal rows behind this suggestion are no longer retained."));
  } else {
    const list = el("ul", "evidence");
    for (const row of evidence) {
      const line = el("li", "evidence-line");
      const time = line.appendChild(el("span", "evidence-time", formatTime(row.observed_at)));
      time.title = `${dayLabel(row.observed_at)} ${formatTimeWithSeconds(row.observed_at)}`;
      line.appendChild(el("span", "evidence-kind", kindLabel(row)));
      const description = el("span", "evidence-detail");
      if (describeDetail(row, description, false)) {
        line.appendChild(document.createTextNode(" · "));
        line.appendChild(description);
      }
      list.appendChild(line);
    }
    nodes.push(list);
  }

  const diag = el("details", "disclosure nested");
  diag.appendChild(el("summary", null, "Diagnostics"));
  const d = detail || {};
  const counts = d.counts && typeof d.counts === "object" ? d.counts : {};
  const nonZero = COUNTER_KEYS.filter((k) => Number(counts[k]) !== 0 && counts[k] !== undefined && counts[k] !== null);
  const reasons = Array.isArray(d.reasons) ? d.reasons : [];
  const lines = [
    `detector: ${d.detector ?? "unknown"}`,
    `ruleset: v${d.ruleset_version ?? "?"}`,
    `status: ${d.status ?? "unknown"}${d.resolution ? ` (${d.resolution})` : ""}`,
    `window: ${formatTimeWithSeconds(d.window_start)} → ${formatTimeWithSeconds(d.window_end)}`,
    `suggested: ${d.suggested_seconds} s`,
    `reasons: ${reasons.length ? reasons.join(", ") : "none"}`,
    `counts: ${nonZero.length ? nonZero.map((k) => `${k}=${counts[k]}`).join(" ") : "none"}`,
  ];
  const list = diag.appendChild(el("ul", "diag-list"));
  for (const line of lines) list.appendChild(el("li", "diag-line", line));
  nodes.push(diag);
  return nodes;
}

// ---------------------------------------------------------------- recheck and sync

async function recheck(button, fromSettings) {
  const result = $("recheckResult");
  setBusy(button, true, "Checking…");
  try {
    const r = (await invoke("recheck_suggestions")) || {};
    const checked = Number(r.checked) || 0;
    const created = Number(r.created) || 0;
    const merged = Number(r.merged) || 0;
    let message;
    if (created > 0) message = `Checked ${plural(checked, "signal")} · ${plural(created, "new suggestion")}`;
    else if (merged > 0) message = `Nothing new · ${plural(merged, "existing suggestion")} extended`;
    else message = "Nothing new";
    toast(message, created > 0 ? "success" : "info");
    if (fromSettings) {
      result.classList.remove("error");
      result.textContent = created > 0 ? message : `Checked ${plural(checked, "signal")} · nothing new`;
    }
    refreshBadge();
    if (page.viewOpen) requestReload();
  } catch (err) {
    toast(friendly(err), "error");
    if (fromSettings) {
      result.classList.add("error");
      result.textContent = friendly(err);
    }
  } finally {
    setBusy(button, false);
  }
}

async function sync(button) {
  setBusy(button, true, "Sending…");
  try {
    const r = (await invoke("sync_confirmed_suggestions")) || {};
    const uploaded = Number(r.uploaded) || 0;
    if (uploaded > 0) toast(`${plural(uploaded, "saved suggestion")} added to Ambertide`, "success");
    else toast("Still waiting — Ambertide could not be reached.", "info");
    // Queued like every other reload, so a card showing its outcome or
    // waiting for its answer is not replaced under the user.
    requestReload();
  } catch (err) {
    if (errorCode(err) === "SESSION_EXPIRED") await refreshAccount();
    toast(friendly(err), "error");
  } finally {
    setBusy(button, false);
  }
}

// ---------------------------------------------------------------- start

function start() {
  $("recheckBtn").addEventListener("click", (e) => recheck(e.currentTarget, false));
  $("settingsRecheck").addEventListener("click", (e) => recheck(e.currentTarget, true));
  $("savedAction").addEventListener("click", (e) => {
    if (e.currentTarget.dataset.action === "sync") sync(e.currentTarget);
    else connect();
  });

  window.addEventListener("view-changed", (e) => {
    page.viewOpen = Boolean(e.detail && e.detail.id === "suggestionsView");
    if (page.viewOpen) requestReload();
  });
  window.addEventListener("account-changed", () => {
    if (page.viewOpen && page.loaded) requestReload();
  });
  listen("open-suggestions", () => showView("suggestionsView")).catch(() => {});
  listen("suggestions-changed", (e) => {
    const open = e && e.payload && e.payload.open;
    if (typeof open === "number") setBadge(open);
    else refreshBadge();
    requestReload();
  }).catch(() => {});
  listen("observation-changed", (e) => {
    if (e && e.payload && typeof e.payload === "object") page.observationOn = Boolean(e.payload.enabled);
    if (page.viewOpen) updateEmpty();
  }).catch(() => {});
  refreshBadge();
}

start();
