// The Signals and Settings views, and the page-wide duties: view switching,
// the tray dialog, the sidebar's observation pill and the platform words.
import {
  $,
  el,
  iconEl,
  invoke,
  listen,
  toast,
  friendly,
  formatTime,
  formatTimeWithSeconds,
  keptDateFormat,
  formatDate,
  formatBytes,
  plural,
  setBusy,
  setPlatform,
  words,
  firePageEvent,
  setText,
} from "./ui.js";
import { scan, connect, disconnect, accountState, openSitePage } from "./main.js";

const REFRESH_MS = 5000;
const CLEAR_ARM_MS = 4000;
const SIGNAL_LIMIT = 500;
const LOG_LIMIT = 40;
const VIEW_IDS = ["devicesView", "suggestionsView", "signalsView", "settingsView"];

const KINDS = [
  ["device_connected", "Connected", "plug", "good"],
  ["device_disconnected", "Disconnected", "plug-off", "warn"],
  ["device_error", "Device problem", "alert", "bad"],
  ["driver_error", "Driver problem", "alert", "bad"],
  ["display_connected", "Display connected", "monitor", "good"],
  ["display_disconnected", "Display disconnected", "monitor", "warn"],
  ["display_configuration_changed", "Display changed", "monitor", "info"],
  ["bluetooth_state_changed", "Bluetooth adapter", "bluetooth", "info"],
  ["network_adapter_state_changed", "Network adapter", "wifi", "info"],
  ["system_restart", "Restart", "restart", "info"],
  ["system_unexpected_restart", "Unexpected restart", "restart", "bad"],
  ["system_suspended", "Sleep", "moon", "neutral"],
  ["system_resumed", "Wake", "sun", "neutral"],
  ["ruveriduz_started", "Observation started", "play", "neutral"],
  ["ruveriduz_stopped", "Observation stopped", "stop", "neutral"],
];
const KIND_INFO = new Map(KINDS.map(([kind, label, icon, tone]) => [kind, { label, icon, tone }]));
const ERROR_KINDS = new Set(["device_error", "driver_error", "system_unexpected_restart"]);

const SOURCE_LABELS = {
  pnp: "Plug and Play",
  display: "Display",
  power: "Power",
  network: "Network",
  bluetooth: "Bluetooth",
  device_status: "Device status",
  ruveriduz: "Ruveriduz",
};

const TIMEFRAMES = {
  today: { phrase: "today", query: () => ({ sinceMs: localMidnight(Date.now()) }) },
  "24h": { phrase: "in the last 24 hours", query: () => ({ sinceHours: 24 }) },
  "7d": { phrase: "in the last 7 days", query: () => ({ sinceHours: 168 }) },
  all: { phrase: "retained", query: () => ({}) },
};

const view = {
  status: null,
  settings: null,
  reportPath: null,
  clearArmed: false,
  clearTimer: null,
  trayReturn: null,
};

// ---------------------------------------------------------------- helpers shared with Suggestions

function localMidnight(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function sameDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

const dayFormat = keptDateFormat({ weekday: "short", month: "short", day: "numeric" });

export function dayLabel(ms) {
  const date = new Date(ms);
  const today = new Date();
  if (sameDay(date, today)) return "Today";
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(date, yesterday)) return "Yesterday";
  return formatDate(dayFormat, ms);
}

export function kindLabel(signal) {
  if (typeof signal === "string") return KIND_INFO.get(signal)?.label || signal;
  if (!signal) return "";
  return signal.kind_label || KIND_INFO.get(signal.kind)?.label || signal.kind || "";
}

const present = (v) => v !== null && v !== undefined && v !== "";

function mode(width, height, hz) {
  return `${width}×${height}` + (present(hz) ? ` @ ${hz} Hz` : "");
}

