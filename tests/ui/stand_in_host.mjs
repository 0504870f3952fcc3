// A stand-in for the headless host, speaking its JSON-lines protocol, so the
// bridge adapter is tested even where the real host is not built.
import readline from "node:readline";

let enabled = true;
const status = () => ({
  enabled, active: enabled, since: enabled ? 1765700000000 : null,
  count_24h: 3, count_total: 3, db_bytes: 4096, retention_days: 14,
});
const settings = { start_with_windows: false, tray_explained: false, app_version: "9.9.9", documents_dir: null, platform: "windows" };
const answers = {
  site_url: () => "https://stand-in.example",
  pending_connection: () => null,
  account_status: () => ({ email: "", connected: false }),
  scan_devices: () => ({ devices: [], signed_out: true }),
  settings: () => settings,
  observation_status: status,
  suggestions_count: () => 0,
  observation_summary: () => ({ signals: 3, device_disconnects: 1, device_connects: 1, display_changes: 0, device_errors: 0, unexpected_restarts: 0, restarts: 0, adapter_changes: 0, sleep_wake: 0, ruveriduz_lifecycle: 1 }),
  observation_devices: () => [],
  list_signals: () => [],
  watcher_log: () => [],
  set_observation: (args) => {
    if (typeof args.enabled !== "boolean") throw "invalid args `enabled` for command `set_observation`";
    enabled = args.enabled;
    send({ event: "observation-changed", payload: status() });
    return status();
  },
};

function send(message) {
  process.stdout.write(`${JSON.stringify(message)}\n`);
}

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const { id, cmd, args } = JSON.parse(line);
  const body = answers[cmd];
  if (!body) {
    send({ id, err: `Command ${cmd} not found` });
    return;
  }
  try {
    send({ id, ok: body(args || {}) });
  } catch (err) {
    send({ id, err: String(err) });
  }
});
