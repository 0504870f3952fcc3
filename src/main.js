// The Devices view and the sidebar's account card: scanning against the
// account, one row per device with the actions its state allows, the catalog
// search, and the browser sign-in from the click to the connected state.
import {
  $,
  el,
  iconEl,
  invoke,
  listen,
  toast,
  friendly,
  errorCode,
  categoryIcon,
  formatTime,
  plural,
  setBusy,
  words,
  siteHost,
  firePageEvent,
} from "./ui.js";

export { invoke };

// Placeholder until the core answers site_url with the configured site.
const DEFAULT_SITE_URL = "https://ambertide.example";
const SEARCH_DELAY_MS = 250;

const CATEGORY_LABELS = {
  monitor: "Monitor",
  keyboard: "Keyboard",
  mouse: "Mouse",
  headset: "Headset",
  microphone: "Microphone",
  webcam: "Webcam",
  printer: "Printer",
  external_storage: "External storage",
  network_adapter: "Network adapter",
  gpu: "Graphics card",
  dock_hub: "Dock / hub",
  other: "Other device",
};

const CONNECTION_LABELS = {
  usb: "USB",
  bluetooth: "Bluetooth",
  wireless_dongle: "Wireless receiver",
  internal: "Internal",
  display_cable: "Display cable",
};

const STATE_CHIPS = {
  not_added: ["Ready to add", "accent"],
  possible_duplicate: ["Possibly added already", "neutral"],
  added_needs_product: ["Added · needs product match", "good"],
  added_matched: ["Added to Ambertide", "good"],
  ignored: ["Ignored", "muted"],
};

const page = {
  lastScan: { devices: [], signed_out: true },
  previousKeys: null,
  connected: false,
  email: "",
  pending: false,
  pendingUrl: null,
  siteUrl: DEFAULT_SITE_URL,
  scanning: false,
  awaitingConnect: false,
};

// ---------------------------------------------------------------- account card

export function accountState() {
  const state = page.pending ? "pending" : page.connected ? "connected" : "disconnected";
  return { state, email: page.email };
}

function setCard(state) {
  $("accountCard").dataset.state = state;
  firePageEvent("account-changed", accountState());
}

function setEmail(email) {
  const node = $("accountEmail");
  node.textContent = email;
  node.title = email;
}

function currentCardState() {
  return page.pending ? "pending" : page.connected ? "connected" : "disconnected";
}

function showPendingUrl(url) {
  const link = $("connectUrl");
  link.classList.add("visually-hidden");
  link.classList.remove("note");
  if (url) {
    page.pendingUrl = url;
    link.textContent = url;
    $("copyLinkBtn").hidden = false;
    $("pendingHint").textContent =
      "Approve the connection in the browser tab that opened. If no tab opened, copy the link and open it yourself.";
  } else {
    page.pendingUrl = null;
    link.textContent = "";
    $("copyLinkBtn").hidden = true;
    $("pendingHint").textContent = "Opening your browser…";
  }
}

function clearPending() {
  page.pending = false;
  showPendingUrl(null);
}

export async function refreshAccount() {
  try {
    const status = await invoke("account_status");
    page.connected = Boolean(status && status.connected);
    page.email = (status && status.email) || "";
    setEmail(page.email);
    setCard(currentCardState());
  } catch (err) {
    page.connected = false;
    setCard(page.pending ? "pending" : "disconnected");
    toast(friendly(err), "error");
  }
}

export async function connect() {
  if (page.pending) {
    toast(friendly("CONNECT_PENDING"), "info");
    return;
  }
  page.pending = true;
  page.awaitingConnect = true;
  showPendingUrl(null);
  setCard("pending");
  try {
    const status = await invoke("connect_account");
    page.connected = Boolean(status && status.connected);
    page.email = (status && status.email) || "";
    setEmail(page.email);
    clearPending();
    setCard(currentCardState());
    toast(`Account connected as ${page.email}`, "success");
    scan();
  } catch (err) {
    clearPending();
    await refreshAccount();
    if (errorCode(err) === "CONNECT_CANCELLED") {
      toast("Connection cancelled", "info");
    } else {
      toast(friendly(err), "error", { duration: 6000 });
    }
  } finally {
    page.awaitingConnect = false;
  }
}