// Fills `target` with the readable parts of a signal's detail, joined by " · ",
// and returns whether anything was written. The arrow is its own element so it
// can be styled.
export function describeDetail(signal, target, includeKind) {
  const d = (signal && typeof signal.detail === "object" && signal.detail) || {};
  const segments = [];
  const ARROW = { arrow: true };
  if (includeKind && present(signal.device_name)) {
    const label = kindLabel(signal);
    if (label) segments.push([label]);
  }
  if (present(d.width) && present(d.height)) {
    if (present(d.previous_width) && present(d.previous_height)) {
      const sameSize = d.previous_width === d.width && d.previous_height === d.height;
      if (sameSize && present(d.previous_refresh_hz) && present(d.refresh_hz)) {
        segments.push([`${d.previous_refresh_hz} Hz `, ARROW, ` ${d.refresh_hz} Hz`]);
      } else {
        segments.push([
          `${mode(d.previous_width, d.previous_height, d.previous_refresh_hz)} `,
          ARROW,
          ` ${mode(d.width, d.height, d.refresh_hz)}`,
        ]);
      }
    } else {
      segments.push([mode(d.width, d.height, d.refresh_hz)]);
    }
  }
  if (d.reason === "layout") segments.push(["position changed"]);
  if (present(d.connector)) segments.push([String(d.connector)]);
  if (present(d.adapter)) {
    const type = d.adapter_type === "wifi" ? "Wi-Fi" : d.adapter_type;
    const state = d.up === false ? "down" : "up";
    segments.push([present(type) ? `${d.adapter} (${type}) ${state}` : `${d.adapter} ${state}`]);
  }
  if (d.available === true) segments.push(["adapter available"]);
  if (d.available === false) segments.push(["adapter unavailable"]);
  if (present(d.problem)) {
    segments.push([present(d.problem_code) ? `${d.problem} (code ${d.problem_code})` : String(d.problem)]);
  }
  if (present(d.event_id)) segments.push([`event ${d.event_id}`]);
  if (present(d.reason) && !["layout", "mode", "start"].includes(d.reason)) segments.push([String(d.reason)]);
  if (Number(d.count) > 1) segments.push([`×${d.count} notifications`]);
  if (Number(d.candidates) > 1) segments.push([`${d.candidates} possible devices`]);
  if (d.after_resume === true) segments.push(["just after wake"]);

  segments.forEach((parts, i) => {
    if (i > 0) target.appendChild(document.createTextNode(" · "));
    for (const part of parts) {
      if (part === ARROW) target.appendChild(el("span", "arrow", "→"));
      else target.appendChild(document.createTextNode(part));
    }
  });
  return segments.length > 0;
}

// ---------------------------------------------------------------- view switching

function isShown(id) {
  const view = $(id);
  return Boolean(view) && !view.hidden;
}

export function showView(id) {
  if (!VIEW_IDS.includes(id)) return;
  for (const viewId of VIEW_IDS) $(viewId).hidden = viewId !== id;
  for (const nav of document.querySelectorAll(".nav-btn[data-view]")) {
    const active = nav.dataset.view === id;
    nav.classList.toggle("active", active);
    if (active) nav.setAttribute("aria-current", "page");
    else nav.removeAttribute("aria-current");
  }
  $("main").scrollTop = 0;
  if (id === "signalsView") loadSignalsView();
  if (id === "settingsView") openSettings();
  firePageEvent("view-changed", { id });
}

// ---------------------------------------------------------------- observation status

