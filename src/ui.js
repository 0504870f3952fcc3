// Helpers every view uses: the bridge to the core, toasts, icons, the
// sentences for error codes, formatting, busy buttons and platform words.
// Every text that comes from outside (device names, e-mail, error texts) is
// set with textContent; markup is built only from our own constants.

// The shell injects its bridge as window.ambertide (invoke/listen) before the
// page runs. It is looked up on each call so a late injection still works.
function bridge() {
  const b = window.ambertide;
  if (!b || typeof b.invoke !== "function") {
    throw new Error("the command bridge is not available");
  }
  return b;
}

export function invoke(name, args = {}) {
  try {
    return Promise.resolve(bridge().invoke(name, args));
  } catch (e) {
    return Promise.reject(e && e.message ? e.message : String(e));
  }
}

// Subscribes to a core event; the handler receives {event, payload}.
export function listen(event, handler) {
  try {
    return Promise.resolve(bridge().listen(event, handler));
  } catch (e) {
    return Promise.reject(e && e.message ? e.message : String(e));
  }
}

// A rejection may carry a string, an Error or any JSON value.
export function errorText(err) {
  if (err === null || err === undefined) return "";
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (typeof err === "object" && typeof err.message === "string") return err.message;
  try {
    return String(err);
  } catch {
    return "";
  }
}

export const $ = (id) => document.getElementById(id);

// Creates an element with a class and optional text (always as text).
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// ---------------------------------------------------------------- icons

const SVG_NS = "http://www.w3.org/2000/svg";
const ICON_NAME = /^[a-z-]+$/;

export function svg(name, extra = "") {
  const safe = ICON_NAME.test(String(name)) ? name : "device";
  const cls = ["icon", extra].filter(Boolean).join(" ").replace(/[^a-zA-Z0-9 _-]/g, "");
  return `<svg class="${cls}" aria-hidden="true" focusable="false"><use href="#i-${safe}"></use></svg>`;
}

// One icon of each name and class is built; every later one is its copy, as a
// long list asks for the same few icons thousands of times.
const iconPrototypes = new Map();

export function iconEl(name, extra = "") {
  const safe = ICON_NAME.test(String(name)) ? name : "device";
  const cls = ["icon", extra].filter(Boolean).join(" ");
  const key = `${safe}\u0000${cls}`;
  let prototype = iconPrototypes.get(key);
  if (!prototype) {
    prototype = document.createElementNS(SVG_NS, "svg");
    prototype.setAttribute("class", cls);
    prototype.setAttribute("aria-hidden", "true");
    prototype.setAttribute("focusable", "false");
    const use = document.createElementNS(SVG_NS, "use");
    use.setAttribute("href", `#i-${safe}`);
    prototype.appendChild(use);
    iconPrototypes.set(key, prototype);
  }
  return prototype.cloneNode(true);
}

const CATEGORY_ICONS = [
  ["monitor", "monitor"],
  ["display", "monitor"],
  ["mouse", "mouse"],
  ["keyboard", "keyboard"],
  ["headset", "headset"],
  ["headphones", "headset"],
  ["microphone", "mic"],
  ["webcam", "camera"],
  ["camera", "camera"],
  ["gpu", "chip"],
  ["graphics_card", "chip"],
  ["storage", "drive"],
  ["drive", "drive"],
  ["network", "network"],
  ["network_adapter", "network"],
  ["bluetooth", "bluetooth"],
  ["audio", "speaker"],
  ["speaker", "speaker"],
  ["printer", "printer"],
  ["controller", "gamepad"],
  ["gamepad", "gamepad"],
  ["hub", "hub"],
  ["dock", "hub"],
];
const CATEGORY_ICON_MAP = new Map(CATEGORY_ICONS);

export function categoryIcon(category) {
  const key = category === null || category === undefined ? "" : String(category).toLowerCase();
  if (CATEGORY_ICON_MAP.has(key)) return CATEGORY_ICON_MAP.get(key);
  for (const [k, icon] of CATEGORY_ICONS) {
    if (key.includes(k)) return icon;
  }
  return "device";
}

// ---------------------------------------------------------------- toasts

const TOAST_ICONS = { success: "check", error: "alert", info: "info" };
const TOAST_LIMIT = 3;
const TOAST_LEAVE_MS = 180;

function dismissToast(node) {
  if (node.dataset.leaving) return;
  node.dataset.leaving = "1";
  node.classList.add("leaving");
  setTimeout(() => node.remove(), TOAST_LEAVE_MS);
}

