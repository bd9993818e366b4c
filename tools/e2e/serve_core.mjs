// Starts zolk_serve_core over a fresh data folder and stops it again: the real core and local server with the fake
// engine, on an ephemeral port of 127.0.0.1.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// How long the program may take to print its port (an AddressSanitizer build starts slowly).
const START_LIMIT_MS = 60_000;
const STOP_LIMIT_MS = 15_000;

export function serveCoreProgram() {
  const program = process.env.ZOLK_SERVE_CORE;
  if (!program) throw new Error('ZOLK_SERVE_CORE must name the zolk_serve_core program');
  return program;
}

// Resolves with { port, origin, stop(), output() } once the program printed "port=<n>".
export async function startServeCore({ scenario, chats } = {}) {
  const data = mkdtempSync(join(tmpdir(), 'zolk-e2e-'));
  const args = [`--data=${data}`];
  if (scenario) args.push(`--scenario=${scenario}`);
  if (chats) args.push(`--chats=${chats}`);
  if (process.env.ZOLK_UI_DIST) args.push(`--ui-dist=${process.env.ZOLK_UI_DIST}`);
  // Standard input stays open as a pipe: the program stops when it closes, so a test that dies leaves none behind.
  const child = spawn(serveCoreProgram(), args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (bytes) => { stderr += bytes; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`zolk_serve_core printed no port within ${START_LIMIT_MS} ms\n${stderr}`)),
      START_LIMIT_MS);
    child.stdout.on('data', (bytes) => {
      stdout += bytes;
      const found = /^port=(\d+)$/m.exec(stdout);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`zolk_serve_core ended before serving (code ${code}, signal ${signal})\n${stderr}`));
    });
  });

  const origin = `http://127.0.0.1:${port}`;
  return {
    port,
    origin,
    data,
    output: () => stderr,
    // Closes standard input, waits for the program to end (killing it past the limit), removes the data folder.
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), STOP_LIMIT_MS);
      const ended = await exited;
      clearTimeout(timer);
      rmSync(data, { recursive: true, force: true });
      return ended;
    },
  };
}