function renderStatus(s) {
  if (!s || typeof s !== "object") return;
  view.status = s;
  const enabled = Boolean(s.enabled);
  const active = Boolean(s.active);
  $("obsSwitch").checked = enabled;
  $("settingsObsSwitch").checked = enabled;

  $("obsCard").classList.toggle("active", active);
  $("obsDot").classList.toggle("pulsing", active);
  const chip = $("obsChip");
  setText(chip, active ? "Active" : enabled ? "Starting" : "Paused");
  chip.classList.toggle("accent", active);
  chip.classList.toggle("muted", !active);
  setText($("obsSwitchLabel"), active ? "On" : "Off");

  let meta;
  if (active) {
    const since = present(s.since) ? `Since ${formatTime(s.since)} · ` : "";
    meta =
      `${since}${plural(Number(s.count_24h) || 0, "signal")} in the last 24 hours · ` +
      `${formatBytes(s.db_bytes)} on this computer · keeps running when the window is closed.`;
  } else if (enabled) {
    meta = "Starting the watchers…";
  } else if (Number(s.count_total) > 0) {
    meta = `Paused. ${plural(Number(s.count_total), "signal")} kept from before. Selected device and system changes are stored only on this computer.`;
  } else {
    meta = "Paused. When on, selected device and system changes are stored only on this computer.";
  }
  setText($("obsMeta"), meta);

  const badge = $("obsBadge");
  if (badge.hidden === active) badge.hidden = !active;
  const pill = $("obsPill");
  pill.classList.toggle("active", active);
  setText($("obsPillText"), active ? "Observation active" : "Observation paused");
  if (present(s.retention_days)) setText($("retentionDays"), s.retention_days);
  setPulse(active);
}

// The observation dots pulse every 2.4 s in four steps (bright, half, dim,
// half), all of them set at once by one timer. Between steps nothing runs: a
// CSS animation would have the web view ask for a frame 60 times a second even
// though its picture changes four times per pulse. A hidden page, or a user who
// asked for less motion, gets still dots.
const PULSE_STEP_MS = 600;
const pulse = { wanted: false, timer: null, step: 0 };
const lessMotion = window.matchMedia("(prefers-reduced-motion: reduce)");

function pulseDots() {
  return [$("obsBadge"), $("obsPill").querySelector(".dot"), $("obsDot")];
}

function setPulse(wanted) {
  pulse.wanted = wanted;
  const run = wanted && !document.hidden && !lessMotion.matches;
  if (run === (pulse.timer !== null)) return;
  if (run) {
    pulse.timer = setInterval(() => {
      pulse.step = (pulse.step + 1) % 4;
      for (const dot of pulseDots()) dot.dataset.pulse = String(pulse.step);
    }, PULSE_STEP_MS);
    return;
  }
  clearInterval(pulse.timer);
  pulse.timer = null;
  pulse.step = 0;
  for (const dot of pulseDots()) delete dot.dataset.pulse;
}

async function loadStatus() {
  const s = await invoke("observation_status");
  renderStatus(s);
  return s;
}

// ---------------------------------------------------------------- Signals data

function timeframe() {
  return TIMEFRAMES[$("timeframe").value] || TIMEFRAMES.today;
}

async function loadSummary() {
  const tf = timeframe();
  try {
    const sum = await invoke("observation_summary", tf.query());
    const n = (v) => String(Number(v) || 0);
    setText($("sumSignals"), n(sum.signals));
    setText($("sumSignalsLabel"), `signals ${tf.phrase}`);
    setText($("sumDisconnects"), n(sum.device_disconnects));
    setText($("sumConnects"), n(sum.device_connects));
    setText($("sumDisplay"), n(sum.display_changes));
    setText($("sumErrors"), n(sum.device_errors));
    setText($("sumRestarts"), n(sum.unexpected_restarts));
  } catch {
    // keep the cards as they are
  }
}

async function loadDevices() {
  try {
    const devices = await invoke("observation_devices");
    if (!Array.isArray(devices)) return;
    const select = $("deviceFilter");
    const previous = select.value;
    const options = [new Option("All devices", "")];
    for (const d of devices) {
      options.push(new Option(`${d.device_name || d.device_key} (${d.count})`, d.device_key));
    }
    select.replaceChildren(...options);
    select.value = [...select.options].some((o) => o.value === previous) ? previous : "";
  } catch {
    // keep the select as it is
  }
}

// Only the latest request's answer is drawn: a filter change while a refresh
// is on its way must not be overwritten by the older answer.
let signalsRequest = 0;