export async function disconnect(button) {
  setBusy(button, true, "Disconnecting…");
  try {
    await invoke("disconnect_account");
    page.connected = false;
    page.email = "";
    setEmail("");
    setCard(currentCardState());
    toast("Disconnected from this computer", "info");
    scan();
  } catch (err) {
    toast(friendly(err), "error");
  } finally {
    setBusy(button, false);
  }
}

async function cancelConnection() {
  const button = $("cancelConnectBtn");
  setBusy(button, true, "Cancelling…");
  try {
    await invoke("cancel_connection");
  } catch (err) {
    toast(friendly(err), "error");
  } finally {
    setBusy(button, false);
  }
}

async function copyLink() {
  const url = page.pendingUrl || "";
  try {
    if (!navigator.clipboard) throw new Error("no clipboard");
    await navigator.clipboard.writeText(url);
    toast("Connection link copied", "success");
  } catch {
    const link = $("connectUrl");
    link.classList.remove("visually-hidden");
    link.classList.add("note");
    // In a short window the link lands below the sidebar's edge.
    link.scrollIntoView({ block: "nearest" });
    toast("Select the link below to copy it", "info");
  }
}

async function onConnectProgress(event) {
  const p = (event && event.payload) || {};
  const phase = p.phase;
  if (phase === "browser_opened" || phase === "browser_open_failed") {
    page.pending = true;
    setCard("pending");
    showPendingUrl(p.url || null);
    if (phase === "browser_open_failed") {
      $("pendingHint").textContent =
        "Ambertide couldn’t open your browser. Copy the link and open it in any browser to finish connecting.";
      $("copyLinkBtn").hidden = !p.url;
      toast(friendly("BROWSER_OPEN_FAILED"), "error", { duration: 8000 });
    }
    return;
  }
  // This page's own connect_account call reports the outcome itself.
  if (page.awaitingConnect) return;
  if (phase === "connected") {
    clearPending();
    await refreshAccount();
    toast(`Account connected as ${p.email || page.email}`, "success");
    scan();
  } else if (phase === "cancelled" || phase === "timed_out" || phase === "failed") {
    clearPending();
    await refreshAccount();
    if (phase === "cancelled") toast("Connection cancelled", "info");
    else if (phase === "timed_out") toast(friendly("CONNECT_TIMEOUT"), "error", { duration: 6000 });
    else toast(friendly(p.message), "error", { duration: 6000 });
  }
}

export async function openSitePage(path) {
  try {
    await invoke("open_site", { path });
  } catch (err) {
    toast(friendly(err), "error");
  }
}

// ---------------------------------------------------------------- scan

function keysOf(result) {
  return (result.devices || []).map((d) => d.key);
}

export async function scan() {
  if (page.scanning) return;
  page.scanning = true;
  const button = $("scanBtn");
  setBusy(button, true, "Scanning…");
  $("scanIndicator").hidden = false;
  $("signedOutBanner").hidden = true;
  $("deviceList").replaceChildren();
  $("scanSummary").textContent = "Looking for supported devices…";
  try {
    const raw = await invoke("scan_devices");
    const result = {
      devices: Array.isArray(raw && raw.devices) ? raw.devices : [],
      signed_out: Boolean(raw && raw.signed_out),
    };
    const keys = keysOf(result);
    const fresh = page.previousKeys ? keys.filter((k) => !page.previousKeys.has(k)).length : 0;
    page.previousKeys = new Set(keys);
    page.lastScan = result;
    render();
    const n = result.devices.length;
    let summary;
    if (n === 0) summary = "No supported devices found on this computer.";
    else if (fresh > 0) summary = `${plural(n, "device")} found · ${plural(fresh, "new device")} since the last scan`;
    else summary = `${plural(n, "device")} found · scanned ${formatTime(Date.now())}`;
    $("scanSummary").textContent = summary;
    if (n > 0 && fresh > 0) toast(`Scan complete — ${plural(fresh, "new device")} found`, "success");
  } catch (err) {
    if (errorCode(err) === "SESSION_EXPIRED") await refreshAccount();
    const line = el("div", "error-line", friendly(err));
    line.setAttribute("role", "alert");
    $("deviceList").replaceChildren(line);
    $("scanSummary").textContent = "The scan could not finish.";
  } finally {
    page.scanning = false;
    $("scanIndicator").hidden = true;
    setBusy(button, false);
  }
}

