#!/usr/bin/env python3
"""What the open window costs a user's computer, under a virtual display.

Runs the real program with observation on and a store of 500 signals, clicks
through the four views and, for each, adds up the CPU time of the program and
its web processes over a window of seconds; then does the same for the floor,
a bare GTK window with a web view that shows a static page. With --memory-minutes
it then keeps the Signals view open while a signal is added every few seconds,
and prints the web process's resident memory as it goes.

Run it through scripts/bench-ui (which builds what it needs and starts the
virtual display); it only reads /proc and never ends a process it did not start.
"""
import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

TITLE = "Ambertide Ruveriduz"
# The sidebar's navigation buttons in the window at its starting size.
VIEWS = [("Devices", 95, 90), ("Suggestions", 95, 127), ("Signals", 95, 164), ("Settings", 95, 201)]
TICKS = os.sysconf("SC_CLK_TCK")


def process_table():
    """pid -> (parent pid, name, cpu ticks, resident KiB) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
            with open(f"/proc/{entry}/statm") as f:
                resident_pages = int(f.read().split()[1])
        except OSError:
            continue
        name = text[text.index("(") + 1 : text.rindex(")")]
        fields = text[text.rindex(")") + 2 :].split()
        table[int(entry)] = (int(fields[1]), name, int(fields[11]) + int(fields[12]),
                             resident_pages * os.sysconf("SC_PAGE_SIZE") // 1024)
    return table


def family(table, root):
    """The root process and all its descendants."""
    pids, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, *_rest) in table.items():
            if ppid == parent and pid not in pids:
                pids.add(pid)
                frontier.append(pid)
    return pids & table.keys()


def x_server_pid():
    display = os.environ.get("DISPLAY", "")
    try:
        with open(f"/tmp/.X{display.lstrip(':').split('.')[0]}-lock") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def cpu_percent(root, seconds):
    """Per cent of one core used by the program itself, by its web processes
    (its descendants) and by the X server, over `seconds`."""
    xserver = x_server_pid()
    before = process_table()
    started = time.monotonic()
    time.sleep(seconds)
    after = process_table()
    elapsed = time.monotonic() - started

    def used(pids):
        ticks = sum(after[p][2] - before[p][2] for p in pids if p in before and p in after)
        return 100 * ticks / TICKS / elapsed

    children = (family(before, root) | family(after, root)) - {root}
    return used({root}), used(children), used({xserver} if xserver else set())


def web_process_rss(root):
    # The kernel keeps 15 characters of a name: "WebKitWebProces".
    table = process_table()
    return sum(table[p][3] for p in family(table, root) if table[p][1].startswith("WebKitWebProc")) // 1024


def wait_for_window(helpers, title, limit=90):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if subprocess.run([f"{helpers}/click_window", title], capture_output=True).returncode == 0:
            return True
        time.sleep(0.5)
    return False


def click(helpers, title, x, y):
    subprocess.run([f"{helpers}/click_window", title, str(x), str(y)], check=True)


def seed_store(path, count):
    """Observation on and `count` signals over the last hours."""
    db = sqlite3.connect(path, timeout=10)
    db.execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('enabled', '1')")
    now = int(time.time() * 1000)
    kinds = [("device_disconnected", "pnp", '{"count":2}'), ("device_connected", "pnp", None),
             ("display_configuration_changed", "display",
              '{"width":2560,"height":1440,"refresh_hz":144,"previous_width":2560,'
              '"previous_height":1440,"previous_refresh_hz":60,"reason":"mode"}')]
    rows = [(now - 60_000 - i * 20_000, *kinds[i % 3], "usb:046d:c548", "MX Master 3S", "mouse")
            for i in range(count)]
    db.executemany("INSERT INTO signals(observed_at, kind, source, detail, device_key, device_name,"
                   " category, association) VALUES (?, ?, ?, ?, ?, ?, ?, 'model')",
                   [(t, k, s, d, key, name, cat) for t, k, s, d, key, name, cat in rows])
    db.commit()
    db.close()


def add_signals(path, every, stop):
    """A new disconnect every `every` seconds, as a flaky device would make them."""
    while not stop.wait(every):
        try:
            db = sqlite3.connect(path, timeout=10)
            db.execute("INSERT INTO signals(observed_at, kind, source, device_key, device_name,"
                       " category, association, detail) VALUES (?, 'device_disconnected', 'pnp',"
                       " 'usb:046d:c548', 'MX Master 3S', 'mouse', 'model', '{\"count\":1}')",
                       (int(time.time() * 1000),))
            db.commit()
            db.close()
        except sqlite3.Error as error:
            print(f"  (could not add a signal: {error})", file=sys.stderr)


class Program:
    """A process this bench started, ended by its own id only."""

    def __init__(self, argv, env):
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def end(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--settle", type=float, default=8)
    parser.add_argument("--memory-minutes", type=float, default=0)
    parser.add_argument("--signals", type=int, default=500)
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="ambertide-bench-ui-")
    env = dict(os.environ, APPDATA=f"{home}/appdata", USERPROFILE=f"{home}/profile", HOME=home,
               XDG_RUNTIME_DIR=f"{home}/runtime", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_DATA_HOME=f"{home}/data", NO_AT_BRIDGE="1")
    os.makedirs(f"{home}/runtime", mode=0o700)
    store = f"{home}/appdata/Ambertide/observations.sqlite"
    try:
        # A first start makes the store; then observation is switched on in it.
        first = Program([args.program, "--minimized"], env)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                with sqlite3.connect(store, timeout=5) as db:
                    if db.execute("SELECT 1 FROM meta WHERE key = 'schema_version'").fetchone():
                        break
            except sqlite3.Error:
                pass
            time.sleep(0.5)
        time.sleep(1)
        first.end()
        time.sleep(1)  # its single-instance socket goes with it
        seed_store(store, args.signals)

        rows = []
        program = Program([args.program], env)
        if not wait_for_window(args.helpers, TITLE):
            sys.exit("bench-ui: the program's window never showed")
        if program.process.poll() is not None:
            sys.exit("bench-ui: the program handed its start to another instance and ended")
        time.sleep(args.settle)
        for name, x, y in VIEWS:
            click(args.helpers, TITLE, x, y)
            time.sleep(args.settle)
            rows.append((name, *cpu_percent(program.process.pid, args.seconds)))
        if args.memory_minutes > 0:
            click(args.helpers, TITLE, *VIEWS[2][1:])
            stop = threading.Event()
            adder = threading.Thread(target=add_signals, args=(store, 5, stop), daemon=True)
            adder.start()
            print(f"web process memory, Signals view open, a signal every 5 s "
                  f"(program pid {program.process.pid}):")
            started = time.monotonic()
            while time.monotonic() - started < args.memory_minutes * 60:
                print(f"  {(time.monotonic() - started) / 60:5.1f} min  "
                      f"{web_process_rss(program.process.pid):5d} MiB", flush=True)
                time.sleep(30)
            print(f"  {(time.monotonic() - started) / 60:5.1f} min  "
                  f"{web_process_rss(program.process.pid):5d} MiB")
            stop.set()
        program.end()

        floor = Program([f"{args.helpers}/floor_window"], env)
        if not wait_for_window(args.helpers, "Floor window"):
            sys.exit("bench-ui: the floor window never showed")
        time.sleep(args.settle)
        rows.append(("floor: static page", *cpu_percent(floor.process.pid, args.seconds)))
        floor.end()
    finally:
        shutil.rmtree(home, ignore_errors=True)

    print(f"idle CPU of the open window, % of one core over {args.seconds:g} s")
    print(f"  {'view':<22}{'total':>9}{'program':>9}{'web':>9}{'X':>9}")
    for name, program_cpu, web_cpu, x_cpu in rows:
        print(f"  {name:<22}{program_cpu + web_cpu:9.1f}{program_cpu:9.1f}{web_cpu:9.1f}{x_cpu:9.1f}")


if __name__ == "__main__":
    main()
