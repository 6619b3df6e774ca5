// Drives headless Chromium for the editor view's tests. Reads one command a
// line on standard input, a JSON array, and answers each on one line:
//   REPLY <n> {"ok": true, ...}   or   REPLY <n> {"ok": false, "error": "..."}
// with n counting commands from 1. Commands (selectors are Playwright's):
//   ["open", url]                          -> {"status": HTTP status}
//   ["css", selector, property]            -> {"value": computed value}
//   ["waitCss", selector, property, value] -> {"value"} once it reads value (10 s at most)
//   ["click", selector]                    -> {}
//   ["text", selector]                     -> {"value": inner text}
//   ["quit"]
// Usage: node browser-driver.mjs CHROMIUM_EXECUTABLE
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const executablePath = process.argv[2] || '/usr/bin/chromium';
const waitMs = 10000;

const browser = await chromium.launch({
  executablePath,
  headless: true,
  // Root in a container has no user namespace for Chromium's sandbox.
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
const page = await browser.newPage();
page.setDefaultTimeout(waitMs);

async function computed(selector, property) {
  return page.locator(selector).first().evaluate((element, name) => getComputedStyle(element)[name], property);
}

async function waitComputed(selector, property, wanted) {
  const deadline = Date.now() + waitMs;
  let value = '';
  while (Date.now() < deadline) {
    try {
      value = await computed(selector, property);
      if (value === wanted) return {value};
    } catch (error) {
      value = String(error.message || error).split('\n')[0];
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${selector} ${property} stayed ${value}, not ${wanted}`);
}

const commands = {
  async open(url) {
    const response = await page.goto(url, {waitUntil: 'load'});
    return {status: response ? response.status() : 0};
  },
  css: async (selector, property) => ({value: await computed(selector, property)}),
  waitCss: waitComputed,
  async click(selector) {
    await page.locator(selector).first().click();
    return {};
  },
  text: async (selector) => ({value: await page.locator(selector).first().innerText()}),
};

let count = 0;
const lines = createInterface({input: process.stdin});
for await (const line of lines) {
  if (!line.trim()) continue;
  count += 1;
  let reply;
  try {
    const [name, ...args] = JSON.parse(line);
    if (name === 'quit') break;
    if (!commands[name]) throw new Error(`unknown command ${name}`);
    reply = {ok: true, ...(await commands[name](...args))};
  } catch (error) {
    reply = {ok: false, error: String(error.message || error).split('\n')[0]};
  }
  process.stdout.write(`REPLY ${count} ${JSON.stringify(reply)}\n`);
}
await browser.close();