// ---------------------------------------------------------------- render

function deviceLabel(device) {
  return device.product_name || "Unidentified device";
}

function emptyNote(title, text) {
  const box = el("div", "empty");
  box.appendChild(el("div", "empty-title", title));
  box.appendChild(el("p", "empty-text", text));
  return box;
}

function render() {
  const list = $("deviceList");
  list.replaceChildren();
  $("signedOutBanner").hidden = !page.lastScan.signed_out;
  const devices = page.lastScan.devices;
  const showIgnored = $("showIgnored").checked;
  const visible = showIgnored ? devices : devices.filter((d) => d.state !== "ignored");
  if (devices.length === 0) {
    list.appendChild(emptyNote("No supported devices found", "Plug in a device and scan again."));
    return;
  }
  if (visible.length === 0) {
    list.appendChild(
      emptyNote(
        "Every device on this computer is ignored",
        "Turn on “Show ignored” to see them and stop ignoring one.",
      ),
    );
    return;
  }
  for (const device of visible) list.appendChild(deviceRow(device));
}

function button(text, style, onClick, icon) {
  const b = el("button", `btn ${style} small`);
  b.type = "button";
  if (icon) b.appendChild(iconEl(icon));
  b.appendChild(el("span", null, text));
  b.addEventListener("click", onClick);
  return b;
}

function deviceRow(device) {
  const label = deviceLabel(device);
  const row = el("div", "device-row card");
  row.dataset.key = device.key;
  row.appendChild(el("div", "row-icon")).appendChild(iconEl(categoryIcon(device.category)));
  const body = row.appendChild(el("div", "device-body"));

  const top = body.appendChild(el("div", "device-top"));
  const name = top.appendChild(el("span", "device-name", label));
  name.title = label;
  const [chipText, chipStyle] = STATE_CHIPS[device.state] || [String(device.state ?? ""), "neutral"];
  top.appendChild(el("span", `chip ${chipStyle}`, chipText));

  const category = CATEGORY_LABELS[device.category] || device.category;
  const link = device.detail || CONNECTION_LABELS[device.connection] || device.connection;
  const meta = [device.vendor_name, category, link].filter((part) => part !== null && part !== undefined && part !== "");
  if (meta.length) body.appendChild(el("div", "device-meta", meta.join(" · ")));

  const facts = [];
  if (Number(device.node_count) > 1) facts.push(`${device.node_count} ${words().grouped}`);
  if (device.stable_identity === false) facts.push("no unit serial, so it is recognised by model only");
  if (facts.length) body.appendChild(el("div", "device-facts", facts.join(" · ")));

  const note = noteFor(device);
  if (note) body.appendChild(el("div", "device-note", note));

  const actions = body.appendChild(el("div", "device-actions"));
  for (const b of actionsFor(device, row)) actions.appendChild(b);
  return row;
}

function noteFor(device) {
  switch (device.state) {
    case "added_matched":
      return device.linked_device_name
        ? `In your account as “${device.linked_device_name}”.`
        : "In your Ambertide account.";
    case "added_needs_product":
      return "In your account. Matching it to a catalog product is optional.";
    case "possible_duplicate": {
      const other = device.linked_device_name ? `“${device.linked_device_name}”` : "a device you already have";
      return `Looks like the same model as ${other}, but we cannot prove it is the same unit.`;
    }
    case "not_added": {
      const s = device.suggestion;
      if (!s) return null;
      return s.authority === "authoritative"
        ? `Identified as ${s.manufacturer_name} ${s.name}.`
        : `Looks like ${s.manufacturer_name} ${s.name}. Confirm to match it.`;
    }
    default:
      return null;
  }
}