async function loadSignals() {
  const ticket = ++signalsRequest;
  const tf = timeframe();
  const args = {
    deviceKey: $("deviceFilter").value || null,
    kind: $("kindFilter").value || null,
    ...tf.query(),
    limit: SIGNAL_LIMIT,
  };
  try {
    let rows = await invoke("list_signals", args);
    if (ticket !== signalsRequest) return;
    rows = Array.isArray(rows) ? rows : [];
    if ($("errorsOnly").checked) rows = rows.filter((r) => ERROR_KINDS.has(r.kind));
    renderTimeline(rows, tf);
    setText($("signalCount"), rows.length ? `${plural(rows.length, "signal")} shown` : "");
  } catch (err) {
    if (ticket !== signalsRequest) return;
    setText($("signalCount"), "");
    toast(friendly(err), "error");
  }
}

function emptyNote(title, text) {
  const box = el("div", "empty");
  box.appendChild(el("div", "empty-title", title));
  box.appendChild(el("p", "empty-text", text));
  return box;
}

// What the timeline shows, kept between refreshes: a row's node under its time
// text and data, a day's heading and group under its label. A refresh builds
// only the rows it has not shown yet, and an unchanged one touches nothing.
const shown = { rows: new Map(), days: new Map(), note: null };

function emptyTimelineNote(tf) {
  if ($("errorsOnly").checked) {
    return ["No device or driver errors recorded", `Nothing went wrong ${tf.phrase} ${words().reported}.`];
  }
  if (view.status && !view.status.enabled) {
    return ["No device changes recorded", "Switch observation on to start keeping a local record."];
  }
  return ["No device changes recorded", `Nothing observed ${tf.phrase}.`];
}

// Makes `parent`'s children exactly `nodes`, in order, moving or removing
// only the ones out of place.
function placeChildren(parent, nodes) {
  // Mostly new children (a first draw, a switch to a longer timeframe) go in
  // at once rather than one insertion into the live page each.
  let kept = 0;
  for (const node of nodes) if (node.parentNode === parent) kept += 1;
  if (kept * 2 < nodes.length) {
    parent.replaceChildren(...nodes);
    return;
  }
  const wanted = new Set(nodes);
  for (const child of [...parent.childNodes]) if (!wanted.has(child)) child.remove();
  let at = parent.firstChild;
  for (const node of nodes) {
    if (at === node) at = node.nextSibling;
    else parent.insertBefore(node, at);
  }
}

function renderTimeline(rows, tf) {
  const timeline = $("timeline");
  if (rows.length === 0) {
    const [title, text] = emptyTimelineNote(tf);
    const key = `${title}\n${text}`;
    if (!shown.note || shown.note.key !== key) shown.note = { key, node: emptyNote(title, text) };
    placeChildren(timeline, [shown.note.node]);
    shown.rows.clear();
    shown.days.clear();
    return;
  }
  const rowNodes = new Map();
  const dayNodes = new Map();
  const top = [];
  let currentDay = null;
  let group = null;
  const dayOf = dayLabeller();
  for (const row of rows) {
    const day = dayOf(row.observed_at);
    if (day !== currentDay) {
      currentDay = day;
      let dayKey = day;
      while (dayNodes.has(dayKey)) dayKey += "+";
      const nodes = shown.days.get(dayKey) || {
        heading: el("h3", "day-heading", day),
        group: el("div", "day-group card"),
      };
      nodes.rows = [];
      dayNodes.set(dayKey, nodes);
      top.push(nodes.heading, nodes.group);
      group = nodes;
    }
    let key = `${formatTime(row.observed_at)}\u0000${JSON.stringify(row)}`;
    while (rowNodes.has(key)) key += "+";
    const node = shown.rows.get(key) || signalRow(row);
    rowNodes.set(key, node);
    group.rows.push(node);
  }
  for (const { group: node, rows: nodes } of dayNodes.values()) placeInBlocks(node, nodes);
  placeChildren(timeline, top);
  shown.rows = rowNodes;
  shown.days = dayNodes;
}

