// The main road in a real browser: headless Chromium opens the interface from zolk_serve_core exactly as the
// desktop window does (http://127.0.0.1:<port>/, so the guard sees its own host and origin), creates a chat, sends a
// message, and sees the engine's answer stream into the timeline and the turn complete. A send the core refuses
// shows the refusal's message.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { startServeCore } from './serve_core.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const scenarios = join(here, '..', 'serve-core', 'scenarios');

// The interface's stable test ids.
const ids = {
  newChat: '[data-testid="new-chat"]',
  chatListItem: '[data-testid="chat-list-item"]',
  composer: '[data-testid="composer-input"]',
  send: '[data-testid="send"]',
  personMessage: '[data-testid="timeline-person-message"]',
  assistantAnswer: '[data-testid="timeline-assistant-answer"]',
  turnCompleted: '[data-testid="timeline-turn-completed"]',
  errorBanner: '[data-testid="error-banner"]',
  engineStatus: '[data-testid="engine-status"]',
};

// What the streamed-answer scenario's engine answers, in four deltas.
const ANSWER = 'Hola, soy el motor de prueba.';
// The core's refusal of a send while the engine's account is not connected.
const AUTH_REQUIRED = 'Conecta tu cuenta propia antes de enviar.';

const STEP_MS = 20_000;

// Debian's Chromium, with no network of its own beyond the page: no background fetches, no updates, no sync.
async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.ZOLK_E2E_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A page of its own context. Its uncaught errors, failed console lines and refused requests are kept for the
// assertions, and every answer it got for the failure reports.
async function openPage(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  const answers = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    // The browser's own request for a site icon is not the interface's.
    if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) {
      problems.push(`console error: ${message.text()} (${message.location().url})`);
    }
  });
  page.on('response', async (response) => {
    const request = response.request();
    const line = `${request.method()} ${new URL(response.url()).pathname} ${response.status()}`;
    if (response.status() < 400) {
      answers.push(line);
      return;
    }
    let body = '';
    try { body = (await response.text()).slice(0, 300); } catch { body = ''; }
    answers.push(`${line} ${body}`);
    problems.push(`refused: ${line} ${body}`);
  });
  page.on('requestfailed', (request) => {
    if (!request.url().includes('/events')) problems.push(`failed: ${request.method()} ${request.url()}`);
  });
  return { context, page, problems, answers };
}

// Runs one step of a test; when it fails, says what the page showed and heard, and what the core wrote.
async function step(what, { page, problems, answers }, server, work) {
  try {
    return await work();
  } catch (error) {
    let shown = '';
    try {
      shown = await page.evaluate(() => {
        const banner = document.getElementById('error-banner');
        const timeline = document.getElementById('timeline');
        return `error banner: ${banner && !banner.hidden ? banner.textContent.trim() : '(hidden)'}\n` +
          `timeline: ${timeline ? timeline.innerText.trim().slice(0, 1000) : '(none)'}`;
      });
    } catch { shown = '(the page could not be read)'; }
    const report = new Error(`${what}: ${error.message}\n${shown}\nanswers:\n  ${answers.join('\n  ')}\n` +
      `problems:\n  ${problems.join('\n  ')}\n--- zolk_serve_core ---\n${server.output().slice(-3000)}`);
    report.stack = report.message;
    throw report;
  }
}

// Loads the interface at the server's root and answers the bootstrap response the page itself asked for.
async function loadInterface(page, server) {
  const bootstrap = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/bootstrap',
    { timeout: STEP_MS });
  bootstrap.catch(() => {});
  const loaded = await page.goto(`${server.origin}/`, { waitUntil: 'load', timeout: STEP_MS });
  assert.equal(loaded.status(), 200, 'the interface page loads');
  try {
    return await bootstrap;
  } catch {
    throw new Error(`the page at ${server.origin}/ never asked for /api/bootstrap within ${STEP_MS} ms`);
  }
}

