// A small media web site on 127.0.0.1 for the download tests: pages holding a <video> that
// yt-dlp's generic extractor finds, the media file behind them (made with ffmpeg when the
// server starts), pages that answer 404, and media served slowly enough to be cancelled.
// The server counts how many media responses run at the same time.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

async function run(command, args) {
  const child = spawn(command, args, { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`${command} failed (${code}): ${err}`);
}

// A short clip with picture and sound: H.264 and AAC in MP4.
export async function makeClip(file, seconds = 3) {
  await run("ffmpeg", [
    "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", `testsrc=duration=${seconds}:size=320x240:rate=25`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
    "-movflags", "+faststart", file,
  ]);
}

const escapeHtml = (text) => text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

export class MediaServer {
  // pages: name -> { title, rate, mediaStatus }: rate (bytes a second) throttles the page's
  // media; a mediaStatus answers the media with that status and no body.
  #pages = new Map();
  #server;

  static async start() {
    const s = new MediaServer();
    s.dir = await mkdtemp(path.join(os.tmpdir(), "marqen-media-"));
    const clip = path.join(s.dir, "clip.mp4");
    await makeClip(clip);
    s.clip = await readFile(clip);
    s.requests = [];
    s.activeMedia = 0;
    s.maxActiveMedia = 0;
    s.sockets = new Set();
    s.#server = createServer((req, res) => s.#handle(req, res));
    s.#server.on("connection", (socket) => {
      s.sockets.add(socket);
      socket.on("close", () => s.sockets.delete(socket));
    });
    s.#server.listen(0, "127.0.0.1");
    await once(s.#server, "listening");
    s.origin = `http://127.0.0.1:${s.#server.address().port}`;
    return s;
  }

  // Adds a page with one video; answers its address.
  page(name, title, { rate, mediaStatus } = {}) {
    this.#pages.set(name, { title, rate, mediaStatus });
    return `${this.origin}/watch/${name}.html`;
  }

  // Changes how fast a page's media is served from the next request on (none: at once).
  setRate(name, rate) {
    this.#pages.get(name).rate = rate;
  }

  // An address the server answers with 404.
  missing(name = "gone") {
    return `${this.origin}/missing/${name}.html`;
  }

  // Forgets the highest count of media responses at once, for a new measurement.
  resetConcurrency() {
    this.maxActiveMedia = this.activeMedia;
  }

  mediaRequests(name) {
    return this.requests.filter((u) => u === `/media/${name}.mp4`).length;
  }

  #handle(req, res) {
    const url = new URL(req.url, this.origin);
    this.requests.push(url.pathname);
    const watch = /^\/watch\/([\w-]+)\.html$/.exec(url.pathname);
    const media = /^\/media\/([\w-]+)\.mp4$/.exec(url.pathname);
    if (watch && this.#pages.has(watch[1])) {
      const { title } = this.#pages.get(watch[1]);
      const body = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>` +
        `<body><h1>${escapeHtml(title)}</h1><video controls src="/media/${watch[1]}.mp4"></video></body></html>`;
      res.writeHead(200, { "content-type": "text/html; charset=utf-8", "content-length": Buffer.byteLength(body) });
      res.end(req.method === "HEAD" ? undefined : body);
      return;
    }
    if (media && this.#pages.has(media[1]) && !this.#pages.get(media[1]).mediaStatus) {
      this.#serveMedia(req, res, this.#pages.get(media[1]).rate);
      return;
    }
    res.writeHead((media && this.#pages.get(media[1])?.mediaStatus) || 404, { "content-type": "text/html" });
    res.end("<html><body>Not Found</body></html>");
  }

  #serveMedia(req, res, rate) {
    const total = this.clip.length;
    let start = 0;
    let end = total - 1;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
    if (range && (range[1] !== "" || range[2] !== "")) {
      if (range[1] === "") {
        start = Math.max(0, total - Number(range[2]));
      } else {
        start = Number(range[1]);
        if (range[2] !== "") end = Math.min(end, Number(range[2]));
      }
      if (start > end || start >= total) {
        res.writeHead(416, { "content-range": `bytes */${total}` });
        res.end();
        return;
      }
      res.writeHead(206, {
        "content-type": "video/mp4",
        "accept-ranges": "bytes",
        "content-range": `bytes ${start}-${end}/${total}`,
        "content-length": end - start + 1,
      });
    } else {
      res.writeHead(200, { "content-type": "video/mp4", "accept-ranges": "bytes", "content-length": total });
    }
    if (req.method === "HEAD") {
      res.end();
      return;
    }
    const body = this.clip.subarray(start, end + 1);
    this.activeMedia += 1;
    this.maxActiveMedia = Math.max(this.maxActiveMedia, this.activeMedia);
    let finished = false;
    const done = () => {
      if (finished) return;
      finished = true;
      this.activeMedia -= 1;
    };
    res.on("close", done);
    if (!rate) {
      res.end(body, done);
      return;
    }
    // Ten slices a second of rate/10 bytes each.
    const slice = Math.max(1, Math.floor(rate / 10));
    let offset = 0;
    const timer = setInterval(() => {
      if (res.destroyed || offset >= body.length) {
        clearInterval(timer);
        if (!res.destroyed) res.end(done);
        return;
      }
      res.write(body.subarray(offset, offset + slice));
      offset += slice;
    }, 100);
    res.on("close", () => clearInterval(timer));
  }

  async close() {
    for (const socket of this.sockets) socket.destroy();
    if (this.#server) await new Promise((resolve) => this.#server.close(resolve));
    if (this.dir) await rm(this.dir, { recursive: true, force: true });
  }
}