// A day's rows sit in blocks of about BLOCK_ROWS, and the page lays out and
// paints only the blocks in view: far fewer boxes to track than one per row.
// A block keeps its rows between refreshes and new rows join the block of the
// kept row after them, so the usual refresh (a few new rows on top, a few old
// ones gone at the bottom) changes one or two blocks and moves no row.
const BLOCK_ROWS = 25;
// A row's usual height with one line and with a detail line under it, in rem:
// what a block never drawn yet is thought to need.
const ROW_REM = 2.65;
const DETAIL_ROW_REM = 3.95;

function placeInBlocks(group, rows) {
  const runs = [];
  const used = new Set();
  let waiting = [];
  for (const row of rows) {
    const block = row.parentNode && row.parentNode.parentNode === group ? row.parentNode : null;
    const current = runs.at(-1);
    if (block && current && current.block === block) {
      current.rows.push(...waiting, row);
    } else if (block && !used.has(block)) {
      used.add(block);
      runs.push({ block, rows: [...waiting, row] });
    } else {
      waiting.push(row); // new, or out of its block's order
      continue;
    }
    waiting = [];
  }
  if (waiting.length) {
    if (runs.length) runs.at(-1).rows.push(...waiting);
    else runs.push({ block: null, rows: waiting });
  }
  const blocks = [];
  for (const { block, rows: runRows } of runs) {
    if (block && runRows.length <= 2 * BLOCK_ROWS) {
      blocks.push(fillBlock(block, runRows));
      continue;
    }
    // Too long: cut from the bottom, where a kept block's own rows usually are.
    const pieces = [];
    for (let end = runRows.length; end > 0; end -= BLOCK_ROWS) pieces.unshift(runRows.slice(Math.max(0, end - BLOCK_ROWS), end));
    pieces.forEach((piece, i) => {
      const last = i === pieces.length - 1;
      blocks.push(fillBlock(last && block ? block : el("div", "signal-block"), piece));
    });
  }
  placeChildren(group, blocks);
}

function fillBlock(block, rows) {
  if (block.estimatedRows !== rows.length) {
    block.estimatedRows = rows.length;
    const rem = rows.reduce((sum, row) => sum + (row.hasDetail ? DETAIL_ROW_REM : ROW_REM), 0);
    block.style.containIntrinsicSize = `auto ${rem.toFixed(2)}rem`;
  }
  placeChildren(block, rows);
  return block;
}

// The label of each row's day, worked out once per day rather than once per
// row: rows of the same day come one after another.
function dayLabeller() {
  let start = 0;
  let end = 0;
  let label = null;
  return (ms) => {
    if (label !== null && ms >= start && ms < end) return label;
    label = dayLabel(ms);
    const date = new Date(ms);
    if (Number.isNaN(date.getTime())) {
      start = end = 0;
    } else {
      start = new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
      end = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1).getTime();
    }
    return label;
  };
}

// Every row starts as a copy of one empty row: copying a few nodes costs far
// less than making them one by one, thousands of times on a long timeframe.
let rowPrototype = null;

function emptySignalRow() {
  if (!rowPrototype) {
    // Each text has its node already, so a copy only sets the words.
    const withText = (node) => {
      node.appendChild(document.createTextNode(""));
      return node;
    };
    rowPrototype = el("div", "signal-row");
    rowPrototype.appendChild(withText(el("span", "signal-time")));
    rowPrototype.appendChild(el("span", "signal-icon"));
    rowPrototype.appendChild(el("div", "signal-body")).appendChild(withText(el("div", "signal-main")));
    rowPrototype.appendChild(withText(el("span", "chip muted signal-source")));
  }
  return rowPrototype.cloneNode(true);
}

function signalRow(row) {
  const info = KIND_INFO.get(row.kind);
  const node = emptySignalRow();
  node.dataset.kind = String(row.kind ?? "");
  const [time, icon, body, source] = node.children;
  time.firstChild.data = formatTime(row.observed_at);
  time.title = formatTimeWithSeconds(row.observed_at);
  if (info) icon.className = `signal-icon tone-${info.tone}`;
  icon.appendChild(iconEl(info ? info.icon : "info"));
  body.firstChild.firstChild.data = String(row.device_name || row.sentence || "");
  const detail = el("div", "signal-detail");
  node.hasDetail = describeDetail(row, detail, true);
  if (node.hasDetail) body.appendChild(detail);
  source.firstChild.data = String(SOURCE_LABELS[row.source] || row.source || "");
  return node;
}

