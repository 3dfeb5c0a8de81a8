// Starts Debian's Chromium for a test: headless, a fresh profile, no background
// traffic (this machine has no network, and the test must not wait on one).
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const CHROMIUM = process.env.QB_CHROMIUM || '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// A persistent context on a fresh --user-data-dir; close() also removes the folder.
export async function launchChromium(options = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'qb-chromium-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  const close = async () => {
    await context.close().catch(() => {});
    await rm(dir, { recursive: true, force: true });
  };
  return { context, close, userDataDir: dir };
}
