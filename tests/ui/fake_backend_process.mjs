// The stateful fake backend as a program (ambertide-fake-backend) for the
// end-to-end tests: started with a seed file, it prints its base URL on
// 127.0.0.1; "requests" on its input answers with the recorded requests.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

// An access token shaped like the backend's; only its claims are ever read.
export function accessTokenFor(userId) {
  const piece = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
  return `${piece({ alg: "HS256", typ: "JWT" })}.${piece({ sub: userId, role: "authenticated" })}.c2ln`;
}

export class FakeBackendProcess {
  // `seed` is written as JSON into `folder` and handed to the program.
  static async start(binary, folder, seed) {
    const seedFile = path.join(folder, "backend-seed.json");
    fs.writeFileSync(seedFile, JSON.stringify(seed));
    const backend = new FakeBackendProcess(spawn(binary, [seedFile], { stdio: ["pipe", "pipe", "inherit"] }));
    backend.url = await backend.nextLine();
    if (!/^http:\/\/127\.0\.0\.1:\d+$/.test(backend.url ?? "")) {
      await backend.close();
      throw new Error(`the fake backend did not start: ${backend.url}`);
    }
    return backend;
  }

  constructor(child) {
    this.child = child;
    this.lines = [];
    this.waiters = [];
    this.exited = new Promise((resolve) => child.once("exit", resolve));
    this.exited.then(() => {
      for (const resolve of this.waiters.splice(0)) resolve(null);
    });
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter(line);
      else this.lines.push(line);
    });
  }

  nextLine() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    if (this.child.exitCode !== null) return Promise.resolve(null);
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  // Every request so far: {method, target, headers: [[name, value]...], body}.
  async requests() {
    this.child.stdin.write("requests\n");
    return JSON.parse(await this.nextLine());
  }

  async close() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGTERM"), 3000);
    await this.exited;
    clearTimeout(timer);
  }
}