async function loadDiagnostics() {
  try {
    const rows = await invoke("watcher_log", { limit: LOG_LIMIT });
    const list = $("diagList");
    if (!Array.isArray(rows)) return;
    if (rows.length === 0) {
      list.replaceChildren(el("li", "diag-empty", "No observer messages."));
      return;
    }
    list.replaceChildren(
      ...rows.map((r) => el("li", "diag-line", `${formatTimeWithSeconds(r.at)}  ${r.watcher}: ${r.message}`)),
    );
  } catch {
    // keep the list as it is
  }
}

async function loadSignalsView() {
  try {
    await loadStatus();
  } catch (err) {
    $("obsMeta").textContent = friendly(err);
  }
  await loadSummary();
  await loadDevices();
  await loadSignals();
  await loadDiagnostics();
}

async function refreshSignals() {
  const button = $("refreshSignals");
  setBusy(button, true, "Refreshing…");
  try {
    await loadSignalsView();
  } finally {
    setBusy(button, false);
  }
}

async function switchObservation(input) {
  const wanted = input.checked;
  input.disabled = true;
  try {
    const s = await invoke("set_observation", { enabled: wanted });
    renderStatus(s);
    toast(wanted ? "Local observation on" : "Local observation paused", "success");
    await loadSignals();
    await loadDiagnostics();
  } catch (err) {
    toast(friendly(err), "error");
    input.checked = !wanted;
  } finally {
    input.disabled = false;
  }
}

// A round still waiting for the core when the next one is due is not doubled.
let refreshing = false;

async function periodicRefresh() {
  if (refreshing || !isShown("signalsView") || $("obsBadge").hidden) return;
  refreshing = true;
  try {
    await loadSignals();
    await loadSummary();
    await loadStatus();
  } catch {
    // the next round tries again
  } finally {
    refreshing = false;
  }
}

// ---------------------------------------------------------------- Settings

function clearButtonIdle() {
  const button = $("clearHistory");
  view.clearArmed = false;
  clearTimeout(view.clearTimer);
  view.clearTimer = null;
  button.textContent = "Clear history";
  button.classList.remove("armed");
}

async function clearHistory() {
  const button = $("clearHistory");
  if (!view.clearArmed) {
    view.clearArmed = true;
    button.textContent = "Click again to clear";
    button.classList.add("armed");
    view.clearTimer = setTimeout(clearButtonIdle, CLEAR_ARM_MS);
    return;
  }
  clearTimeout(view.clearTimer);
  view.clearArmed = false;
  setBusy(button, true, "Clearing…");
  try {
    const s = await invoke("clear_observations");
    renderStatus(s);
    await loadSummary();
    await loadDevices();
    await loadSignals();
    await loadDiagnostics();
    toast("Local observation history cleared", "success");
  } catch (err) {
    toast(friendly(err), "error");
  } finally {
    setBusy(button, false);
    clearButtonIdle();
  }
}

async function exportReport(format, button) {
  const result = $("exportResult");
  setBusy(button, true, "Exporting…");
  result.classList.remove("error");
  result.textContent = "Writing report…";
  try {
    const r = await invoke("export_signal_report", { format, sinceHours: null });
    view.reportPath = r.path;
    result.textContent = `${plural(Number(r.signals) || 0, "signal")} written to ${r.path}`;
    toast("Signal report exported", "success", { topic: "export" });
  } catch (err) {
    result.classList.add("error");
    result.textContent = friendly(err);
    toast("Export failed", "error", { topic: "export" });
  } finally {
    setBusy(button, false);
  }
}