export function toast(text, kind = "info", options = {}) {
  const region = $("toasts");
  if (!region) return null;
  const k = TOAST_ICONS[kind] ? kind : "info";
  const duration = Number.isFinite(options.duration) ? options.duration : 3600;
  const node = el("div", `toast toast-${k}`);
  node.setAttribute("role", k === "error" ? "alert" : "status");
  node.appendChild(iconEl(TOAST_ICONS[k]));
  node.appendChild(el("span", "toast-text", text));
  node.addEventListener("click", () => dismissToast(node));
  // A toast of a topic takes the place of the one before it: only the latest
  // outcome of an action matters, and a pile of them would cover the controls
  // near the corner.
  if (options.topic) {
    node.dataset.topic = String(options.topic);
    for (const old of [...region.children]) {
      if (old.dataset.topic === node.dataset.topic) old.remove();
    }
  }
  region.appendChild(node);
  // Only the toasts not already leaving count towards the limit.
  let live = [...region.children].filter((t) => !t.dataset.leaving);
  while (live.length > TOAST_LIMIT) {
    live.shift().remove();
    live = [...region.children].filter((t) => !t.dataset.leaving);
  }
  setTimeout(() => dismissToast(node), duration);
  return node;
}

// ---------------------------------------------------------------- friendly

const SENTENCES = {
  SIGNED_OUT: "Connect your Ambertide account first.",
  SESSION_EXPIRED: "Your session expired. Connect your account again.",
  CONNECT_PENDING: "A connection is already waiting for approval in your browser.",
  CONNECT_CANCELLED: "Connection cancelled.",
  CONNECT_TIMEOUT:
    "The browser sign-in timed out after five minutes. Choose Connect account to try again.",
  CONNECT_STATE_MISMATCH:
    "The browser answered a different request than the one this app started. Try connecting again.",
  CONNECT_BAD_SESSION: "The sign-in came back unreadable. Try connecting again.",
  BROWSER_OPEN_FAILED: "Ambertide couldn't open your browser. Copy the link and open it yourself.",
  DEVICE_NOT_ADDED: "Add this device to your Ambertide account first.",
  SUGGESTION_RESOLVED: "This suggestion has already been answered.",
  SUGGESTION_OVERLAPS: "You were already timing this device then, so this one is not counted.",
  SUGGESTION_NOT_FOUND: "That suggestion is no longer here.",
  ADJUST_MINUTES_TOO_SMALL: "Count at least one minute.",
  ADJUST_MINUTES_TOO_LARGE: "A suggestion can count at most 24 hours.",
  ADJUST_OUTCOME_INVALID: "Choose one of the listed outcomes.",
  ADJUST_CATEGORY_INVALID: "Choose one of the listed categories.",
};

const NETWORK_HINTS = ["could not reach", "dns", "connection refused", "timed out", "network"];

// The error code of a rejection, trimmed (for comparisons with codes).
export function errorCode(err) {
  return errorText(err).trim();
}

export function friendly(err) {
  const text = errorText(err).trim();
  if (Object.prototype.hasOwnProperty.call(SENTENCES, text)) return SENTENCES[text];
  if (text.startsWith("CONNECT_LISTENER_FAILED")) {
    return "Ambertide couldn't listen for your browser on this computer. Try connecting again.";
  }
  const lower = text.toLowerCase();
  if (NETWORK_HINTS.some((hint) => lower.includes(hint))) {
    return "Ambertide couldn't reach the server. Check your connection and try again.";
  }
  if (lower.startsWith("ambertide rejected the session")) {
    return "Ambertide didn't accept the stored session. Connect your account again.";
  }
  if (text === "") return "Something went wrong. Please try again.";
  const capital = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(capital) ? capital : `${capital}.`;
}

// ---------------------------------------------------------------- formatting

// The computer's time zone as its name and today's offset. Two zones may share
// today's offset and still differ on other days, so the name counts too.
// Finding the name makes a formatter, so it is found once per task: the zone
// changes only between tasks.
let zoneInTask = null;

function currentZone() {
  if (zoneInTask === null) {
    const name = new Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
    zoneInTask = `${name} ${new Date().getTimezoneOffset()}`;
    queueMicrotask(() => {
      zoneInTask = null;
    });
  }
  return zoneInTask;
}

// Keeps one formatter for a set of options: making one costs far more than
// using it, and a timeline formats every row. A formatter keeps the time zone
// it was made in, so it is made again when the computer's zone changes.
export function keptDateFormat(options) {
  let formatter = null;
  let zone = null;
  return () => {
    const now = currentZone();
    if (formatter === null || now !== zone) {
      formatter = new Intl.DateTimeFormat([], options);
      zone = now;
    }
    return formatter;
  };
}

// As toLocaleTimeString would, an invalid time reads "Invalid Date" (a
// formatter would throw).
export function formatDate(format, ms) {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? "Invalid Date" : format().format(date);
}

