// A small client of the W3C WebDriver HTTP protocol, enough to drive WebKitWebDriver.
export class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value;
    super(`WebDriver ${status}: ${value ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.error = value && value.error;
  }
}

// A command that gets no answer in this time fails, naming itself and the step it was for,
// instead of hanging the test (a program that never lets the driver in, for one). It is longer
// than the page's script timeout (harness.mjs), so that a script that runs too long is reported
// by the driver itself.
export const COMMAND_TIMEOUT_MS = 90_000;

async function request(base, method, path, body, { timeout = COMMAND_TIMEOUT_MS, step } = {}) {
  let text, response;
  try {
    response = await fetch(`${base}${path}`, {
      method,
      signal: AbortSignal.timeout(timeout),
      headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    text = await response.text();
  } catch (error) {
    if (error.name !== "TimeoutError") throw error;
    throw new Error(`WebDriver ${method} ${path}${step ? ` (${step})` : ""}: no answer in ${timeout / 1000} s`);
  }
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
    const value = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } }, {
      step: "the driver to start the program",
    });
    return new Session(base, value.sessionId);
  }

  // `options`: { step } names what the command was for in its timeout's message; { timeout }.
  command(method, path, body, options) {
    return request(this.base, method, `/session/${this.id}${path}`, body, options);
  }

  // Runs a function body in the page; its return value comes back as JSON.
  execute(script, args = [], options) {
    return this.command("POST", "/execute/sync", { script, args }, options);
  }

  // Runs a function body whose last argument is the callback that ends it.
  executeAsync(script, args = [], options) {
    return this.command("POST", "/execute/async", { script, args }, options);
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
    return request(this.base, "DELETE", `/session/${this.id}`, undefined, { step: "ending the session" });
  }
}

export async function driverStatus(base) {
  return request(base, "GET", "/status");
}