// Records, in the page, every text the newest assistant answer shows, so the stream's steps are seen even when they
// come faster than the test polls.
async function recordAnswerTexts(page) {
  await page.evaluate((selector) => {
    const seen = [];
    window.__zolkE2eAnswerTexts = seen;
    const look = () => {
      const answers = document.querySelectorAll(selector);
      const text = answers.length ? answers[answers.length - 1].textContent.trim() : '';
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
    look();
  }, ids.assistantAnswer);
}

async function newChatAndSend(page, text) {
  // The page has its CSRF token once its bootstrap is in.
  await page.locator('body[data-ready="true"]').waitFor({ state: 'attached', timeout: STEP_MS });
  const chatsBefore = await page.locator(ids.chatListItem).count();
  await page.locator(ids.newChat).click({ timeout: STEP_MS });
  await page.waitForFunction(([selector, count]) => document.querySelectorAll(selector).length > count,
    [ids.chatListItem, chatsBefore], { timeout: STEP_MS });
  const composer = page.locator(ids.composer);
  await composer.fill(text, { timeout: STEP_MS });
  await page.locator(ids.send).click({ timeout: STEP_MS });
}


describe('the main road in headless Chromium', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  describe('with a signed-in engine that streams its answer', () => {
    let server;
    before(async () => {
      server = await startServeCore({ scenario: join(scenarios, 'streamed-answer.json') });
    });
    after(async () => {
      const ended = await server?.stop();
      assert.deepEqual(ended, { code: 0, signal: null }, `zolk_serve_core stops cleanly\n${server?.output()}`);
    });

    test('the interface loads from the core and its bootstrap answers', async () => {
      const seen = await openPage(browser);
      const { context, page, problems } = seen;
      try {
        await step('the page loads and asks for its bootstrap', seen, server, async () => {
          const bootstrap = await loadInterface(page, server);
          assert.equal(bootstrap.status(), 200, `the bootstrap answers 200, not ${bootstrap.status()}`);
          const body = await bootstrap.json();
          assert.equal(typeof body, 'object', 'the bootstrap is a JSON object');
          await page.locator('body[data-ready="true"]').waitFor({ state: 'attached', timeout: STEP_MS });
          await page.locator(ids.engineStatus).waitFor({ state: 'visible', timeout: STEP_MS });
          assert.deepEqual(problems, [], 'the page reports no errors');
        });
      } finally {
        await context.close();
      }
    });

    test('the page passes the guard with the session cookie that the bootstrap set', async () => {
      const { context, page } = await openPage(browser);
      try {
        // The page without the interface's scripts, so that nothing but this test asks the core for anything.
        await page.route(/\.js(\?.*)?$/, (route) => route.abort());
        await page.goto(`${server.origin}/`, { waitUntil: 'load', timeout: STEP_MS });
        const answers = await page.evaluate(async () => {
          const read = async (path, init) => {
            const response = await fetch(path, init);
            return { status: response.status, body: await response.text() };
          };
          const refusedBefore = await read('/api/v2/update');
          const bootstrap = await read('/api/bootstrap');
          const readAfter = await read('/api/v2/update');
          return { refusedBefore, bootstrap, readAfter };
        });
        assert.equal(answers.refusedBefore.status, 403, 'without the session cookie a read is refused');
        assert.match(answers.refusedBefore.body, /session_expired/);
        assert.equal(answers.bootstrap.status, 200, `the bootstrap answers: ${answers.bootstrap.body.slice(0, 500)}`);
        assert.notEqual(answers.readAfter.status, 403, `the cookie lets a read through: ${answers.readAfter.body}`);
        const cookies = await context.cookies(server.origin + '/api/');
        assert.ok(cookies.some((cookie) => cookie.name === 'zolk_session' && cookie.httpOnly && cookie.sameSite === 'Strict'),
          'the session cookie is HttpOnly and SameSite=Strict');
      } finally {
        await context.close();
      }
    });

    test('a message sent in a new chat shows its answer streaming in and the turn completed', async () => {
      const seen = await openPage(browser);
      const { context, page, problems } = seen;
      const message = 'Hola, ¿quién eres?';
      try {
        await step('the interface loads', seen, server, () => loadInterface(page, server));
        await recordAnswerTexts(page);
        await step('a new chat takes the message', seen, server, () => newChatAndSend(page, message));
        await step('the message shows in the timeline', seen, server, () =>
          page.locator(ids.personMessage, { hasText: message }).waitFor({ state: 'visible', timeout: STEP_MS }));
        await step('the whole answer shows', seen, server, () =>
          page.locator(ids.assistantAnswer, { hasText: ANSWER }).waitFor({ state: 'visible', timeout: STEP_MS }));
        await step('the turn shows completed', seen, server, () =>
          page.locator(ids.turnCompleted).first().waitFor({ state: 'visible', timeout: STEP_MS }));
        await step('the answer streamed in and nothing went wrong', seen, server, async () => {
          const texts = await page.evaluate(() => window.__zolkE2eAnswerTexts);
          const partial = texts.filter((text) => text.length < ANSWER.length && ANSWER.startsWith(text));
          assert.ok(partial.length > 0, `the answer was seen part-way (seen: ${JSON.stringify(texts)})`);
          assert.equal(await page.locator(ids.errorBanner).filter({ visible: true }).count(), 0, 'no error is shown');
          assert.deepEqual(problems, [], 'the page reports no errors');
        });
      } finally {
        await context.close();
      }
    });
  });

  describe('with an engine whose account is not connected', () => {
    let server;
    before(async () => {
      server = await startServeCore({ scenario: join(scenarios, 'signed-out.json') });
    });
    after(async () => {
      const ended = await server?.stop();
      assert.deepEqual(ended, { code: 0, signal: null }, `zolk_serve_core stops cleanly\n${server?.output()}`);
    });

    test('a refused send shows the core error message', async () => {
      const seen = await openPage(browser);
      const { context, page } = seen;
      try {
        await step('the interface loads', seen, server, () => loadInterface(page, server));
        await step('a new chat takes the message', seen, server, () => newChatAndSend(page, 'Hola'));
        await step('the refusal shows its message', seen, server, async () => {
          await page.locator(ids.errorBanner).filter({ hasText: AUTH_REQUIRED })
            .waitFor({ state: 'visible', timeout: STEP_MS });
          assert.equal(await page.locator(ids.assistantAnswer).count(), 0, 'no answer came');
        });
      } finally {
        await context.close();
      }
    });
  });
});
