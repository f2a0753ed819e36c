// A small client of the W3C WebDriver HTTP protocol, enough to drive WebKitWebDriver.
export class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value;
    super(`WebDriver ${status}: ${value ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.error = value && value.error;
  }
}

// A command that gets no answer in this time fails instead of hanging the test (a program
// that never lets the driver in, for one).
const COMMAND_TIMEOUT_MS = 120_000;

async function request(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    signal: AbortSignal.timeout(COMMAND_TIMEOUT_MS),
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = { value: { error: "bad reply", message: text } };
  }
  if (!response.ok) throw new WebDriverError(response.status, parsed);
  return parsed ? parsed.value : null;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  // Runs a function body in the page; its return value comes back as JSON.
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // Runs a function body whose last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }

  url() {
    return this.command("GET", "/url");
  }

  title() {
    return this.command("GET", "/title");
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  setTimeouts(timeouts) {
    return this.command("POST", "/timeouts", timeouts);
  }

  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  delete() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }
}

export async function driverStatus(base) {
  return request(base, "GET", "/status");
}