function actionsFor(device, row) {
  const ignore = () => button("Ignore", "ghost", () => setIgnored(device, row, true));
  switch (device.state) {
    case "ignored":
      return [button("Stop ignoring", "secondary", () => setIgnored(device, row, false))];
    case "added_matched":
      return [];
    case "added_needs_product":
      return [button("Match a product", "secondary", (e) => openSearch(device, row, true, e.currentTarget))];
    case "possible_duplicate":
      return [
        button("Same one — link it", "primary", () =>
          addDevice(device, row, { linkToDeviceId: device.linked_device_id }),
        ),
        button("A different unit — add it", "secondary", () => addDevice(device, row, {})),
        ignore(),
      ];
    case "not_added": {
      const s = device.suggestion;
      if (s) {
        const via = s.authority === "authoritative" ? "auto_authoritative" : "user_confirmed_suggestion";
        const addLabel = `Add as ${s.name}`;
        const addAs = button(
          addLabel,
          "primary",
          () => addDevice(device, row, { canonicalProductId: s.product_id, matchedVia: via }),
          "plus",
        );
        // A long catalog name is cut short on the button; the tooltip keeps it whole.
        addAs.title = addLabel;
        return [
          addAs,
          button("Add unmatched", "secondary", () => addDevice(device, row, {})),
          button("Choose another", "ghost", (e) => openSearch(device, row, false, e.currentTarget)),
          ignore(),
        ];
      }
      return [
        button("Add to Ambertide", "primary", () => addDevice(device, row, {}), "plus"),
        button("Add and match a product", "secondary", (e) => openSearch(device, row, false, e.currentTarget)),
        ignore(),
      ];
    }
    default:
      return [];
  }
}

function rowButtons(row) {
  return [...row.querySelectorAll("button")];
}

function setRowDisabled(row, disabled) {
  for (const b of rowButtons(row)) b.disabled = disabled;
}

async function setIgnored(device, row, ignored) {
  setRowDisabled(row, true);
  try {
    await invoke("set_ignored", { key: device.key, ignored });
    device.state = ignored ? "ignored" : "not_added";
    render();
    const label = deviceLabel(device);
    toast(ignored ? `Ignoring ${label}` : `No longer ignoring ${label}`, "info");
  } catch (err) {
    setRowDisabled(row, false);
    toast(friendly(err), "error");
  }
}

async function addDevice(device, row, { canonicalProductId = null, matchedVia = null, linkToDeviceId = null }) {
  if (!page.connected) {
    toast("Connect your Ambertide account first.", "error");
    $("accountCard").scrollIntoView({ block: "nearest" });
    $("connectBtn").focus();
    return;
  }
  setRowDisabled(row, true);
  row.setAttribute("aria-busy", "true");
  row.classList.add("busy");
  const main = row.querySelector(".device-actions .btn.primary") || rowButtons(row)[0];
  setBusy(main, true, "Adding to Ambertide…");
  try {
    await invoke("add_device", {
      key: device.key,
      canonicalProductId: canonicalProductId ?? null,
      matchedVia: matchedVia ?? null,
      linkToDeviceId: linkToDeviceId ?? null,
    });
    toast(`${deviceLabel(device)} added to My Devices`, "success");
    scan();
  } catch (err) {
    if (errorCode(err) === "SESSION_EXPIRED") await refreshAccount();
    setBusy(main, false);
    row.removeAttribute("aria-busy");
    row.classList.remove("busy");
    setRowDisabled(row, false);
    toast(friendly(err), "error", { duration: 6000 });
  }
}

// ---------------------------------------------------------------- catalog search

