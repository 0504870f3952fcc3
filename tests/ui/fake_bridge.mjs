// A stand-in for the shell's bridge, installed before the page's scripts run.
// Commands answer from a table the test gives (fed with the record fixtures);
// the test can hold a call open, answer it later, and emit core events.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures");

export function fixture(name) {
  return JSON.parse(fs.readFileSync(path.join(FIXTURES, `${name}.json`), "utf8"));
}

// Answers of every command for a plain start: signed in, observing, a scan
// with one device of each state, three suggestions.
export function defaultAnswers() {
  const status = fixture("observation_status");
  const settings = fixture("settings_view");
  const suggestions = fixture("suggestion_view");
  return {
    site_url: { ok: "https://ambertide.example" },
    open_site: { ok: null },
    quit_app: { ok: null },
    settings: { ok: settings },
    set_start_with_windows: { ok: { ...settings, start_with_windows: true } },
    hide_to_tray: { ok: null },
    observation_status: { ok: status },
    set_observation: { ok: { ...status, enabled: false, active: false, since: null } },
    clear_observations: { ok: { ...status, count_24h: 0, count_total: 0 } },
    observation_summary: { ok: fixture("signal_summary") },
    observation_devices: { ok: fixture("device_summary") },
    list_signals: { ok: fixture("signal_view") },
    watcher_log: { ok: fixture("watcher_log_entry") },
    export_signal_report: { ok: fixture("export_result") },
    reveal_report: { ok: null },
    suggestions_count: { ok: 2 },
    suggestion_detail: { ok: fixture("suggestion_detail") },
    reject_suggestion: { ok: { ...suggestions[0], status: "rejected" } },
    dismiss_suggestion: { ok: { ...suggestions[0], status: "dismissed" } },
    recheck_suggestions: { ok: fixture("recheck_result") },
    pending_connection: { ok: null },
    cancel_connection: { ok: null },
    account_status: { ok: fixture("account_status") },
    disconnect_account: { ok: null },
    connect_account: { ok: fixture("account_status") },
    suggest_products: { ok: fixture("product_suggestion") },
    add_device: { ok: "dev-9" },
    set_ignored: { ok: null },
    scan_devices: { ok: fixture("scan_result") },
    list_suggestions: { ok: suggestions },
    confirm_suggestion: { ok: { ...suggestions[0], status: "confirmed", saved_locally: false } },
    sync_confirmed_suggestions: { ok: fixture("sync_result") },
  };
}

// Runs inside the page (serialised by Playwright), before any page script.
function installFakeBridge({ answers }) {
  const table = new Map(Object.entries(answers));
  const calls = [];
  const held = [];
  const listeners = new Map();
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  window.__fake = {
    calls,
    held,
    answer(name, spec) {
      table.set(name, spec);
    },
    callsOf(name) {
      return calls.filter((c) => c.name === name).map((c) => c.args);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) || []) handler({ event, payload: copy(payload) });
    },
    // Answers the oldest held call of a command, or the newest with `latest`.
    release(name, spec) {
      const at = spec.latest ? held.findLastIndex((h) => h.name === name) : held.findIndex((h) => h.name === name);
      if (at < 0) throw new Error(`no held call of ${name}`);
      const [call] = held.splice(at, 1);
      if ("err" in spec) call.reject(spec.err);
      else call.resolve(copy(spec.ok));
    },
  };
  window.ambertide = {
    invoke(name, args) {
      calls.push({ name, args: copy(args ?? {}) });
      let spec = table.get(name);
      if (spec && Array.isArray(spec.seq)) spec = spec.seq.length > 1 ? spec.seq.shift() : spec.seq[0];
      if (!spec) return Promise.reject(`Command ${name} not found`);
      if (spec.hold) return new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
      if ("err" in spec) return Promise.reject(spec.err);
      return Promise.resolve(copy(spec.ok));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve(() => {
        const list = listeners.get(event) || [];
        const at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      });
    },
  };
}

export async function installFake(page, overrides = {}) {
  await page.addInitScript(installFakeBridge, { answers: { ...defaultAnswers(), ...overrides } });
}