async function openReportFolder() {
  const target = view.reportPath || (view.settings && view.settings.documents_dir);
  if (!target) {
    toast("Error: No report folder yet.", "error");
    return;
  }
  try {
    await invoke("reveal_report", { path: target });
  } catch (err) {
    toast(friendly(err), "error");
  }
}

// Writes `text` into `node`, with every "Quit Ambertide" in bold.
function setWithBoldQuit(node, text) {
  const parts = String(text).split("Quit Ambertide");
  node.replaceChildren();
  parts.forEach((part, i) => {
    if (i > 0) node.appendChild(el("strong", null, "Quit Ambertide"));
    if (part) node.appendChild(document.createTextNode(part));
  });
}

function applyWords() {
  const w = words();
  $("platformGroupTitle").textContent = w.name;
  $("aboutPlatform").textContent = w.name;
  $("startupTitle").textContent = w.startupTitle;
  $("startupHint").textContent = w.startupHint;
  $("startupSwitch").setAttribute("aria-label", w.startupTitle);
  $("keepTitle").textContent = w.keepTitle;
  setWithBoldQuit($("keepHint"), w.keepHint);
  $("hideBtn").textContent = w.hideButton;
  $("trayTitle").textContent = w.modalTitle;
  $("trayText").textContent = w.modalText;
  $("trayKeep").textContent = w.keepButton;
}

function renderSettings(s) {
  if (!s || typeof s !== "object") return;
  view.settings = s;
  $("startupSwitch").checked = Boolean(s.start_with_windows);
  // Without a version both places leave it out rather than show a gap.
  const version = present(s.app_version) ? String(s.app_version).trim() : "";
  $("appVersion").textContent = version ? `Version ${version}` : "";
  $("appVersion").hidden = !version;
  $("aboutVersion").textContent = version ? ` v${version}` : "";
  $("reportFolder").textContent = s.documents_dir || "Documents\\Ambertide";
  setPlatform(s.platform);
  applyWords();
}

function renderAccountRow() {
  const { state, email } = accountState();
  const title = $("acctRowTitle");
  const hint = $("acctRowHint");
  const connectBtn = $("settingsConnect");
  const disconnectBtn = $("settingsDisconnect");
  if (state === "connected") {
    title.textContent = `Connected as ${email}`;
    hint.textContent =
      "Devices you approve are added to this account. Disconnecting removes the stored session from this computer.";
    connectBtn.hidden = true;
    disconnectBtn.hidden = false;
  } else if (state === "pending") {
    title.textContent = "Waiting for approval in your browser";
    hint.textContent = "Finish the sign-in in the browser tab that opened, or cancel from the sidebar.";
    connectBtn.hidden = true;
    disconnectBtn.hidden = true;
  } else {
    title.textContent = "Not connected";
    hint.textContent = "Connect to add the devices you approve to your Ambertide account.";
    connectBtn.hidden = false;
    disconnectBtn.hidden = true;
  }
}

async function openSettings() {
  try {
    renderSettings(await invoke("settings"));
  } catch (err) {
    toast(friendly(err), "error");
  }
  try {
    await loadStatus();
  } catch (err) {
    toast(friendly(err), "error");
  }
  renderAccountRow();
}

async function switchStartup(input) {
  const wanted = input.checked;
  input.disabled = true;
  try {
    const s = await invoke("set_start_with_windows", { enabled: wanted });
    renderSettings(s);
    toast(wanted ? words().startedOn : words().startedOff, "success");
  } catch (err) {
    toast(friendly(err), "error");
    input.checked = !wanted;
  } finally {
    input.disabled = false;
  }
}

async function hideToTray() {
  try {
    await invoke("hide_to_tray");
  } catch (err) {
    toast(friendly(err), "error");
  }
}

// ---------------------------------------------------------------- tray dialog

function openTrayDialog() {
  if ($("trayModal").hidden) view.trayReturn = document.activeElement;
  $("trayModal").hidden = false;
  $("trayKeep").focus();
}