// The texts of one format kept under the minute or second they show: a
// timeline asks for the same times at every refresh, and many rows share a
// minute. What was asked for lately stays: once TEXTS_KEPT have gathered the
// older ones go, except those asked for again since, so a window left open
// for days keeps a few thousand texts, not every second it ever showed. They
// are forgotten with the formatter (a new time zone). Before 1970 a zone's
// offset may hold seconds, so those times are formatted every time.
const TEXTS_KEPT = 2_000;

function keptTexts(format, unitMs) {
  let recent = new Map();
  let older = new Map();
  let kept = null;
  return (ms) => {
    const date = new Date(ms);
    const time = date.getTime();
    if (Number.isNaN(time)) return "Invalid Date";
    const formatter = format();
    if (time < 0) return formatter.format(date);
    if (formatter !== kept) {
      recent = new Map();
      older = new Map();
      kept = formatter;
    }
    const unit = Math.floor(time / unitMs);
    let text = recent.get(unit);
    if (text !== undefined) return text;
    text = older.get(unit) ?? formatter.format(date);
    if (recent.size >= TEXTS_KEPT) {
      older = recent;
      recent = new Map();
    }
    recent.set(unit, text);
    return text;
  };
}

const timeFormat = keptDateFormat({ hour: "numeric", minute: "2-digit" });
const timeWithSecondsFormat = keptDateFormat({ hour: "numeric", minute: "2-digit", second: "2-digit" });
const timeTexts = keptTexts(timeFormat, 60_000);
const timeWithSecondsTexts = keptTexts(timeWithSecondsFormat, 1000);

export function formatTime(ms) {
  return timeTexts(ms);
}

export function formatTimeWithSeconds(ms) {
  return timeWithSecondsTexts(ms);
}

// The parts of formatTime, for texts that drop a repeated AM/PM marker.
export function formatTimeParts(ms) {
  return timeFormat().formatToParts(new Date(ms));
}

export function formatBytes(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / (1024 * 1024)).toFixed(2)} MB`;
}

export function plural(count, singular, pluralWord) {
  const word = count === 1 ? singular : pluralWord || `${singular}s`;
  return `${count} ${word}`;
}

// ---------------------------------------------------------------- busy buttons

const savedContent = new WeakMap();

export function setBusy(button, busy, label) {
  if (!button) return;
  if (busy) {
    if (!savedContent.has(button)) {
      savedContent.set(button, [...button.childNodes].map((n) => n.cloneNode(true)));
    }
    button.disabled = true;
    button.setAttribute("aria-busy", "true");
    button.replaceChildren(el("span", "spinner small"));
    if (label) button.appendChild(el("span", "btn-label", label));
  } else {
    button.disabled = false;
    button.removeAttribute("aria-busy");
    if (savedContent.has(button)) {
      button.replaceChildren(...savedContent.get(button));
      savedContent.delete(button);
    }
  }
}

// ---------------------------------------------------------------- platform words

const TRAY_TEXT =
  "Closing this window does not quit Ambertide. It stays in the system tray so local observation can continue if it is on. Open it again from the tray icon; quit it from the tray menu.";

export const PLATFORM_WORDS = {
  windows: {
    name: "Windows",
    tray: "tray",
    trayMenu: "tray menu",
    startupTitle: "Start with Windows",
    startupHint:
      "Launch Ambertide quietly in the tray after you sign in to Windows, with your observation setting as you left it. A user-level startup entry only — no service, no administrator rights.",
    startedOn: "Ambertide will start with Windows, in the tray",
    startedOff: "Ambertide will not start with Windows",
    keepTitle: "Keep running in the tray",
    keepHint:
      "Closing the window keeps Ambertide in the system tray, and local observation keeps going if it is on. Use Quit Ambertide in the tray menu to stop it completely.",
    hideButton: "Hide to tray",
    modalTitle: "Ambertide keeps running in the tray",
    modalText: TRAY_TEXT,
    keepButton: "Keep running in tray",
    reported: "as far as Windows reported",
    grouped: "Windows entries grouped into one device",
  },
};

let currentWords = PLATFORM_WORDS.windows;

export function setPlatform(name) {
  const key = name === null || name === undefined ? "" : String(name);
  if (key && Object.prototype.hasOwnProperty.call(PLATFORM_WORDS, key)) {
    currentWords = PLATFORM_WORDS[key];
  }
}

export function words() {
  return currentWords;
}

// ---------------------------------------------------------------- small shared bits

// The site URL without its scheme, as shown to the user.
export function siteHost(url) {
  return String(url || "").replace(/^https?:\/\//, "");
}

// Sets a node's text only when it differs, so that a refresh with the same
// data leaves the page untouched (no mutation, no relayout, no repaint).
export function setText(node, text) {
  const value = String(text);
  if (node.textContent !== value) node.textContent = value;
}

// Fires a page-internal event (not a core event).
export function firePageEvent(name, detail) {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}
