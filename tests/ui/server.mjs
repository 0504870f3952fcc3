// A small loopback server for the page under test: it serves the web UI's
// files and sends the same content security policy as the program's window,
// so a test fails where the real window would refuse a script or style.
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
export const SRC_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

export function startServer(root = SRC_DIR) {
  const server = http.createServer(async (req, res) => {
    const name = new URL(req.url, "http://127.0.0.1").pathname.replace(/^\/+/, "") || "index.html";
    // Only the flat set of UI files; nothing outside the folder.
    if (!/^[a-z]+\.(html|js|css)$/.test(name)) {
      res.writeHead(name === "favicon.ico" ? 204 : 404, { "Content-Security-Policy": CSP });
      res.end();
      return;
    }
    try {
      const body = await fs.readFile(path.join(root, name));
      res.writeHead(200, {
        "Content-Type": TYPES[path.extname(name)],
        "Content-Security-Policy": CSP,
        "Cache-Control": "no-store",
      });
      res.end(body);
    } catch {
      res.writeHead(404, { "Content-Security-Policy": CSP });
      res.end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}