function keepRunning() {
  $("trayModal").hidden = true;
  // The focus goes back where it was, or to the current view's navigation
  // button when nothing had it, never to the page body.
  const back = view.trayReturn;
  view.trayReturn = null;
  if (back && back !== document.body && back.isConnected) back.focus();
  if (document.activeElement === document.body || $("trayModal").contains(document.activeElement)) {
    document.querySelector(".nav-btn.active")?.focus();
  }
  invoke("hide_to_tray").catch(() => {});
}

function trayKeydown(e) {
  if (e.key === "Escape") {
    e.preventDefault();
    keepRunning();
    return;
  }
  if (e.key === "Tab") {
    e.preventDefault();
    const buttons = [$("trayKeep"), $("trayQuit")];
    const at = buttons.indexOf(document.activeElement);
    const next = e.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
    buttons[next].focus();
  }
}

// ---------------------------------------------------------------- start

function wire() {
  for (const nav of document.querySelectorAll(".nav-btn[data-view]")) {
    nav.addEventListener("click", () => showView(nav.dataset.view));
  }
  document.addEventListener("click", (e) => {
    const link = e.target instanceof Element ? e.target.closest("[data-goto]") : null;
    if (link) {
      e.preventDefault();
      showView(link.dataset.goto);
    }
  });
  $("obsPill").addEventListener("click", () => showView("signalsView"));

  const kindSelect = $("kindFilter");
  for (const [kind, label] of KINDS) kindSelect.appendChild(new Option(label, kind));

  $("obsSwitch").addEventListener("change", (e) => switchObservation(e.currentTarget));
  $("settingsObsSwitch").addEventListener("change", (e) => switchObservation(e.currentTarget));
  $("deviceFilter").addEventListener("change", () => loadSignals());
  $("kindFilter").addEventListener("change", () => loadSignals());
  $("errorsOnly").addEventListener("change", () => loadSignals());
  $("timeframe").addEventListener("change", async () => {
    await loadSummary();
    await loadSignals();
  });
  $("refreshSignals").addEventListener("click", () => refreshSignals());

  $("settingsConnect").addEventListener("click", () => connect());
  $("settingsDisconnect").addEventListener("click", (e) => disconnect(e.currentTarget));
  $("startupSwitch").addEventListener("change", (e) => switchStartup(e.currentTarget));
  $("hideBtn").addEventListener("click", () => hideToTray());
  $("exportJson").addEventListener("click", (e) => exportReport("json", e.currentTarget));
  $("exportCsv").addEventListener("click", (e) => exportReport("csv", e.currentTarget));
  $("clearHistory").addEventListener("click", () => clearHistory());
  $("openReportFolder").addEventListener("click", () => openReportFolder());
  $("privacyLink").addEventListener("click", () => openSitePage("/privacy"));

  $("trayKeep").addEventListener("click", () => keepRunning());
  $("trayQuit").addEventListener("click", () => {
    invoke("quit_app").catch((err) => toast(friendly(err), "error"));
  });
  // On the document, so the keys work even when the focus left the dialog.
  document.addEventListener("keydown", (e) => {
    if (!$("trayModal").hidden) trayKeydown(e);
  });

  window.addEventListener("account-changed", () => renderAccountRow());
  // A hidden window would still run the observation dots' pulse for nobody.
  document.addEventListener("visibilitychange", () => setPulse(pulse.wanted));
  lessMotion.addEventListener("change", () => setPulse(pulse.wanted));
}

async function start() {
  wire();
  listen("observation-changed", (e) => renderStatus(e && e.payload)).catch(() => {});
  listen("close-requested", () => openTrayDialog()).catch(() => {});
  listen("scan-requested", () => {
    showView("devicesView");
    scan();
  }).catch(() => {});
  setInterval(periodicRefresh, REFRESH_MS);
  try {
    await loadStatus();
  } catch {
    // shown when the user opens Signals
  }
  try {
    renderSettings(await invoke("settings"));
  } catch {
    // shown when the user opens Settings
  }
  renderAccountRow();
}

start();