function openSearch(device, row, linkExisting, opener) {
  const existing = row.querySelector(".search-panel");
  if (existing) {
    existing.querySelector("input").focus();
    return;
  }
  const panel = el("div", "search-panel");
  const bar = panel.appendChild(el("div", "search-bar"));
  bar.appendChild(iconEl("search"));
  const field = bar.appendChild(el("input", "search-field"));
  field.type = "search";
  field.placeholder = "Search the Ambertide catalog…";
  field.setAttribute("aria-label", "Search the Ambertide catalog");
  field.value = [device.vendor_name, device.product_name].filter(Boolean).join(" ");
  const close = bar.appendChild(el("button", "btn ghost small", "Close"));
  close.type = "button";
  const results = panel.appendChild(el("div", "search-results"));
  panel.appendChild(
    el("p", "search-note", "Matching is optional. A device with no catalog product still tracks its own time."),
  );
  row.querySelector(".device-body").appendChild(panel);

  let timer = null;
  let request = 0;
  const closePanel = () => {
    clearTimeout(timer);
    request += 1;
    const hadFocus = panel.contains(document.activeElement);
    panel.remove();
    // Back to the button that opened the panel rather than the page body.
    if (hadFocus && opener && opener.isConnected) opener.focus();
  };
  const search = async () => {
    const query = field.value.trim();
    if (query.length < 2) {
      request += 1;
      results.replaceChildren();
      return;
    }
    const mine = ++request;
    const busy = el("div", "indicator");
    busy.appendChild(el("span", "spinner small"));
    busy.appendChild(el("span", null, "Searching…"));
    results.replaceChildren(busy);
    try {
      const products = await invoke("suggest_products", { query, category: device.category ?? null });
      if (mine !== request) return;
      const list = Array.isArray(products) ? products : [];
      if (list.length === 0) {
        results.replaceChildren(
          el("p", "search-empty", "Nothing in the catalog matches yet. You can still add this device unmatched."),
        );
        return;
      }
      results.replaceChildren(
        ...list.map((product) => {
          const choice = el("button", "search-result");
          choice.type = "button";
          choice.appendChild(
            el("span", "result-name", `${product.manufacturer_name ?? ""} ${product.name ?? ""}`.trim()),
          );
          if (product.model_number) choice.appendChild(el("span", "result-model", product.model_number));
          choice.addEventListener("click", () =>
            addDevice(device, row, {
              canonicalProductId: product.id,
              matchedVia: "user_selected",
              linkToDeviceId: linkExisting ? device.linked_device_id : null,
            }),
          );
          return choice;
        }),
      );
    } catch (err) {
      if (mine !== request) return;
      results.replaceChildren(el("p", "error-note", friendly(err)));
    }
  };
  field.addEventListener("input", () => {
    clearTimeout(timer);
    timer = setTimeout(search, SEARCH_DELAY_MS);
  });
  field.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      closePanel();
    }
  });
  close.addEventListener("click", closePanel);
  field.focus();
  search();
}

// ---------------------------------------------------------------- start

function wire() {
  $("scanBtn").addEventListener("click", () => scan());
  $("showIgnored").addEventListener("change", () => render());
  $("connectBtn").addEventListener("click", () => connect());
  $("cancelConnectBtn").addEventListener("click", () => cancelConnection());
  $("copyLinkBtn").addEventListener("click", () => copyLink());
  $("disconnectBtn").addEventListener("click", (e) => disconnect(e.currentTarget));
  $("myDevicesBtn").addEventListener("click", () => openSitePage("/devices"));
  $("siteLink").addEventListener("click", () => openSitePage("/devices"));
}

function showSite() {
  const host = siteHost(page.siteUrl);
  $("siteLink").textContent = host;
  $("myDevicesBtn").title = `Open ${host}`;
  const privacy = $("privacyLink");
  if (privacy) privacy.textContent = `${host}/privacy`;
}

async function start() {
  wire();
  listen("connect-progress", onConnectProgress).catch(() => {});
  try {
    const url = await invoke("site_url");
    if (typeof url === "string" && url) page.siteUrl = url;
  } catch {
    // keep the built-in site
  }
  showSite();
  try {
    const pending = await invoke("pending_connection");
    if (pending && typeof pending === "object") {
      page.pending = true;
      setCard("pending");
      showPendingUrl(pending.url || null);
    }
  } catch {
    // no pending sign-in known
  }
  await refreshAccount();
  await scan();
}

start();
